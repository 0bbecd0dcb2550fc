// The two things a window does around its loads, on the fake loop's virtual
// clock: black first and then the page, and a popup that closes itself while
// its load may still turn into a download.
#include <gtest/gtest.h>

#include "fake_loop.hpp"
#include "shell/close_after_load.hpp"
#include "shell/reload_after_black.hpp"

namespace halvane::shell {
namespace {

using namespace std::chrono_literals;
using testing::fake_loop;

// Members are built in the order they are declared, so the loop exists before the executor that
// runs on it. The two records of loads come before m_reload, whose callback writes to them, and
// they outlive it.
class reload_after_black_test : public ::testing::Test {
protected:
    std::shared_ptr<fake_loop> m_loop = std::make_shared<fake_loop>();
    main_executor m_executor{m_loop};
    std::vector<std::string> m_loaded;
    // Virtual time of the last load, with -1 while there has been none. It is not reset between
    // rows: if a row loaded nothing, the value would still lie before that row's start, the
    // difference would be negative, and no expectation could match it by accident.
    std::chrono::milliseconds m_loaded_at{-1};
    reload_after_black m_reload{m_executor, [this](const std::string& url) {
                                    m_loaded.push_back(url);
                                    m_loaded_at = m_loop->now();
                                }};
};

TEST_F(reload_after_black_test, the_page_loads_once_the_pause_has_passed_and_the_black_page_is_up) {
    struct row {
        const char* name;
        std::chrono::milliseconds black_up_after;  // when the black page commits
        std::chrono::milliseconds loaded_after;    // when the page must be loaded
    };
    // The pause is 3 s and the grace for the black page runs 1 s beyond it. Up at 10 ms, the page
    // still waits for 3000 ms; up at 3400 ms, inside the grace, it loads at that moment; otherwise
    // it loads at 3000 + 1000 = 4000 ms. The 60000 ms of the last row lies beyond the 10 s loop,
    // so committed() is never called there before the load.
    const row rows[] = {
        {"black up at once: loaded when the pause ends", 10ms, 3000ms},
        {"black up late, within its grace: loaded as it comes", 3400ms, 3400ms},
        {"black never up: loaded when its grace has passed", 60000ms, 4000ms},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        m_loaded.clear();
        // The clock runs on from row to row, so times are measured from here and not from zero.
        const auto start = m_loop->now();
        m_reload.start("https://app.example/out", 3s);
        // The commit is reported before the clock moves, so it falls at exactly start + t. Every
        // commit time in the rows must be a multiple of the 10 ms step, or the comparison would
        // miss it.
        for (auto t = 0ms; t <= 10s; t += 10ms) {
            if (t == r.black_up_after) m_reload.committed();
            m_loop->advance(10ms);
        }
        EXPECT_EQ(m_loaded_at - start, r.loaded_after);
        EXPECT_EQ(m_loaded, (std::vector<std::string>{"https://app.example/out"})) << "once";
        EXPECT_FALSE(m_reload.waiting());
        m_reload.committed();  // the page's own commit asks for nothing more
        m_loop->advance(10s);
        EXPECT_EQ(m_loaded.size(), 1u);
    }
}

TEST_F(reload_after_black_test, a_new_start_replaces_the_waiting_one_and_a_cancel_loads_nothing) {
    m_reload.start("https://app.example/first", 3s);
    m_reload.committed();
    m_loop->advance(1s);
    m_reload.start("https://app.example/second", 3s);
    // Now 3 s after the first start, when its page would have been due, but only 2 s into the
    // second's pause. An old timer left running would show up here as a load.
    m_loop->advance(2s);
    EXPECT_TRUE(m_loaded.empty()) << "the second's pause counts from its own start";
    m_reload.committed();
    // This reaches 4 s, which is 1 s + the second's own 3 s. The commit just before it matters: a
    // load still waiting for its black page could take up the grace as well.
    m_loop->advance(1s);
    EXPECT_EQ(m_loaded, (std::vector<std::string>{"https://app.example/second"}));

    // With no pause the load is due almost at once, so the cancel has to take it back before the
    // loop turns. Neither the late commit nor ten more seconds may revive it, and the count stays
    // at the one load from before.
    m_reload.start("https://app.example/third", 0ms);
    m_reload.cancel();
    m_reload.committed();
    m_loop->advance(10s);
    EXPECT_EQ(m_loaded.size(), 1u);
}

// Both callbacks only write their name to m_done, so a test can check what was done and in which
// order. The popup is declared last because its callbacks use m_done and its executor uses the
// loop.
class close_after_load_test : public ::testing::Test {
protected:
    // Runs what is due now, as the main loop's next turn does.
    void next_turn() { m_loop->advance(0ms); }

