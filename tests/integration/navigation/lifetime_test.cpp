// The program across its own lifetime: started again inside one process, its
// menu acts on the main window of the running program, never on one that is
// gone; a handler that throws is stopped at the shell's edge.
#include <gio/gio.h>

#include <stdexcept>

#include "nav_fixture.hpp"

namespace halvane::testing {
namespace {

class nav_lifetime : public nav_fixture {
protected:
    // Activates a Go menu item as a click on it does.
    static void activate_menu_item(const char* id) {
        g_action_group_activate_action(G_ACTION_GROUP(g_application_get_default()), "menu", g_variant_new_string(id));
    }
};

TEST_F(nav_lifetime, a_program_started_again_in_one_process_answers_its_own_menu) {
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_NO_FATAL_FAILURE(start_on(page(service_base, "nav_plain.html")));
        eval(main_window(), "window.kept = true; return true");
        activate_menu_item("reload");
        EXPECT_TRUE(wait_for([&] {
            auto state = try_eval(main_window(), "return window.kept === undefined && document.readyState", 2s);
            return state && *state == "\"complete\"";
        })) << "Reload did not reach the main window of run "
            << run;
        stop_program();
    }
}

TEST_F(nav_lifetime, a_navigation_policy_that_throws_denies_and_the_program_goes_on) {
    ASSERT_NO_FATAL_FAILURE(start_host());
    shell::window_options options;
    options.label = "thrower";
    options.url = "about:blank";
    options.on_navigation = [](const shell::navigation_request& request) -> shell::decision {
        if (request.url.find("refuse-by-throwing") != std::string::npos) throw std::runtime_error("the policy broke");
        return shell::decision::allow;
    };
    auto built = host().build_window(std::move(options));
    ASSERT_TRUE(built) << built.error();
    shell::window* window = *built;

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(window->navigate(page(service_base, "nav_plain.html") + "?refuse-by-throwing"));
    // A load that the policy allows, as a marker: once it is shown, the
    // throwing one has long been decided.
    ASSERT_TRUE(window->navigate(page(service_base, "nav_links.html")));
    EXPECT_TRUE(wait_for_page("thrower", page(service_base, "nav_links.html")));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[shell] the navigation policy failed: the policy broke"), std::string::npos) << said;
    for (const auto& request : m_stand_in->requests())
        EXPECT_EQ(request["path"].get<std::string>().find("refuse-by-throwing"), std::string::npos) << request;
}

}  // namespace
}  // namespace halvane::testing
