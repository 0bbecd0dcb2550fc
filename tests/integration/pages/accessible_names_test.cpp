// What the local pages tell assistive technology, read from the DOM: each
// control's accessible name (by a small calculator of the rules these pages
// use: aria-labelledby, aria-label, the label of a field, a button's own
// text without what is hidden from the tree), roles, states and live
// regions. The offline page's controls and their names are one table.
#include "app/go_menu.hpp"
#include "offline_page.hpp"

namespace halvane::testing {
namespace {

// Defines `nameOf(element)` and `readable(element)` in the page.
constexpr const char* name_calculator = R"JS(
const readable = (node) => {
  if (node.nodeType === Node.TEXT_NODE) return node.textContent;
  if (node.nodeType !== Node.ELEMENT_NODE || node.getAttribute("aria-hidden") === "true") return "";
  if (node.matches("input, select, textarea")) return "";
  if (node.matches("img")) return node.getAttribute("alt") || "";
  // Parts of an element are words apart, as a screen reader says them.
  return [...node.childNodes].map(readable).join(" ");
};
const squeeze = (s) => s.replace(/\s+/g, " ").trim();
const nameOf = (e) => {
  const by = e.getAttribute("aria-labelledby");
  if (by) return squeeze(by.split(/\s+/).map((id) => readable(document.getElementById(id))).join(" "));
  const label = e.getAttribute("aria-label");
  if (label) return squeeze(label);
  if (e.matches("input, select, textarea") && e.labels && e.labels.length)
    return squeeze([...e.labels].map(readable).join(" "));
  if (e.matches('button, [role="tab"], a')) return squeeze(readable(e));
  if (e.matches("img")) return e.getAttribute("alt") || "";
  return squeeze(e.getAttribute("title") || "");
};
)JS";

class accessible_names : public offline_page_fixture {
protected:
    // The name, role and the states that are set, of the element with this id.
    json describe(const std::string& id) {
        return eval(page(), std::string(name_calculator) + "const e = document.getElementById(" + json(id).dump() +
                                R"JS();
            if (!e) return null;
            const out = { name: nameOf(e) };
            for (const a of ["role", "aria-selected", "aria-invalid", "aria-required", "tabindex"])
              if (e.hasAttribute(a)) out[a] = e.getAttribute(a);
            return out;
        )JS");
    }
    json names_of(const std::string& selector) {
        return eval(page(), std::string(name_calculator) + "return [...document.querySelectorAll(" +
                                json(selector).dump() + ")].map(nameOf)");
    }
};

struct control {
    const char* id;
    json expected;  // name, and the role and states that must be set
};

[[maybe_unused]] void PrintTo(const control& c, std::ostream* out) { *out << c.id; }

const std::vector<control> offline_controls = {
    {"search", {{"name", "Search people"}}},
    {"event", {{"name", "Service or event"}}},
    {"etype", {{"name", "Service type"}}},
    {"edate", {{"name", "Date"}}},
    {"tabCheckin", {{"name", "Check in"}, {"role", "tab"}, {"aria-selected", "true"}}},
    {"tabVisitor", {{"name", "New visitor"}, {"role", "tab"}, {"aria-selected", "false"}, {"tabindex", "-1"}}},
    {"tabWaiting", {{"name", "Waiting to send 0"}, {"role", "tab"}, {"aria-selected", "false"}, {"tabindex", "-1"}}},
    {"tab-checkin", {{"name", "Check in"}, {"role", "tabpanel"}}},
    {"tab-visitor", {{"name", "New visitor"}, {"role", "tabpanel"}}},
    {"tab-waiting", {{"name", "Waiting to send 0"}, {"role", "tabpanel"}, {"tabindex", "0"}}},
    {"people", {{"name", "People"}, {"role", "list"}}},
    {"waiting", {{"name", "Waiting to send"}, {"role", "list"}}},
    {"first_name", {{"name", "First name"}, {"aria-required", "true"}}},
    {"last_name", {{"name", "Last name"}, {"aria-required", "true"}}},
    {"phone", {{"name", "Phone"}}},
    {"email", {{"name", "Email"}}},
    {"gender", {{"name", "Gender"}}},
    {"notes", {{"name", "Notes"}}},
    {"check_in", {{"name", "Also check them in to this service"}}},
    {"saveVisitor", {{"name", "Save visitor"}}},
    {"retryBlocked", {{"name", "Try again"}}},
    {"goOnline", {{"name", "Back to Halvane"}}},
    {"net", {{"name", ""}, {"role", "status"}}},
};

TEST_F(accessible_names, the_offline_page_names_every_control_and_says_who_is_checked_in) {
    start_host();
    set_service_reachable(false);
    save_snapshot({{"people", json::array({person("p-jose", "José", "Smith", "M-1"), person("p-ann", "Ann", "Lee")})},
                   {"events", json::array()},
                   {"event_types", json::array()}});
    open_offline_page();
    ASSERT_TRUE(wait_until_ready());

    for (const auto& c : offline_controls) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(describe(c.id), c.expected);
    }
    // One name for each person's button, saying whom it checks in.
    EXPECT_EQ(names_of("#people button"), json({"Check in José Smith", "Check in Ann Lee"}));
    EXPECT_EQ(eval(page(), "return [...document.getElementById('people').children].map((e) => e.getAttribute('role'))"),
              json({"listitem", "listitem"}));
    // Headings: the page's, and one where each part starts.
    EXPECT_EQ(eval(page(), "return [...document.querySelectorAll('h1, h2')].map((h) => h.tagName + ' ' + "
                           "h.textContent)"),
              json({"H1 Offline check-in", "H2 Offline check-in isn't available", "H2 Service", "H2 Check in",
                    "H2 New visitor", "H2 Waiting to send"}));
    // The badge is a polite live region that reads the connection's state.
    EXPECT_EQ(eval(page(), std::string(name_calculator) + "return squeeze(readable(document.getElementById('net')))"),
              "No internet");

