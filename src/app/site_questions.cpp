/*
 * Keeps the user's answers in memory and joins the permission policy to the shell's dialogs. A
 * request that the policy can settle is answered at once; otherwise a dialog opens, and its
 * callback stores the answer, writes the file and then replies to the page. The handlers and
 * dialog callbacks share ownership of the object, so it must already be held by a shared_ptr when
 * they are made. The handlers for windows without questions use the same policy with no answers.
 */
#include "app/site_questions.hpp"

#include <cstdio>

#include "app/window_labels.hpp"
#include "files/file_system.hpp"

namespace halvane::app {

site_questions::site_questions(shell::host& host, std::filesystem::path answers_file)
    : m_host(host), m_file(std::move(answers_file)) {
    if (!m_file.empty()) m_answers = read_site_answers(m_file);
}

shell::permission_handler site_questions::request_handler() {
    // The answers are read at each request, not copied when the handler is made, so one given or
    // forgotten since then counts at once.
    return [self = shared_from_this()](const shell::permission_request& request, shell::permission_answer answer) {
        const auto decision = decide_permission(request, self->m_answers);
        if (decision.outcome == permission_outcome::ask) return self->ask(decision, std::move(answer));
        answer(decision.outcome == permission_outcome::grant);
        // No dialog was opened, so there is nothing to hand back but an empty function.
        return std::function<void()>{};
    };
}

shell::permission_query_handler site_questions::query_handler() {
    return [self = shared_from_this()](const shell::permission_request& request) {
        return permission_state_for(request, self->m_answers);
    };
}

std::function<void()> site_questions::ask(const permission_decision& decision, shell::permission_answer answer) {
    const auto question = question_for(decision.to_ask, decision.origin);
    shell::dialog_options options;
    options.parent_label = std::string(main_window_label);
    options.kind = shell::dialog_kind::question;
    options.title = question.title;
    options.message = question.message;
    // The callback below tells the buttons apart by their position here: 0 refuses, 1 allows.
    // Changing this order without changing the callback would store the opposite of what the user
    // chose.
    options.buttons = {dont_allow_button, allow_button};
    options.default_button = 0;
    options.focus = shell::dialog_focus::default_button;
    options.wait_while_presenting = true;
    // The origin and kinds are copied into the callback because `decision` is a local of the
    // request handler and is gone by the time the user answers.
    auto closer = m_host.message_dialog(
        std::move(options), [self = shared_from_this(), origin = decision.origin, kinds = decision.to_ask,
                             answer = std::move(answer)](int button) {
            // Closed without an answer: nothing is kept, and the page is
            // refused this time.
            if (button == 0 || button == 1) self->keep(origin, kinds, button == 1);
            // Comes after the answer is stored, so a new request that the page makes on hearing
            // the reply finds it. Any button value but 1 refuses.
            answer(button == 1);
        });
    return closer;
}

void site_questions::keep(const std::string& origin, const std::vector<site_permission>& kinds, bool allowed) {
    // One click answers every kind in the question, so the camera and microphone asked together
    // get the same value. An earlier answer is overwritten.
    for (const auto kind : kinds) m_answers[origin][kind] = allowed;
    save();
}

void site_questions::forget(const std::string& origin, site_permission kind) {
    const auto site = m_answers.find(origin);
    if (site == m_answers.end()) return;
    site->second.erase(kind);
    // A site left with no kinds is removed, or show_answers would list its name with nothing after
    // it.
    if (site->second.empty()) m_answers.erase(site);
    save();
}

void site_questions::show_answers() {
    struct choice {
        std::string origin{};
        site_permission kind{};
    };
    std::vector<choice> choices;
    shell::dialog_options options;
    options.parent_label = std::string(main_window_label);
    options.title = "Site Permissions";
    options.buttons = {"Close"};
    options.default_button = 0;
    for (const auto& [origin, kinds] : m_answers) {
        const auto host = parse_url(origin);
        const std::string name = host ? host->host : origin;
        std::string line = name + ":";
        for (const auto& [kind, allowed] : kinds) {
            line += std::string(" ") + std::string(site_permission_name(kind)) + (allowed ? " allowed" : " not allowed");
            options.buttons.push_back("Forget " + std::string(site_permission_name(kind)) + " for " + name);
            // Pushed together with its button, which keeps the two lists in step: "Close" is
            // button 0, so button n belongs to choices[n - 1].
            choices.push_back({origin, kind});
        }
        options.message += (options.message.empty() ? "" : "\n") + line;
    }
    if (choices.empty()) options.message = "No site has been allowed or refused anything.";
    m_host.message_dialog(std::move(options), [self = shared_from_this(), choices](int button) {
        if (button < 1 || static_cast<std::size_t>(button) > choices.size()) return;
        const auto& chosen = choices[static_cast<std::size_t>(button) - 1];
        // Looks the answer up by origin and kind, so it does not matter if the map has changed
        // while the dialog was open. It must come before the reload, as the new page is to start
        // with the answers left.
        self->forget(chosen.origin, chosen.kind);
        if (shell::window* main = self->m_host.find_window(main_window_label)) {
            // Copied before the page's process is ended, so that the same address can be loaded
            // afterwards.
            const std::string address = main->committed_url();
            main->end_page_process_for_load();
            if (!address.empty()) (void)main->navigate(address);
        }
    });
}

void site_questions::save() {
    if (m_file.empty()) return;
    // A failed write is only logged; the answers in memory stay in force for this run.
    if (auto written = write_site_answers(files::system_file_system(), m_file, m_answers); !written)
        std::fprintf(stderr, "[permissions] cannot keep the answers in %s: %s\n", m_file.c_str(),
                     written.error().c_str());
}

void permissions_without_questions(shell::window_options& options) {
    options.on_permission = [](const shell::permission_request& request, shell::permission_answer answer) {
        // With no answers passed in, the policy can reach ask or deny but not grant, so each
        // request here is refused.
        answer(decide_permission(request, {}).outcome == permission_outcome::grant);
        return std::function<void()>{};
    };
    options.on_permission_query = [](const shell::permission_request& request) {
        const auto state = permission_state_for(request, {});
        // Nothing is asked in these windows.
        return state == shell::permission_state::prompt ? shell::permission_state::denied : state;
    };
}

}  // namespace halvane::app
