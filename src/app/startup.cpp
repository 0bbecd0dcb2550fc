/*
 * Builds the settings of the application and its main window, and starts the program in a fixed
 * order. start() first puts the command, download, notification and menu handlers in place, then
 * builds the window whose page may use them, and last starts the update task and the page watch.
 * One site_questions object is shared by the notification, menu and permission handlers, which
 * keep it alive after start() returns. The services go to the caller as the running program, and
 * report() turns the final result into an exit status.
 */
#include "app/startup.hpp"

#include <cstdio>

#include "app/download_names.hpp"
#include "app/go_menu.hpp"
#include "app/local_pages.hpp"
#include "app/navigation_policy.hpp"
#include "app/site_questions.hpp"
#include "app/window_recovery.hpp"
#include "app/windows.hpp"
#include "app/window_labels.hpp"
#include "config.hpp"

namespace halvane::app {

shell::application_options application_options() {
    shell::application_options options;
    options.app_id = std::string(config::app_id);
    options.app_name = std::string(config::product_name);
    options.local_scheme = std::string(local_scheme);
    options.assets = [](const std::string& path) { return local_asset_for(path); };
    return options;
}

shell::window_options main_window_options(shell::host& host, std::string first_url) {
    // The shared window settings come first, and the assignments below replace what the main
    // window needs different.
    auto options = standard_window(host, main_window_label, std::move(first_url));
    options.role = shell::window_role::main;
    options.title = "Halvane";
    options.follow_page_title = false;  // the main window keeps its own title
    options.inner_size = shell::size{1280, 820};
    options.min_size = shell::size{900, 600};
    options.autoplay_with_sound_at = [](const std::string& address) { return may_autoplay_with_sound(address); };
    options.on_credentials = [](const std::string& origin, const std::vector<std::string>& top_documents) {
        if (credentials_may_be_asked(origin, top_documents)) return shell::decision::allow;
        std::fprintf(stderr, "[navigation] a sign-in request from %s in the main window was cancelled: it is not the page's own\n",
                     origin.c_str());
        return shell::decision::deny;
    };
    // Where the main window is, once a page has taken it off the web app,
    // and the way back.
    options.on_top_document = [](const std::string& origin) { return location_bar_for(origin, true); };
    options.on_location_bar_button = [&host] {
        // The window is looked up by its label at each press, so no pointer to a closed window is
        // kept. `host` is held by reference and must outlive these options.
        if (shell::window* main = host.find_window(main_window_label)) (void)main->navigate(std::string(config::base_url));
    };
    recover_as_main_window(host, options);
    return options;
}

std::expected<std::unique_ptr<shell::running_program>, std::string> start(shell::host& host, update_hooks updates,
                                                                          watch_timings page_timings) {
    auto owner = std::make_unique<services>(host, screens::output_window_builder{}, std::move(updates), page_timings);
    // The command table is in place before the first page can call it.
    host.set_command_handler(owner->command_handler());
    host.set_download_handler([&host](const shell::download_request& request) {
        return choose_download_destination(host.download_dir(), request);
    });
    // What each site was allowed or refused, kept in the data folder.
    const auto data_dir = host.app_data_dir();
    // Without a data folder the path is empty, and answers last for this run only. It has to be a
    // shared_ptr, because request_handler() and query_handler() call shared_from_this().
    auto questions = std::make_shared<site_questions>(
        host, data_dir ? *data_dir / site_answers_file_name : std::filesystem::path{});
    // The lists are built anew at each call, so they follow the answers given or forgotten since
    // the start.
    host.set_notification_origins([questions] {
        auto answers = notification_answers_of(questions->answers());
        return shell::host::notification_origins{std::move(answers.allowed), std::move(answers.denied)};
    });
    // The host keeps its menu listener longer than the services live.
    host.set_menus(application_menus(host.default_menus()),
                   [&host, questions, outputs = owner->outputs_link(), printing = owner->printing()](const std::string& id) {
                       // The ids are tried in turn and the first match ends the call. An id that
                       // nothing below recognises does nothing.
                       if (id == printing_item) {
                           printing->show_dialog();
                           return;
                       }
                       if (id == site_permissions_item) {
                           questions->show_answers();
                           return;
                       }
                       if (id == screens::close_outputs_item) {
                           // The link can give null, and then the menu item has no effect; the
                           // listener must not hold a plain pointer to the outputs, which it may
                           // outlive.
                           if (auto* live = outputs.get()) live->close_all();
                           return;
                       }
                       if (const auto kind = screens::blank_item_kind(id)) {
                           if (auto* live = outputs.get()) live->toggle_blank(*kind);
                           return;
                       }
                       if (auto item = find_go_item(id)) run_go_item(host, main_window_label, *item);
                   });

    auto main_options = main_window_options(host, std::string(start_page_url));
    // The permission handlers must be set before build_window, which takes the options by move.
    main_options.on_permission = questions->request_handler();
    main_options.on_permission_query = questions->query_handler();
    // Its first page shown, a new version has started (the local start page
    // counts, so no network is needed).
    main_options.on_load_finished = owner->start_report();
    // Comes after the host's handlers, since the page may send commands, ask for permissions or
    // download as soon as it loads.
    auto built = host.build_window(std::move(main_options));
    // On failure the services are destroyed on return, and neither the update task nor the page
    // watch has been started.
    if (!built) return std::unexpected(built.error());

    owner->start_updates();
    owner->start_page_watch();
    return owner;
}

void on_second_instance(shell::host& host) {
    shell::window* main = host.find_window(main_window_label);
    if (!main) return;
    // Focus comes last, so that it is requested for a window already restored and shown.
    main->unminimize();
    main->show();
    main->focus();
}

int report(const shell::run_result& result) {
    // An error decides the status whatever exit_status holds, and a build error is reported ahead
    // of a start-up error.
    if (result.build_error) {
        std::fprintf(stderr, "error while running Halvane: %s\n", result.build_error->c_str());
        return 1;
    }
    if (result.startup_error) {
        std::fprintf(stderr, "Failed to setup app: %s\n", result.startup_error->c_str());
        return 1;
    }
    return result.exit_status;
}

}  // namespace halvane::app