    // Checked in: the button gives way to words in the row, announced by
    // the message strip (a polite status).
    click_check_in("p-jose");
    ASSERT_TRUE(wait_for_toast("José checked in"));
    EXPECT_EQ(eval(page(), "return document.getElementById('toast').getAttribute('role')"), "status");
    EXPECT_EQ(eval(page(), std::string(name_calculator) +
                               "return squeeze(readable(document.querySelector('#people .person')))"),
              "José Smith M-1 Checked in");
    EXPECT_EQ(names_of("#people button"), json({"Check in Ann Lee"}));
    EXPECT_EQ(names_of("#checkinPrint button"),
              json({"Print name tag for José Smith", "Print tag and receipt for José Smith"}));
    EXPECT_EQ(describe("tabWaiting")["name"], "Waiting to send 1");
}

// A name is missing only once a save was tried without it.
TEST_F(accessible_names, the_visitor_form_marks_a_missing_name_only_after_a_save_was_tried) {
    start_host();
    set_service_reachable(false);
    save_snapshot({{"people", json::array()}, {"events", json::array()}, {"event_types", json::array()}});
    open_offline_page();
    ASSERT_TRUE(wait_until_ready());
    const auto invalid = [&] {
        return eval(page(), "return ['first_name', 'last_name'].map((id) => "
                            "document.getElementById(id).getAttribute('aria-invalid'))");
    };
    const auto reported = [&] {
        return eval(page(), "return [...document.querySelectorAll('#visitorForm input')].some((e) => "
                            "e.matches(':invalid'))");
    };
    fill_visitor(json::object());
    EXPECT_EQ(invalid(), json({nullptr, nullptr}));
    EXPECT_EQ(reported(), false);

    eval(page(), "document.getElementById('visitorForm').requestSubmit(); return true");
    EXPECT_TRUE(wait_for_toast("Add a first and last name."));
    EXPECT_EQ(invalid(), json({"true", "true"}));
    EXPECT_EQ(eval(page(), "return document.activeElement.id"), "first_name");

    // Typing in a field takes its mark away.
    eval(page(), "const f = document.getElementById('first_name'); f.value = 'Ruth';"
                 "f.dispatchEvent(new Event('input', { bubbles: true })); return true");
    EXPECT_EQ(invalid(), json({nullptr, "true"}));

    fill_visitor({{"first_name", "Ruth"}, {"last_name", "Berg"}});
    eval(page(), "document.getElementById('visitorForm').requestSubmit(); return true");
    ASSERT_TRUE(wait_for_toast("Ruth saved"));
    EXPECT_EQ(invalid(), json({nullptr, nullptr}));
    EXPECT_EQ(reported(), false);
}

TEST_F(accessible_names, the_start_page_and_the_stopped_page_name_their_controls_and_alert_once) {
    start_host();
    set_service_reachable(false);
    save_snapshot({{"people", json::array()}, {"events", json::array()}, {"event_types", json::array()}});
    ASSERT_NO_FATAL_FAILURE(open_start_page_offering_offline_work());
    EXPECT_EQ(describe("retry"), json({{"name", "Try again"}}));
    EXPECT_EQ(describe("workOffline"), json({{"name", "Work offline: check people in"}}));
    EXPECT_EQ(describe("offline"), json({{"name", "No internet connection"}}));
    EXPECT_EQ(names_of("img"), json({"Halvane"}));
    EXPECT_EQ(eval(page(), std::string(name_calculator) +
                               "return [...document.querySelectorAll('[role=status]')].map(nameOf)"),
              json({"Loading"}));
    // The alert holds the heading's words alone, not the countdown.
    EXPECT_EQ(eval(page(), "return [...document.querySelectorAll('[role=alert]')].map((e) => e.textContent)"),
              json({"No internet connection"}));

    open(page(), "halvane://localhost/stopped.html");
    EXPECT_EQ(describe("reload"), json({{"name", "Reload"}}));
    EXPECT_EQ(eval(page(), "return document.activeElement.id"), "reload");
    EXPECT_EQ(eval(page(), "return [...document.querySelectorAll('[role=alert]')].map((e) => "
                           "e.textContent.replace(/\\s+/g, ' ').trim())"),
              json({"This page stopped working The page in this window stopped working."}));
}

// The window's own widgets have names of words: the view its page's title,
// the menu bar "Menu".
TEST_F(accessible_names, the_window_names_its_view_after_the_page_and_its_menu_bar_menu) {
    start_host();
    set_service_reachable(false);
    save_snapshot({{"people", json::array()}, {"events", json::array()}, {"event_types", json::array()}});
    host().set_menus(app::application_menus(host().default_menus()), [](const std::string&) {});
    open_offline_page();
    ASSERT_TRUE(wait_until_ready());
    const auto names = [&] {
        auto given = given_names("main");
        return given ? json({given->view, given->menu_bar}) : json();
    };
    EXPECT_TRUE(wait_for([&] { return names() == json({"Halvane · Offline check-in", "Menu"}); })) << names();
    open(page(), "halvane://localhost/stopped.html");
    EXPECT_TRUE(wait_for([&] { return names() == json({"Halvane", "Menu"}); })) << names();
}

}  // namespace
}  // namespace halvane::testing
