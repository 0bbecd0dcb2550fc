/*
 * Drives the program from its own pages: JSON builders supply passes and queue entries, and the
 * fixture's methods start the program, load pages and run scripts in them to call native commands.
 * Answers come back from the page as JSON, and waits poll the page until it shows the wanted
 * state. A call can be awaited in one step, or started and polled later through a variable kept on
 * the page's window, which leaves the test free to act while the command is held up.
 */
#include "bridge_fixture.hpp"

#include <cstdint>
#include <fstream>
#include <sstream>

#include "offline/offline_lock.hpp"

namespace halvane::testing {

nlohmann::json usable_pass() {
    return {{"sig", "c2lnbmVk"}, {"business_id", "church-7"}, {"expires_at", "2099-01-01T00:00:00Z"}};
}

nlohmann::json run_out_pass() {
    return {{"sig", "c2lnbmVk"}, {"business_id", "church-7"}, {"expires_at", "2001-01-01T00:00:00Z"}};
}

// The id also feeds the member and the label: "4" gives member_id "m-4" and label "Person 4", so
// entries with different ids differ in all three.
nlohmann::json checkin_entry(const std::string& id) {
    return {{"id", id}, {"type", "checkin"}, {"member_id", "m-" + id}, {"event", "sunday"}, {"label", "Person " + id}};
}

// The service is cut off before the program starts, so that its first requests already fail.
void bridge_fixture::start_on_offline_start_page() {
    set_service_reachable(false);
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_TRUE(wait_for([&] { return start_page_shows_offline_panel(); }, 20s))
        << main_window()->url() << "\n"
        << try_eval(main_window(), "return document.body ? document.body.innerText : null", 2s).value_or("?") << "\n"
        << m_stand_in->requests().dump(1);
}

bool bridge_fixture::start_page_shows_offline_panel() {
    auto shown = try_eval(main_window(),
                          "const panel = document.getElementById('offline');"
                          "return !!panel && !panel.classList.contains('hidden')",
                          2s);
    // The script's result arrives as JSON text, hence the comparison with "true"; a failed
    // evaluation counts as not shown.
    return shown && *shown == "true";
}

void bridge_fixture::open(shell::window* window, const std::string& address) {
    ASSERT_NE(window, nullptr);
    auto moved = window->navigate(address);
    ASSERT_TRUE(moved) << moved.error();
    // The web view reports the new address before the old document is gone,
    // so ask the document itself.
    const auto wanted = nlohmann::json(address + " complete").dump();
    // The address must be spelled as location.href reports it, since the match is exact; a
    // redirect elsewhere runs into the timeout. An evaluation that fails while documents change is
    // simply tried again.
    EXPECT_TRUE(wait_for([&] {
        auto state = try_eval(window, "return location.href + ' ' + document.readyState", 2s);
        return state && *state == wanted;
    })) << "did not load "
        << address;
}

std::string bridge_fixture::https_page(const std::string& host, const std::string& file) const {
    return "https://" + host + "/pages/" + file;
}

std::string bridge_fixture::http_page(const std::string& host, const std::string& file) const {
    return "http://" + host + ":" + std::to_string(m_stand_in->port()) + "/pages/" + file;
}

std::expected<nlohmann::json, std::string> bridge_fixture::invoke(shell::window* window, const std::string& name,
                                                                  const nlohmann::json& args) {
    // The script catches the rejection itself, so a refused command returns as an ordinary object
    // with "error". Dumping the name as JSON quotes and escapes it for the script.
    const auto result = eval(window,
                             "try {"
                             "  return { value: await window.__HALVANE_IPC__.invoke(" +
                                 nlohmann::json(name).dump() + ", " + args.dump() +
                                 ") };"
                                 "} catch (e) { return { error: String(e) }; }");
    if (result.is_object() && result.contains("error")) return std::unexpected(result["error"].get<std::string>());
    if (result.is_object() && result.contains("value")) return result["value"];
    return std::unexpected(std::string("the page gave no answer"));
}

// Each window has one outcome slot, cleared here, so a second call started before the first
// settles shares it. The script returns at once instead of awaiting the promise.
void bridge_fixture::start_invoke(shell::window* window, const std::string& name, const nlohmann::json& args) {
    eval(window,
         "window.__bridgeOutcome = null;"
         "window.__HALVANE_IPC__.invoke(" +
             nlohmann::json(name).dump() + ", " + args.dump() +
             ").then((value) => { window.__bridgeOutcome = { value: value }; },"
             "       (error) => { window.__bridgeOutcome = { error: String(error) }; });"
             "return true");
}

nlohmann::json bridge_fixture::invoke_outcome(shell::window* window) {
    auto outcome = try_eval(window, "return window.__bridgeOutcome === undefined ? null : window.__bridgeOutcome", 2s);
    if (!outcome) return nullptr;
    return nlohmann::json::parse(*outcome, nullptr, false);
}

std::filesystem::path bridge_fixture::app_data_dir() {
    auto dir = host().app_data_dir();
    EXPECT_TRUE(dir) << dir.error();
    return dir ? *dir : std::filesystem::path();
}

// Its current system call is futex (202 on x86-64) on the lock's mutex,
// which lies at the start of the lock.
bool a_thread_waits_for_the_offline_lock() {
    // For a lock at 0x7f10 the prefix is "202 0x7f10 "; the closing space keeps 0x7f108 from
    // matching.
    std::ostringstream lock_word;
    lock_word << "202 0x" << std::hex << reinterpret_cast<std::uintptr_t>(&offline::process_offline_lock()) << ' ';
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream syscall(task.path() / "syscall");
        std::string line;
        if (std::getline(syscall, line) && line.starts_with(lock_word.str())) return true;
    }
    return false;
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace halvane::testing
