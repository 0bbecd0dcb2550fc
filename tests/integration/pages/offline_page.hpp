// What the offline page's tests share: the program's main window built on the
// offline check-in page with the test's driver script (a clock the test moves
// and a way to fail one command's answer) running before the page's own,
// and reading what the page shows.
#pragma once

#include <algorithm>
#include <string>

#include "../bridge/bridge_fixture.hpp"
#include "app/command_table.hpp"
#include "app/local_pages.hpp"
#include "app/services.hpp"
#include "app/startup.hpp"
#include "offline/commands.hpp"
#include "page_driver.hpp"

namespace halvane::testing {

using nlohmann::json;

// A Wednesday morning, in local time.
inline constexpr const char* wednesday = "2026-12-16T10:00:00";
inline constexpr const char* wednesday_date = "2026-12-16";

// A person of the snapshot as the hosted web app saves one.
inline json person(const std::string& id, const std::string& first, const std::string& last,
                   const json& member_uid = nullptr, const json& phone_last4 = nullptr) {
    json p = {{"id", id}, {"first_name", first}, {"last_name", last}};
    if (!member_uid.is_null()) p["member_uid"] = member_uid;
    if (!phone_last4.is_null()) p["phone_last4"] = phone_last4;
    return p;
}

class offline_page_fixture : public bridge_fixture {
protected:
    // Saves a usable pass with this snapshot, as the hosted web app does.
    void save_snapshot(const json& snapshot) {
        auto saved = offline::offline_save_pass(app_data_dir(), usable_pass(), snapshot);
        ASSERT_TRUE(saved) << saved.error();
    }

    // Starts the program's host and command table, and builds the main window
    // as start-up does, but on the offline page and with the driver script
    // first, its clock starting at `clock_start` (local time).
    void open_offline_page(const std::string& clock_start = wednesday) {
        ASSERT_NO_FATAL_FAILURE(set_commands());
        auto built =
            host().build_window(main_window_with_driver(host(), std::string(app::offline_page_url), clock_start));
        ASSERT_TRUE(built) << built.error();
    }

    shell::window* page() { return main_window(); }

    // The start page in the main window, with the command table, on the
    // driver's clock, which stands still; waits until its offline panel
    // offers offline work (a pass is saved, the service cannot be reached).
    void open_start_page_offering_offline_work() {
        ASSERT_NO_FATAL_FAILURE(set_commands());
        ASSERT_TRUE(host().build_window(main_window_with_driver(host(), std::string(app::start_page_url), wednesday)));
        ASSERT_TRUE(wait_for(
            [&] {
                auto shown = try_eval(page(),
                                      "return !document.getElementById('workOffline').disabled && "
                                      "!document.getElementById('offlineWork').classList.contains('hidden')",
                                      2s);
                return shown && *shown == "true";
            },
            20s));
    }


    // Waits until the start sequence has ended in the working area.
    bool wait_until_ready() {
        return wait_for(
            [&] {
                auto ready = try_eval(page(), R"JS(
                return document.readyState === "complete" && !!window.__test_clock &&
                       !document.getElementById("app").classList.contains("hidden") &&
                       document.activeElement === document.getElementById("search");
            )JS",
                                      2s);
                return ready && *ready == "true";
            },
            15s);
    }

    // Waits until the unavailable card shows a text.
    bool wait_for_blocked_text(const std::string& text) {
        return wait_for([&] { return blocked_text() == text; }, 15s);
    }
    json blocked_text() {
        return eval(
            page(),
            "const c = document.getElementById('blocked');"
            "return !c || c.classList.contains('hidden') ? null : document.getElementById('blockedText').textContent");
    }

    // Types into the search field as a person would, one input event.
    void search_for(const std::string& term) {
        eval(page(), "const s = document.getElementById('search'); s.value = " + json(term).dump() +
                         "; s.dispatchEvent(new Event('input', { bubbles: true })); return true");
    }

    // The people list: one row each with name, initials, meta line and
    // either "mark" or "button"; `lines` holds its other lines.
    json people_list() {
        return eval(page(), R"JS(
            const list = document.getElementById("people");
            const rows = [...list.querySelectorAll(".person")].map((r) => {
              const b = r.querySelector("button[data-checkin]");
              const d = r.querySelector(".done");
              return { name: r.querySelector(".name").textContent, initials: r.querySelector(".avatar").textContent,
                       meta: r.querySelector(".meta").textContent,
                       action: d ? d.textContent : b ? (b.disabled ? "disabled" : "button") : null,
                       id: b ? b.getAttribute("data-checkin") : null };
            });
            const lines = [...list.children].filter((e) => !e.classList.contains("person")).map((e) => e.textContent);
            return { rows, lines };
        )JS");
    }

    // The names shown for a search.
    json names_for(const std::string& term) {
        search_for(term);
        const auto list = people_list();
        auto names = json::array();
        for (const auto& row : list["rows"]) names.push_back(row["name"]);
        return names;
    }

    // Clicks the check-in button of the person with this id.
    void click_check_in(const std::string& id) {
        auto clicked = eval(page(),
                            "const b = [...document.querySelectorAll('#people button[data-checkin]')]"
                            ".find((b) => b.getAttribute('data-checkin') === " +
                                json(id).dump() + "); if (!b) return false; b.click(); return true");
        ASSERT_EQ(clicked, true) << "no check-in button for " << id;
    }

    // The text of the message strip while it is shown, else null.
    json toast() {
        return eval(page(),
                    "const t = document.getElementById('toast');"
                    "return t.classList.contains('show') ? t.textContent : null");
    }
    bool wait_for_toast(const std::string& text) {
        return wait_for([&] { return toast() == text; }, 10s);
    }

    // The queue as the program keeps it.
    json stored_queue() {
        auto text = file_text(offline_dir() / "queue.json");
        return text.empty() ? json::array() : json::parse(text, nullptr, false);
    }
    bool wait_for_stored(std::size_t count) {
        return wait_for([&] { return stored_queue().size() == count; }, 10s);
    }

    // The commands the page has called so far, by name.
    json calls() { return eval(page(), "return window.__test_bridge.calls"); }
    long adds() {
        auto all = calls();
        return std::count(all.begin(), all.end(), "offline_add");
    }

    void advance_clock(int ms) { eval(page(), "window.__test_clock.advance(" + std::to_string(ms) + "); return true"); }

    // Fills the visitor form; `fields` maps field ids to values.
    void fill_visitor(const json& fields) {
        eval(page(),
             "document.querySelector('[data-tab=visitor]').click();"
             "const f = " +
                 fields.dump() +
                 ";"
                 "for (const k of Object.keys(f)) { const e = document.getElementById(k);"
                 "  if (e.type === 'checkbox') e.checked = f[k]; else e.value = f[k]; }"
                 "return true");
    }
    json visitor_form() {
        return eval(page(),
                    "const v = {};"
                    "for (const k of ['first_name','last_name','phone','email','gender','notes'])"
                    "  v[k] = document.getElementById(k).value;"
                    "v.check_in = document.getElementById('check_in').checked;"
                    "v.save_enabled = !document.getElementById('saveVisitor').disabled;"
                    "return v");
    }

private:
    // The program's host and command table, as start-up makes them.
    void set_commands() {
        if (!m_session) {
            ASSERT_NO_FATAL_FAILURE(start_host());
        }
        if (m_commands_set) return;
        auto owner = std::make_unique<app::services>(host());
        host().set_command_handler(owner->command_handler());
        m_program = std::move(owner);
        m_commands_set = true;
    }

    bool m_commands_set = false;
};

}  // namespace halvane::testing
