#include "app/windows.hpp"

#include <cstdio>

#include "app/bootstrap_script.hpp"
#include "app/navigation_policy.hpp"
#include "app/popup_counter.hpp"
#include "app/site_questions.hpp"
#include "app/url.hpp"
#include "app/window_recovery.hpp"
#include "config.hpp"
#include "screens/outputs.hpp"

namespace halvane::app {

namespace {

void refuse_hand_off(const std::string& address) {
    std::fprintf(stderr, "[navigation] %s was not handed to the system: nobody clicked for it\n", address.c_str());
}

}  // namespace

void attach_handlers(shell::host& host, shell::window_options& options) {
    options.on_navigation = [&host](const shell::navigation_request& request) {
        switch (decide_navigation(request.url)) {
            case navigation_route::allow: return shell::decision::allow;
            case navigation_route::system:
                // Only the user hands an address to another program: a page
                // or a frame cannot start a call or a message by itself.
                if (request.user_gesture)
                    host.open_with_system(request.url);
                else
                    refuse_hand_off(request.url);
                return shell::decision::deny;
            case navigation_route::refuse: return shell::decision::deny;
        }
        return shell::decision::deny;
    };
    options.on_new_window = [&host](const shell::new_window_request& request) {
        return open_new_window(host, request);
    };
    // The web app's own pages print their labels without a dialog once the
    // user has said so (outputs never print); a page from elsewhere always
    // gets the dialog.
    options.prints_without_asking_at = [](const std::string& origin) { return home_address(origin); };
    // Open Link in the context menu goes where a click on the link goes.
    options.on_open_link = [&host, label = options.label](const std::string& address) {
        shell::window* window = host.find_window(label);
        if (!window) return;
        if (route_link(address, window->committed_url()) == link_route::new_window)
            open_new_window(host, {.url = address, .opener = {}, .user_gesture = true, .referrer = {},
                                   .top_document = window->committed_url()});
        else
            (void)window->navigate(address);
    };
    // The main window's own handlers ask the user where the policy lets
    // them (startup.cpp); no other window ever asks.
    permissions_without_questions(options);
}

shell::window_options standard_window(shell::host& host, std::string label, std::string first_url) {
    shell::window_options options;
    options.label = std::move(label);
    options.url = std::move(first_url);
    options.init_script = bootstrap_script();
    attach_handlers(host, options);
    return options;
}

std::expected<shell::window*, std::string> build_output_window(shell::host& host, std::string_view kind) {
    const std::string address = screens::output_address(config::base_url, kind);
    if (!parse_url(address)) return std::unexpected("cannot read the address " + address);
    auto options = standard_window(host, screens::output_label(kind), address);
    options.title = screens::output_title(kind);
    options.inner_size = shell::size{1280, 720};
    options.resizable = false;
    options.decorated = false;
    options.menu_bar = false;
    options.take_focus = false;
    options.start_hidden = true;
    options.remember_state = false;
    options.hide_pointer = true;
    options.blank_failed_loads = true;
    options.role = shell::window_role::output;
    // Nobody clicks on a projector: a countdown or a clip plays with its
    // sound when the presentation starts it.
    options.autoplay_with_sound = true;
    // Nothing but the slide: nobody at the projector could use another window
    // or answer a sign-in dialog.
    options.on_new_window = [label = options.label](const shell::new_window_request& request) -> shell::window* {
        std::fprintf(stderr, "[output] %s: a new window for %s was refused\n", label.c_str(), request.url.c_str());
        return nullptr;
    };
    options.on_credentials = [label = options.label](const std::string& origin, const std::vector<std::string>&) {
        std::fprintf(stderr, "[output] %s: a sign-in request from %s was cancelled\n", label.c_str(), origin.c_str());
        return shell::decision::deny;
    };
    recover_as_output(host, options, address);
    return host.build_window(std::move(options));
}

shell::window* open_new_window(shell::host& host, const shell::new_window_request& request) {
    switch (decide_new_window(request.url)) {
        case new_window_route::popup: {
            // The label is used up even when the window then fails to build.
            auto options = standard_window(host, popup_labels().next_label(), "about:blank");
            options.role = shell::window_role::popup;
            // A payment or sign-in page shows where it is.
            options.on_top_document = [](const std::string& origin) { return location_bar_for(origin, false); };
            options.title = "Halvane";
            options.follow_page_title = true;
            options.opener = request.opener;
            recover_as_popup(host, options);
            auto built = host.build_window(std::move(options));
            return built ? *built : nullptr;
        }
        case new_window_route::system:
            // Without the user, only the top document itself may send an
            // address to the browser (its script, after a fetch, say); a frame
            // of another site may not.
            if (request.user_gesture || same_origin(request.referrer, request.top_document))
                host.open_with_system(request.url);
            else
                refuse_hand_off(request.url);
            return nullptr;
        case new_window_route::refuse: return nullptr;
    }
    return nullptr;
}

}  // namespace halvane::app
