// The update task among the program's services: started by start-up only
// when the program gives it a network, and stopped with the others.
#include <gtest/gtest.h>

#include <atomic>

#include "app/services.hpp"
#include "app/startup.hpp"
#include "fake_host.hpp"

namespace halvane::app {
namespace {

using namespace std::chrono_literals;

class counting_http final : public shell::http_client {
public:
    explicit counting_http(std::atomic<int>& requests) : m_requests(requests) {}
    std::expected<std::string, std::string> get(const std::string&, std::size_t,
                                                const shell::address_admission&) override {
        ++m_requests;
        return std::unexpected(std::string("offline"));
    }
    void cancel() override {}

private:
    std::atomic<int>& m_requests;
};

TEST(update_wiring_test, start_up_starts_the_update_task_only_with_a_network_and_stop_ends_it) {
    testing::fake_host without;
    auto plain = start(without);
    ASSERT_TRUE(plain);
    EXPECT_EQ(static_cast<services&>(**plain).updates(), nullptr);

    testing::fake_host host;
    std::atomic<int> requests = 0;
    update_hooks hooks;
    hooks.make_http = [&](std::chrono::seconds) { return std::make_unique<counting_http>(requests); };
    hooks.program = "/nonexistent/halvane";
    // The compiled-in settings (their key must read, or no request would be
    // made), but a first round at once: the program's clock is the real one.
    auto settings = update::compiled_settings();
    settings.first_delay = 0ms;
    hooks.settings = settings;
    auto started = start(host, std::move(hooks));
    ASSERT_TRUE(started);
    auto& owner = static_cast<services&>(**started);
    // A packaged build (no self-update) still reads the manifest, to tell
    // the user about a newer version.
    ASSERT_NE(owner.updates(), nullptr);
    EXPECT_TRUE(host.loop().run_until([&] { return requests.load() == 1; }));

    std::vector<std::string> steps;
    owner.watch_stop([&](std::string_view step) { steps.emplace_back(step); });
    owner.stop();
    EXPECT_EQ(steps, (std::vector<std::string>{"main-thread queries", "screens", "updates", "commands"}));
    EXPECT_EQ(requests.load(), 1);
}

}  // namespace
}  // namespace halvane::app