    std::shared_ptr<fake_loop> m_loop = std::make_shared<fake_loop>();
    main_executor m_executor{m_loop};
    std::vector<std::string> m_done;
    close_after_load m_popup{m_executor, [this] { m_done.push_back("hide"); }, [this] { m_done.push_back("close"); }};
};

TEST_F(close_after_load_test, with_no_load_waiting_the_popup_closes_on_the_next_turn) {
    m_popup.load_started();
    m_popup.load_committed();
    m_popup.load_finished();
    // The load has already ended, so there is nothing to wait for: the popup goes straight to
    // "close" without a "hide" before it.
    m_popup.page_asked_to_close();
    EXPECT_TRUE(m_done.empty()) << "never from inside the signal that asked";
    next_turn();
    EXPECT_EQ(m_done, (std::vector<std::string>{"close"}));
}

TEST_F(close_after_load_test, a_popup_that_closes_while_its_link_waits_is_hidden_and_closed_when_the_load_ends) {
    struct row {
        const char* name;
        std::vector<std::string> events_after_close;
        // A zero-based index into events_after_close: 0 means the popup closes after the first
        // event.
        std::size_t closed_after;  // the event after which the popup closes
    };
    // Once a load has become a download, two things must have happened before the close: the
    // load's end and the download's start, in either order. That is why the last row closes at
    // index 2 and not at "finished", index 1.
    const row rows[] = {
        {"the answer is a page", {"committed", "finished"}, 1},
        {"the load fails", {"finished"}, 0},
        {"the answer is a download that starts before the load ends", {"becomes download", "download", "finished"}, 1},
        {"the answer is a download that starts after the load ends", {"becomes download", "finished", "download"}, 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        m_done.clear();
        // Each row needs a fresh popup, as the one before it has already closed. It writes to the
        // same m_done as the fixture's m_popup, which gets no events in this test.
        close_after_load popup{m_executor, [this] { m_done.push_back("hide"); }, [this] { m_done.push_back("close"); }};
        popup.load_started();
        popup.page_asked_to_close();
        popup.page_asked_to_close();  // a second close changes nothing
        EXPECT_EQ(m_done, (std::vector<std::string>{"hide"}));
        EXPECT_TRUE(popup.closing());
        for (std::size_t i = 0; i < r.events_after_close.size(); ++i) {
            const auto& event = r.events_after_close[i];
            if (event == "committed") popup.load_committed();
            if (event == "finished") popup.load_finished();
            if (event == "becomes download") popup.load_became_download();
            if (event == "download") popup.download_started();
            next_turn();
            // One entry is the "hide" from the request, two are "hide" and "close". In the page
            // row, "committed" at index 0 leaves 1 entry and "finished" at index 1 makes it 2.
            EXPECT_EQ(m_done.size(), i >= r.closed_after ? 2u : 1u) << "after " << event;
        }
        EXPECT_EQ(m_done.back(), "close");
        // Well past the thirty-second limit, so a timer still running after the close would add a
        // third entry.
        m_loop->advance(60s);
        EXPECT_EQ(m_done.size(), 2u) << "the time limit closes nothing more";
    }
}

TEST_F(close_after_load_test, a_load_that_never_ends_closes_the_popup_after_thirty_seconds) {
    m_popup.load_started();
    m_popup.page_asked_to_close();
    // One second short of the limit; the next advance lands on it exactly. No finish or failure is
    // ever reported, so the limit alone brings the close.
    m_loop->advance(29s);
    EXPECT_EQ(m_done, (std::vector<std::string>{"hide"}));
    m_loop->advance(1s);
    EXPECT_EQ(m_done, (std::vector<std::string>{"hide", "close"}));
}

TEST_F(close_after_load_test, a_download_that_has_not_started_when_its_load_ends_keeps_the_popup) {
    m_popup.load_started();
    m_popup.page_asked_to_close();
    m_popup.load_became_download();
    m_popup.load_finished();
    // Ten seconds stay below the thirty-second limit, so a close seen here could only come from
    // the load's end.
    m_loop->advance(10s);
    EXPECT_EQ(m_done, (std::vector<std::string>{"hide"})) << "closing the view now would lose the file";
    m_popup.download_started();
    next_turn();
    EXPECT_EQ(m_done, (std::vector<std::string>{"hide", "close"}));
}

}  // namespace
}  // namespace halvane::shell
