/*
 * Builds the menu bar and carries out the items of its Go menu. application_menus edits the
 * default menus it is given and appends the Go menu last; find_go_item turns an item's id into a
 * go_item, and run_go_item acts on that. The last step sets a probe of the page against a timer:
 * both callbacks share one attempt object, and whichever runs first sets its flag, so an item is
 * carried out at most once.
 */
#include "app/go_menu.hpp"

#include <algorithm>

#include "app/site_questions.hpp"
#include "screens/outputs.hpp"

namespace halvane::app {

// The four ids are the strings find_go_item compares with, so an id changed here has to change
// there too, or it yields nullopt.
shell::menu go_menu() {
    return {
        .text = "Go",
        .enabled = true,
        .items =
            {
                {.id = "reload", .text = "Reload", .accelerator = "CmdOrCtrl+R", .enabled = true, .checked = {}},
                {.id = "back", .text = "Back", .accelerator = "CmdOrCtrl+[", .enabled = true, .checked = {}},
                {.id = "forward", .text = "Forward", .accelerator = "CmdOrCtrl+]", .enabled = true, .checked = {}},
                {.id = "home", .text = "Halvane Home", .accelerator = "CmdOrCtrl+Shift+H", .enabled = true, .checked = {}},
            },
    };
}

std::vector<shell::menu> application_menus(std::vector<shell::menu> default_menus) {
    // The Window menu also blanks each presentation output, with a check
    // mark while it is blanked, and closes them.
    const auto window_menu = std::ranges::find(default_menus, std::string("Window"), &shell::menu::text);
    // With no menu titled exactly "Window" the output items are left out, and the other additions
    // still go ahead.
    if (window_menu != default_menus.end()) {
        auto& items = window_menu->items;
        items.push_back({.id = "", .text = "", .accelerator = "", .enabled = true, .checked = {}});
        for (const std::string_view kind : {"audience", "stage"})
            items.push_back({.id = screens::blank_item(kind),
                             .text = screens::blank_item_text(kind),
                             .accelerator = kind == "audience" ? std::string(screens::blank_audience_shortcut) : "",
                             .enabled = true,
                             .checked = false});
        items.push_back({.id = std::string(screens::close_outputs_item), .text = "Close Outputs", .accelerator = "",
                         .enabled = true, .checked = {}});
    }
    // The application menu chooses the printer and lists what each site was
    // allowed or refused, after About.
    for (auto& menu : default_menus) {
        const auto about = std::ranges::find(menu.items, std::string("shell:about"), &shell::menu_item::id);
        if (about == menu.items.end()) continue;
        // Inserting can move the vector's storage and invalidate `about`, so the second insertion
        // starts from the iterator this one returns. The order becomes About, Printing, site
        // permissions.
        const auto printing = menu.items.insert(about + 1, {.id = std::string(printing_item), .text = "Printing…",
                                                            .accelerator = "", .enabled = true, .checked = {}});
        menu.items.insert(printing + 1, {.id = site_permissions_item, .text = site_permissions_item_text,
                                         .accelerator = "", .enabled = true, .checked = {}});
        break;
    }
    default_menus.push_back(go_menu());
    return default_menus;
}

std::string admin_address(std::string_view base_url) { return std::string{base_url} + "/admin"; }

std::optional<go_item> find_go_item(std::string_view item_id) {
    if (item_id == "reload") return go_item::reload;
    if (item_id == "back") return go_item::back;
    if (item_id == "forward") return go_item::forward;
    if (item_id == "home") return go_item::home;
    return std::nullopt;
}

namespace {

void carry_out(shell::window& window, go_item item, const std::string& base_url) {
    switch (item) {
        case go_item::reload: {
            // Navigating to the committed address makes a new request for it; url() stands in
            // while no committed address is known.
            const std::string shown = window.committed_url();
            (void)window.navigate(shown.empty() ? window.url() : shown);
            return;
        }
        case go_item::back: window.go_back(); return;
        case go_item::forward: window.go_forward(); return;
        case go_item::home: (void)window.navigate(admin_address(base_url)); return;
    }
}

}  // namespace

void run_go_item(shell::host& host, const std::string& label, go_item item, std::string_view base_url) {
    shell::window* window = host.find_window(label);
    if (!window) return;
    // Whichever comes first, the page's answer or the time limit, acts.
    struct attempt {
        bool done = false;
        shell::main_executor::timer limit;
    };
    // The callbacks may run after this function has returned, so they share ownership of the
    // attempt and hold copies of label and base, since base_url is only a view. The host is held
    // by reference and has to outlive them.
    auto shared = std::make_shared<attempt>();
    const std::string base(base_url);
    // The limit is set before the probe starts, so an answer has a timer to cancel however soon it
    // comes.
    shared->limit = host.executor().schedule(go_answer_time, [&host, label, item, base, shared] {
        if (std::exchange(shared->done, true)) return;
        // The window is looked up again by its label because it may have closed during the wait;
        // the earlier pointer is not kept.
        shell::window* hung = host.find_window(label);
        if (!hung) return;
        // The process is ended before the item is carried out, so that the item does not depend on
        // the page that gave no answer.
        hung->end_page_process_for_load();
        carry_out(*hung, item, base);
    });
    window->probe([&host, label, item, base, shared] {
        if (std::exchange(shared->done, true)) return;
        shared->limit.cancel();
        if (shell::window* answering = host.find_window(label)) carry_out(*answering, item, base);
    });
}

}  // namespace halvane::app
