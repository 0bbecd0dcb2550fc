// The permission questions of the main window and the answers they leave:
// a request that the site-permission policy says may be asked for and has
// no answer yet puts "Allow notifications?" (and the like) over the main
// window, waiting while the program presents; the answer is kept per site
// and kind in the data folder and answers the next request with no
// question. A question closed without an answer keeps nothing, and the page
// is refused this time.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/site_answers_file.hpp"
#include "app/site_permissions.hpp"
#include "shell/shell.hpp"

namespace halvane::app {

class site_questions : public std::enable_shared_from_this<site_questions> {
public:
    // Reads the answers kept in `answers_file` once; an empty path keeps
    // answers for this run only.
    site_questions(shell::host& host, std::filesystem::path answers_file);

    // For the main window's options; they hold this object.
    shell::permission_handler request_handler();
    shell::permission_query_handler query_handler();

    const site_answers& answers() const { return m_answers; }
    // Forgets one answer, so that the next request asks again.
    void forget(const std::string& origin, site_permission kind);
    // "Site Permissions…": what was answered, per site, over the main
    // window, with a button that forgets each answer. Forgetting one loads
    // the main window's page again in a new web process, which starts with
    // the answers left.
    void show_answers();

private:
    std::function<void()> ask(const permission_decision& decision, shell::permission_answer answer);
    void keep(const std::string& origin, const std::vector<site_permission>& kinds, bool allowed);
    void save();

    shell::host& m_host;
    std::filesystem::path m_file;
    site_answers m_answers;
};

inline constexpr const char* site_permissions_item = "site_permissions";
inline constexpr const char* site_permissions_item_text = "Site Permissions…";

// Every window's permission handlers, answered by the policy alone: for the
// windows that are never asked anything (popups and outputs), and as the
// policy's answer wherever no question may be put.
void permissions_without_questions(shell::window_options& options);

}  // namespace halvane::app
