/*
 * Drives the fakes without a display: window calls append text to an operations list and change
 * plain fields, while the host keeps the windows in a map by label. Closing goes the long way
 * round: the window calls back with its label, the host posts a task to the loop, and the window
 * is erased when that task runs, after which the destroyed listeners are told. Listeners sit in
 * maps keyed by id, and the connection handed out carries the code that erases its entry.
 * Listeners and callbacks run synchronously on the caller's stack.
 */
#include "fake_host.hpp"

#include <algorithm>

namespace halvane::testing {

std::expected<void, std::string> fake_window::navigate(const std::string& url) {
    operations.push_back("navigate " + url);
    m_url = url;
    return {};
}

// Calls done before returning, always with an error, so the caller must be ready for its callback
// to run inside this call.
void fake_window::evaluate(const std::string& body, std::function<void(evaluation)> done) {
    operations.push_back("evaluate " + body);
    done(std::unexpected(std::string("a fake window runs no script")));
}

void fake_window::show() {
    operations.push_back("show");
    m_visible = true;
}

void fake_window::hide() {
    operations.push_back("hide");
    m_visible = false;
}

void fake_window::show_status_bar(shell::status_bar bar) {
    // A bar whose id is already shown is overwritten in place and keeps its position; a new id
    // goes to the end. Neither case is recorded in operations.
    const auto shown = std::ranges::find(status_bars, bar.id, &shell::status_bar::id);
    if (shown != status_bars.end())
        *shown = std::move(bar);
    else
        status_bars.push_back(std::move(bar));
}

void fake_window::hide_status_bar(const std::string& id) {
    std::erase_if(status_bars, [&](const shell::status_bar& bar) { return bar.id == id; });
}

void fake_window::toggle_maximize() {
    operations.push_back("toggle_maximize");
    m_maximized = !m_maximized;
}

std::expected<void, std::string> fake_window::fullscreen_on(const shell::monitor& screen) {
    operations.push_back("fullscreen_on " + screen.connector);
    m_fullscreen = true;
    // The monitor stays set after unfullscreen, which clears only the flag.
    m_monitor = screen;
    return {};
}

std::expected<void, std::string> fake_window::unfullscreen() {
    operations.push_back("unfullscreen");
    m_fullscreen = false;
    return {};
}

void fake_window::close() {
    operations.push_back("close");
    // The callback from build_window only posts the removal, so this window is still alive when
    // the call returns. A window made without a callback just records the close.
    if (m_closed) m_closed(m_options.label);
}

std::optional<shell::rect> fake_window::outer_frame() const {
    // Size alone gives no frame: a position must come from move_to or set_frame first. After
    // move_to 10,20 on a window of the default size the frame is 10, 20, 800, 600. With
    // reports_position false there is no frame, though position() still answers.
    if (!m_position || !reports_position) return std::nullopt;
    return shell::rect{m_position->x, m_position->y, m_size.width, m_size.height};
}

std::expected<void, std::string> fake_window::move_to(shell::point where) {
    operations.push_back("move_to " + std::to_string(where.x) + "," + std::to_string(where.y));
    m_position = where;
    return {};
}

void fake_window::resize(shell::size inner) {
    operations.push_back("resize " + std::to_string(inner.width) + "x" + std::to_string(inner.height));
    m_size = inner;
}

fake_host::fake_host(std::filesystem::path app_data_dir)
    : m_loop(std::make_shared<fake_loop>()),
      m_executor(m_loop),
      m_dialogs(*this,
                [this](shell::window* parent, const shell::dialog_options& options, shell::dialog_answer answer) {
                    // Taken before the entry is added, so it is the index of that entry. The
                    // closer reports this number later, so entries must not be removed from the
                    // front or middle of dialogs.
                    const std::size_t index = dialogs.size();
                    dialogs.emplace_back(options, std::move(answer));
                    dialog_parents.push_back(parent ? parent->label() : "");
                    return [this, index] { closed_dialogs.push_back(index); };
                }),
      m_app_data_dir(std::move(app_data_dir)) {}

fake_window* fake_host::fake(std::string_view label) {
    const auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second.get();
}

fake_window* fake_host::add_window(std::string label, shell::window_role role) {
    shell::window_options options;
    options.label = std::move(label);
    options.role = role;
    auto built = build_window(std::move(options));
    // An empty or already used label gives null here; the error text from build_window is dropped.
    return built ? fake((*built)->label()) : nullptr;
}

void fake_host::set_monitors(std::vector<shell::monitor> monitors) {
    m_monitors = std::move(monitors);
    // The loop walks a copy, so a listener may register or disconnect listeners during the round
    // without invalidating the iteration. One that is erased meanwhile is still called this time.
    const auto listeners = m_monitor_listeners;
    for (const auto& [id, listener] : listeners) listener();
}

void fake_host::destroy_window(std::string_view label) {
    const auto found = m_windows.find(label);
    // A label that is not there is ignored, so when a window is closed twice before the loop runs,
    // the second posted task finds nothing.
    if (found == m_windows.end()) return;
    // Label and role are taken before the erase, because the view may point into the window's own
    // label. When the listeners run, looking up the label finds nothing.
    const std::string gone(label);
    const shell::window_role role = found->second->role();
    m_windows.erase(found);
    const auto listeners = m_destroyed_listeners;
    for (const auto& [id, listener] : listeners) listener(gone, role);
}

std::vector<shell::window*> fake_host::windows() {
    std::vector<shell::window*> all;
    for (auto& [label, w] : m_windows) all.push_back(w.get());
    return all;
}

shell::connection fake_host::on_window_destroyed(window_destroyed_listener callback) {
    // One counter serves the three listener maps, so an id is not repeated between them.
    const int id = ++m_next_listener;
    m_destroyed_listeners.emplace(id, std::move(callback));
    return shell::connection([this, id] { m_destroyed_listeners.erase(id); });
}

shell::connection fake_host::inhibit_idle(const std::string&) {
    ++idle_inhibitions;
    return shell::connection([this] { --idle_inhibitions; });
}

std::expected<shell::window*, std::string> fake_host::build_window(shell::window_options options) {
    if (options.label.empty()) return std::unexpected(std::string("a window needs a label"));
    if (m_windows.contains(options.label))
        return std::unexpected("a window labelled \"" + options.label + "\" already exists");
    // The callback takes the label by value and posts the removal instead of erasing at once, as
    // it runs inside the window's own close().
    auto made = std::make_unique<fake_window>(
        std::move(options), [this](std::string label) { m_loop->post([this, label] { destroy_window(label); }); });
    fake_window* window = made.get();
    // The key is read through the raw pointer, since made gives up its ownership in the same call.
    // The pointer stays valid until the window is erased from the map.
    m_windows.emplace(window->label(), std::move(made));
    // This show is recorded, so operations of a newly built window begins with "show" unless it
    // starts hidden.
    if (!window->options().start_hidden) window->show();
    return window;
}

void fake_host::compositor_moves(std::string_view label, const shell::monitor& to) {
    fake_window* w = fake(label);
    if (!w) return;
    // Sets the monitor without an entry in operations, which tells a move by the compositor from
    // one the program asked for.
    w->set_monitor(to);
    const std::string moved(label);
    const auto listeners = m_window_monitor_listeners;
    for (const auto& [id, listener] : listeners) listener(moved);
}

shell::connection fake_host::on_window_monitors_changed(std::function<void(const std::string&)> callback) {
    const int id = ++m_next_listener;
    m_window_monitor_listeners.emplace(id, std::move(callback));
    return shell::connection([this, id] { m_window_monitor_listeners.erase(id); });
}

shell::connection fake_host::on_monitors_changed(std::function<void()> callback) {
    const int id = ++m_next_listener;
    m_monitor_listeners.emplace(id, std::move(callback));
    return shell::connection([this, id] { m_monitor_listeners.erase(id); });
}

shell::dialog_closer fake_host::message_dialog(shell::dialog_options options, shell::dialog_answer answer) {
    return m_dialogs.show(std::move(options), std::move(answer));
}

std::expected<std::filesystem::path, std::string> fake_host::app_data_dir() {
    if (m_app_data_dir.empty()) return std::unexpected(std::string("no data folder in this test"));
    return m_app_data_dir;
}

void fake_host::set_menus(std::vector<shell::menu> given, shell::menu_listener listener) {
    menus = std::move(given);
    menu_listener = std::move(listener);
}

void fake_host::set_menu_item_checked(const std::string& id, bool checked) {
    // Goes through all menus without stopping at a match, so items that share an id are treated
    // alike.
    for (auto& m : menus)
        for (auto& item : m.items)
            if (item.id == id && item.checked) item.checked = checked;
}

}  // namespace halvane::testing
