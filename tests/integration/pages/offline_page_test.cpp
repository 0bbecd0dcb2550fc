// The offline check-in page in the program's main window, through the real
// command bridge and offline files: the search, the service fields, check-in
// and the new-visitor form, the waiting list, the unavailable card, the
// connection watch and the way back. The page's time is the driver script's
// clock, moved by the tests.
#include <regex>

#include "offline_page.hpp"

namespace halvane::testing {
namespace {

// Drives the offline page as a user would and checks the result on two sides: what the page shows,
// and what the program wrote to queue.json. The tests share one order: start the host, put a pass
// or a queue on disk, open the page, wait for it to settle, then act. That order matters because
// the page takes its people, services and waiting count from those files as it loads, so a later
// change needs a reload or the retry button. Scripts run in the page act and read, while the toast
// is the usual signal that a command has been answered. Page timers move when a test advances the
// driver's clock, but network answers and files take real time and are waited for.
class offline_page_test : public offline_page_fixture {};

// ---- search and the people list -------------------------------------------

json search_snapshot() {
    // Six hand-made people come first so that tests can address them by row: John is row 0, José
    // 1, Ruth 2, Ada without a last name 3, and the person with no name at all 4. The sixth
    // carries markup and quotes in the id, names, member number and phone digits. Moving one of
    // them breaks the row checks.
    json people = json::array({
        person("p-john", "John", "Smith", "M-1001", "5678"),
        person("p-jose", "José", "Álvarez", "M-1002"),
        person("p-ruth", "Ruth", "Berg", nullptr, "1234"),
        person("p-ada", "Ada", ""),
        person("p-none", "", ""),
        person("x\" onmouseover=\"window.__pwned = 2", "<img src=x onerror=\"window.__pwned = 1\">",
               "O'Brien \"Bob\" & co", "<b>M-7</b>", "'99'"),
    });
    // 81 members are one more than the 80 rows the list shows, so a search for "member" just
    // passes the cap. With the six above, the snapshot holds 87 people.
    for (int n = 1; n <= 81; ++n)
        people.push_back(person("p-member-" + std::to_string(n), "Member", "Row" + std::to_string(n)));
    // With no events and no service types, the search tests don't depend on which service is
    // chosen.
    return {{"people", people}, {"events", json::array()}, {"event_types", json::array()}};
}

// One search and the full names it must show, in list order. An empty `names` means that no row
// may be left.
struct search_case {
    const char* name;
    const char* term;
    std::vector<std::string> names;
};

[[maybe_unused]] void PrintTo(const search_case& c, std::ostream* out) { *out << c.name; }

// The cases run in this order on one page, and the test reads the "no one matches" line after the
// loop without searching again. The case without a match must therefore stay last.
const std::vector<search_case> search_cases = {
    {"two_fragments", "jo sm", {"John Smith"}},
    {"words_in_any_order", "smith john", {"John Smith"}},
    {"folded_lower_case", "jose", {"José Álvarez"}},
    {"folded_capitals_with_accent", "JOSÉ", {"José Álvarez"}},
    {"accented_surname_fragment", "  alv  JOS ", {"José Álvarez"}},
    {"member_number", "m-1001", {"John Smith"}},
    {"last_four_of_phone", "1234", {"Ruth Berg"}},
    {"no_match", "zebedee", {}},
};

TEST_F(offline_page_test, the_search_folds_matches_every_word_and_caps_the_list_at_80_rows) {
    start_host();
    save_snapshot(search_snapshot());
    open_offline_page();
    ASSERT_TRUE(wait_until_ready()) << page()->url();

    for (const auto& c : search_cases) {
        SCOPED_TRACE(c.name);
        // names_for sends one input event and then reads the rows without waiting, so the page has
        // to have drawn the new list by the next script call. The comparison covers order as well
        // as content.
        EXPECT_EQ(names_for(c.term), json(c.names));
    }
    // The list still shows the last case, "zebedee", at this point.
    EXPECT_EQ(people_list()["lines"], json::array({"No one matches. Add them as a new visitor."}));

    // 81 matches: 80 rows and the line that says so.
    search_for("member");
    // The list is read once and checked several ways. Row 79 is the 80th, so "Member Row81" is the
    // one held back: the cap cuts from the end of the snapshot order.
    auto list = people_list();
    EXPECT_EQ(list["rows"].size(), 80u);
    EXPECT_EQ(list["rows"][0]["name"], "Member Row1");
    EXPECT_EQ(list["rows"][79]["name"], "Member Row80");
    EXPECT_EQ(list["lines"], json::array({"Showing 80 of 81. Type more of the name to narrow it down."}));

    // Everybody, in snapshot order, when nothing is typed.
    search_for("   ");
    // A term of spaces has no words in it and so filters nothing out. The 80 rows are the six
    // hand-made people and the first 74 members, and the line counts 87 in total.
    list = people_list();
    EXPECT_EQ(list["rows"].size(), 80u);
    EXPECT_EQ(list["lines"], json::array({"Showing 80 of 87. Type more of the name to narrow it down."}));
    // Captures `list` by reference, so it reads whatever list was fetched last. It returns a copy
    // of the row.
    const auto row = [&](std::size_t i) { return list["rows"][i]; };
    // The meta line joins the member number and the last four phone digits with a dot. A missing
    // half takes its dot with it: José shows just "M-1002" and Ruth just "••1234".
    EXPECT_EQ(row(0)["meta"], "M-1001 · ••5678");
    EXPECT_EQ(row(0)["initials"], "JS");
    EXPECT_EQ(row(1)["initials"], "JÁ");
    EXPECT_EQ(row(1)["meta"], "M-1002");
    EXPECT_EQ(row(2)["meta"], "••1234");
    // Initials without a last name, and without any name.
    EXPECT_EQ(row(3)["initials"], "A");
    // A person with no name still gets a placeholder for initials and, as the next check shows,
    // can still be checked in.
    EXPECT_EQ(row(4)["initials"], "?");
    EXPECT_EQ(row(4)["action"], "button");
}

// A name typed and deleted key by key, then another: each step shows what a
// search for its whole text shows, however the step before it ended. The
// rows are kept from step to step, so a row that showed one person must show
// the next one's name, id and mark.
TEST_F(offline_page_test, the_list_follows_a_term_typed_and_deleted_key_by_key) {
    start_host();
    save_snapshot(search_snapshot());
    open_offline_page();
    ASSERT_TRUE(wait_until_ready()) << page()->url();

    const std::string none = "No one matches. Add them as a new visitor.";
    // What the list must show once `term` is in the field: the names in order, and the lines that
    // are not people. `lines` is empty when the matches fit and there is at least one.
    struct step {
        const char* term;
        std::vector<std::string> names;
        std::vector<std::string> lines;
    };
    // The order is the point of this table. "jo smx" empties the list and "jo sm" must fill it
    // again, so a search that narrows the previous result alone would fail there. "jo s" keeps
    // José because the s may sit inside a word, and "uth" finds Ruth from the middle of her name.
    // "ruth 12345" finds nobody, since the saved digits are just 1234.
    const std::vector<step> steps = {
        {"j", {"John Smith", "José Álvarez"}, {}},
        {"jo", {"John Smith", "José Álvarez"}, {}},
        {"jo ", {"John Smith", "José Álvarez"}, {}},
        {"jo s", {"John Smith", "José Álvarez"}, {}},
        {"jo sm", {"John Smith"}, {}},
        {"jo smx", {}, {none}},
        {"jo sm", {"John Smith"}, {}},
        {"jo s", {"John Smith", "José Álvarez"}, {}},
        {"j", {"John Smith", "José Álvarez"}, {}},
        {"ruth", {"Ruth Berg"}, {}},
        {"ruth 12345", {}, {none}},
        {"ruth 1234", {"Ruth Berg"}, {}},
        {"uth", {"Ruth Berg"}, {}},
        {"1234 ru", {"Ruth Berg"}, {}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.term);
        EXPECT_EQ(names_for(s.term), json(s.names));
        EXPECT_EQ(people_list()["lines"], json(s.lines));
    }

    // From everybody down to three members, and back.
    const std::string more = ". Type more of the name to narrow it down.";
    // 84 is the 81 members plus three others with an m: John (Smith, M-1001), José (M-1002) and
    // the person whose number is "<b>M-7</b>". The next letter drops those three and leaves 81.
    search_for("m");
    EXPECT_EQ(people_list()["lines"], json::array({"Showing 80 of 84" + more}));
    search_for("me");
    EXPECT_EQ(people_list()["lines"], json::array({"Showing 80 of 81" + more}));
    // "row8" is matched as a fragment, so it finds Row8, Row80 and Row81. Row81 lies beyond the 80
    // rows shown a moment ago, so the search must run over the whole snapshot and not over the
    // visible rows.
    EXPECT_EQ(names_for("member row8"), json::array({"Member Row8", "Member Row80", "Member Row81"}));
    search_for("me");
    auto list = people_list();
    EXPECT_EQ(list["rows"].size(), 80u);
    EXPECT_EQ(list["rows"][79]["name"], "Member Row80");
    EXPECT_EQ(list["lines"], json::array({"Showing 80 of 81" + more}));

    // A checked-in row given to somebody else shows their button, and back.
    search_for("jo sm");
    // The button is looked up among the rows on show, so the search above has to leave John in the
    // list.
    click_check_in("p-john");
    ASSERT_TRUE(wait_for_toast("John checked in"));
    EXPECT_EQ(people_list()["rows"][0]["action"], "✓ Checked in");
    search_for("ruth");
    list = people_list();
    ASSERT_EQ(list["rows"].size(), 1u);
    // The whole row is compared, so a name, meta line, mark or id left over from John would fail
    // here.
    EXPECT_EQ(
        list["rows"][0],
        json({{"name", "Ruth Berg"}, {"initials", "RB"}, {"meta", "••1234"}, {"action", "button"}, {"id", "p-ruth"}}));
    search_for("john");
    list = people_list();
    ASSERT_EQ(list["rows"].size(), 1u);
    // The id is null because people_list reads it from the check-in button, and a checked-in row
    // shows the mark in place of that button.
    EXPECT_EQ(list["rows"][0], json({{"name", "John Smith"},
                                     {"initials", "JS"},
                                     {"meta", "M-1001 · ••5678"},
                                     {"action", "✓ Checked in"},
                                     {"id", nullptr}}));
}

TEST_F(offline_page_test, hostile_names_are_shown_as_text_and_run_nothing) {
    start_host();
    // The markup strings each set window.__pwned to their own number: 1 in the first name, 2 in
    // the person's id, 3 in the event's name and 4 in the service type. If one of them runs, the
    // value in the failure output tells which field it came from. Keep the numbers distinct when
    // adding a field.
    json snapshot = search_snapshot();
    snapshot["events"] = json::array({{{"id", "e\"'<x>"},
                                       {"name", "<script>window.__pwned = 3</script>Night"},
                                       {"date", "2026-12-17"},
                                       {"time", "<i>7pm</i>"}}});
    snapshot["event_types"] = json::array({"<b onmouseover=\"window.__pwned = 4\">Odd</b>", "Midweek Service"});
    save_snapshot(snapshot);
    open_offline_page();
    ASSERT_TRUE(wait_until_ready()) << page()->url();

    // The id starts with a quote that would end a double-quoted attribute and add a mouseover
    // handler to the button. It must come back from the attribute unchanged, which the check on
    // the row's id below proves.
    const std::string hostile_id = "x\" onmouseover=\"window.__pwned = 2";
    // Quotes and the apostrophe are ordinary characters of a search word, so this finds the one
    // person with that last name.
    search_for("o'brien \"bob\"");
    auto list = people_list();
    ASSERT_EQ(list["rows"].size(), 1u) << list.dump();
    EXPECT_EQ(list["rows"][0]["name"], "<img src=x onerror=\"window.__pwned = 1\"> O'Brien \"Bob\" & co");
    EXPECT_EQ(list["rows"][0]["meta"], "<b>M-7</b> · ••'99'");
    // Initials are the first characters of the two names, "<" from "<img" and "O" from "O'Brien",
    // shown as they are.
    EXPECT_EQ(list["rows"][0]["initials"], "<O");
    EXPECT_EQ(list["rows"][0]["id"], hostile_id);

    auto options = eval(page(), R"JS(
        return { events: [...document.getElementById("event").options].map((o) => [o.value, o.text]),
                 types: [...document.getElementById("etype").options].map((o) => o.text) };
    )JS");
    // Option 0 is the entry for choosing by type and date, so the snapshot's event is option 1.
    // The pair holds the option's value and its text, the text being name, date and time.
    EXPECT_EQ(options["events"][1],
              json::array({"e\"'<x>", "<script>window.__pwned = 3</script>Night · 2026-12-17 <i>7pm</i>"}));
    EXPECT_EQ(options["types"][0], "<b onmouseover=\"window.__pwned = 4\">Odd</b>");

    // Checked in under the hostile service: the queue carries the texts as
    // they are, and the waiting list shows them as text.
    eval(page(), "const s = document.getElementById('event'); s.value = " + json("e\"'<x>").dump() +
                     "; s.dispatchEvent(new Event('change')); return true");
    // click_check_in compares the attribute's value in script and does not build a selector from
    // the id, so the quotes in this id need no escaping.
    click_check_in(hostile_id);
    ASSERT_TRUE(wait_for_toast("<img src=x onerror=\"window.__pwned = 1\"> checked in"));
    // The queue file is read once, without waiting: the success message must not appear before the
    // entry is stored.
    ASSERT_EQ(stored_queue().size(), 1u);
    EXPECT_EQ(stored_queue()[0]["member_id"], hostile_id);
    EXPECT_EQ(stored_queue()[0]["event"]["event_name"], "<script>window.__pwned = 3</script>Night");
    // The person's name reaches the page by a second route here, from the stored entry's label and
    // not from the snapshot, so it needs its own check.
    auto waiting = eval(page(), "return document.querySelector('#waiting .name').textContent");
    EXPECT_EQ(waiting, "<img src=x onerror=\"window.__pwned = 1\"> O'Brien \"Bob\" & co");

    // Hover and load everything there is; nothing of theirs may run or exist.
    auto ran = eval(page(), R"JS(
        for (const e of document.querySelectorAll("*")) e.dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));
        await new Promise((r) => window.__test_clock.realSetTimeout(r, 300));
        return { pwned: window.__pwned === undefined ? null : window.__pwned,
                 injected: document.querySelectorAll("main img, main script, main b, main i").length };
    )JS");
    // The script waited on the real timer because the page's own clock stands still, and an
    // image's error handler runs some time after the image is inserted. A null `pwned` says that
    // no handler ran, and the count of 0 that no element was made from the texts.
    EXPECT_EQ(ran, json({{"pwned", nullptr}, {"injected", 0}}));
}

// ---- services, check-in, visitors and the queue ---------------------------

json service_snapshot() {
    // Made for the service rules: e1 and e2 share a date, but just e1 has a time and a branch, and
    // e3 falls on another day. Other tests rely on the order too, with John as row 0, Ruth as row
    // 1 and e1 as the first event of the test's Wednesday.
    return {{"people", json::array({person("p-john", "John", "Smith", "M-1001"),
                                    person("p-ruth", "Ruth", "Berg", nullptr, "1234")})},
            {"events", json::array({{{"id", "e1"},
                                     {"name", "First service"},
                                     {"date", wednesday_date},
                                     {"time", "09:00"},
                                     {"branch_id", "br-1"}},
                                    {{"id", "e2"}, {"name", "Second service"}, {"date", wednesday_date}},
                                    {{"id", "e3"}, {"name", "Youth night"}, {"date", "2026-12-18"}}})},
            {"event_types", json::array({"Sunday Service", "Midweek Service", "Youth Night"})},
            {"branches", json::array()},
            {"generated_at", "2026-12-15T18:00:00Z"}};
}

// One long session whose steps build on each other: the service chosen for Ruth is still chosen
// when the visitor is saved, and the stored entries are checked at the end against that sequence.
TEST_F(offline_page_test, check_ins_and_visitors_reach_the_queue_under_the_service_key) {
    start_host();
    save_snapshot(service_snapshot());
    open_offline_page();
    ASSERT_TRUE(wait_until_ready()) << page()->url();

    // Kept as a string because it is run again after the service changes. A list with nothing
    // selected gives a null type. The date field is locked while a listed event is chosen, since
    // the event brings its own date.
    const std::string read_fields = R"JS(
        const e = document.getElementById("event"), t = document.getElementById("etype"), d = document.getElementById("edate");
        return { events: [...e.options].map((o) => o.text), event: e.value, type: t.selectedIndex < 0 ? null : t.value,
                 date: d.value, date_enabled: !d.disabled };
    )JS";
    // Today's first listed event is chosen; on a Wednesday the midweek type.
    EXPECT_EQ(eval(page(), read_fields),
              json({{"events",
                     {"A service (choose the type and date)", "First service · 2026-12-16 09:00",
                      "Second service · 2026-12-16", "Youth night · 2026-12-18"}},
                    {"event", "e1"},
                    {"type", "Midweek Service"},
                    {"date", wednesday_date},
                    {"date_enabled", false}}));
    // rfind with position 0 matches at the start alone, so this checks the beginning of the
    // sentence and leaves the date after it open.
    EXPECT_EQ(eval(page(), "return document.getElementById('foot').textContent")
                  .get<std::string>()
                  .rfind("Offline check-in works on this computer until ", 0),
              0u);

    // Gives the action of the first shown row with this name, or null when the row isn't listed.
    // It reads the list as currently filtered, so the search field has to be empty or match the
    // name.
    const auto action_of = [&](const std::string& name) {
        const auto list = people_list();
        for (const auto& row : list["rows"])
            if (row["name"] == name) return row["action"];
        return json(nullptr);
    };
    // Setting a field's value from script fires no event, so the change event is sent by hand.
    // Without it the page would keep working with the service chosen before. Dumping through json
    // turns the value into a quoted script string.
    const auto choose = [&](const std::string& select, const std::string& value) {
        eval(page(), "const s = document.getElementById(" + json(select).dump() + "); s.value = " + json(value).dump() +
                         "; s.dispatchEvent(new Event('change')); return true");
    };

    click_check_in("p-john");
    ASSERT_TRUE(wait_for_toast("John checked in"));
    EXPECT_EQ(action_of("John Smith"), "✓ Checked in");
    EXPECT_EQ(action_of("Ruth Berg"), "button");
    // Another listed event on the same date and type is the same service.
    choose("event", "e2");
    EXPECT_EQ(action_of("John Smith"), "✓ Checked in");
    // Another type on that date is not.
    choose("etype", "Youth Night");
    EXPECT_EQ(action_of("John Smith"), "button");
    // The mark returns with the type, so it is worked out from the chosen service and what was
    // checked in, not stored on the row.
    choose("etype", "Midweek Service");
    EXPECT_EQ(action_of("John Smith"), "✓ Checked in");

    // A service by type and date; Return on the one match checks Ruth in.
    choose("event", "_type");
    eval(page(),
         "const d = document.getElementById('edate'); d.value = '2026-12-20';"
         "d.dispatchEvent(new Event('change')); return true");
    EXPECT_EQ(eval(page(), read_fields)["date_enabled"], true);
    EXPECT_EQ(action_of("John Smith"), "button");
    // Return needs a single match to act on, and 1234 fits nobody but Ruth.
    search_for("1234");
    eval(page(),
         "document.getElementById('search').dispatchEvent("
         "new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })); return true");
    ASSERT_TRUE(wait_for_toast("Ruth checked in"));
    EXPECT_EQ(people_list()["rows"][0]["action"], "✓ Checked in");

    // A visitor whose names are only spaces is refused, and nothing is queued.
    fill_visitor({{"first_name", "   "}, {"last_name", "  "}});
    eval(page(), "document.getElementById('visitorForm').requestSubmit(); return true");
    EXPECT_TRUE(wait_for_toast("Add a first and last name."));
    // The two calls are John's and Ruth's. A third would mean that the page had sent the blank
    // visitor and left the refusal to the command.
    EXPECT_EQ(adds(), 2);

    // The spaces around "Grace" and the notes are there to be trimmed, as the stored entry shows
    // further down. Check-in is off so that both a false value in the entry and the box's return
    // to its default can be seen.
    fill_visitor({{"first_name", " Grace "},
                  {"last_name", "Mensah"},
                  {"phone", "555 0101"},
                  {"email", "grace@example.org"},
                  {"gender", "Female"},
                  {"notes", " Invited by Ruth "},
                  {"check_in", false}});
    // requestSubmit goes through the form's submit event as a click on the button does, whereas
    // submit() would bypass the page's handler.
    eval(page(), "document.getElementById('visitorForm').requestSubmit(); return true");
    ASSERT_TRUE(wait_for_toast("Grace saved"));
    EXPECT_EQ(visitor_form(), json({{"first_name", ""},
                                    {"last_name", ""},
                                    {"phone", ""},
                                    {"email", ""},
                                    {"gender", ""},
                                    {"notes", ""},
                                    {"check_in", true},
                                    {"save_enabled", true}}));
    EXPECT_EQ(eval(page(), "return document.activeElement.id"), "first_name");

    // The entries as the program stored them.
    auto queue = stored_queue();
    ASSERT_EQ(queue.size(), 3u) << queue.dump(1);
    for (const auto& entry : queue) {
        // regex_match must cover the whole string, so an id is exactly 32 lower-case hex digits,
        // with nothing before or after.
        EXPECT_TRUE(std::regex_match(entry["id"].get<std::string>(), std::regex("[0-9a-f]{32}"))) << entry["id"];
        EXPECT_EQ(entry["pass"], usable_pass());
    }
    EXPECT_NE(queue[0]["id"], queue[1]["id"]);
    EXPECT_EQ(queue[0]["type"], "checkin");
    EXPECT_EQ(queue[0]["member_id"], "p-john");
    EXPECT_EQ(queue[0]["label"], "John Smith");
    // The entry keeps the event that was chosen at the click, e1 with its branch, although e2 was
    // selected afterwards and counts as the same service for the mark.
    EXPECT_EQ(queue[0]["event"], json({{"event_id", "e1"},
                                       {"event_name", "First service"},
                                       {"event_type", "Midweek Service"},
                                       {"event_date", wednesday_date},
                                       {"branch_id", "br-1"}}));
    EXPECT_EQ(queue[0]["visitor"], nullptr);
    EXPECT_EQ(queue[1]["member_id"], "p-ruth");
    // With no listed event there are just the type and the date: event_id, event_name and
    // branch_id are left out, not stored as null. The type stayed at midweek although 20 December
    // is a Sunday, so changing the date does not change the type.
    EXPECT_EQ(queue[1]["event"], json({{"event_type", "Midweek Service"}, {"event_date", "2026-12-20"}}));
    EXPECT_EQ(queue[2]["type"], "visitor");
    EXPECT_EQ(queue[2]["member_id"], nullptr);
    EXPECT_EQ(queue[2]["check_in"], false);
    EXPECT_EQ(queue[2]["label"], "Grace Mensah (visitor)");
    EXPECT_EQ(queue[2]["visitor"], json({{"first_name", "Grace"},
                                         {"last_name", "Mensah"},
                                         {"phone", "555 0101"},
                                         {"email", "grace@example.org"},
                                         {"gender", "Female"},
                                         {"notes", "Invited by Ruth"}}));
    // A visitor is stored under the service selected when the form is sent, here still the one
    // chosen for Ruth.
    EXPECT_EQ(queue[2]["event"], queue[1]["event"]);

    // The waiting list, newest first.
    auto waiting = eval(page(), R"JS(
        document.querySelector("[data-tab=waiting]").click();
        return { count: document.getElementById("waitCount").textContent,
                 shown: !document.getElementById("tab-waiting").classList.contains("hidden"),
                 rows: [...document.querySelectorAll("#waiting .person")].map((r) =>
                   [r.querySelector(".avatar").textContent, r.querySelector(".name").textContent,
                    r.querySelector(".meta").textContent.split(" · ")[0]]) };
    )JS");
    // The meta line starts with the event's name if there is one, else the type, hence "First
    // service" for John alone. The script keeps the part before the first dot separator.
    EXPECT_EQ(waiting, json({{"count", "3"},
                             {"shown", true},
                             {"rows",
                              {{"V", "Grace Mensah (visitor)", "Midweek Service"},
                               {"✓", "Ruth Berg", "Midweek Service"},
                               {"✓", "John Smith", "First service"}}}}));

    // The hosted web app lists the same entries.
    open(page(), https_page("app.halvane.test"));
    // The window has left the offline page by now, so checks on that page must come before this
    // step.
    auto listed = invoke(page(), "offline_queue");
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(*listed, queue);
}

// Name tags after a check-in or a visitor. The page's print() is watched,
// with what the labels hold as it is called; the print itself is the
// program's (the printing tests).
TEST_F(offline_page_test, a_check_in_offers_a_name_tag_and_a_tag_with_a_pick_up_receipt_in_one_print) {
    start_host();
    save_snapshot(service_snapshot());
    open_offline_page();
    ASSERT_TRUE(wait_until_ready()) << page()->url();
    eval(page(), R"JS(
        window.__prints = [];
        window.print = () => window.__prints.push([...document.querySelectorAll("#labels .label")].map(
            (label) => [...label.children].map((line) => [line.className, line.textContent])));
        return true)JS");
    // Gives null while the print offer is hidden, else its sentence and the texts of its buttons
    // in order.
    const auto offer = [&](const std::string& place) {
        return eval(page(), "const s = document.getElementById(" + json(place).dump() + ");"
                            "return s.classList.contains('hidden') ? null : "
                            "[s.querySelector('.what').textContent, "
                            " [...s.querySelectorAll('button')].map((b) => b.textContent)]");
    };
    // Clicks a print button by its data-print value inside one offer, since the check-in and
    // visitor offers both have a "tag" button.
    const auto press = [&](const std::string& place, const std::string& which) {
        eval(page(), "document.querySelector('#" + place + " [data-print=\"" + which + "\"]').click(); return true");
    };

    EXPECT_EQ(offer("checkinPrint"), nullptr);
    click_check_in("p-john");
    ASSERT_TRUE(wait_for_toast("John checked in"));
    ASSERT_TRUE(wait_for_stored(1));
    // Taken before the first print, so that the comparison after the prints covers all three.
    const json stored = stored_queue();
    EXPECT_EQ(offer("checkinPrint"), json({"John Smith checked in", {"Print name tag", "Print tag and receipt"}}));

    press("checkinPrint", "tag");
    press("checkinPrint", "receipt");
    press("checkinPrint", "receipt");
    // window.print was replaced by a recorder after the page had loaded, and a reload would undo
    // that. The nesting is print, then label, then line, and a line is its class name followed by
    // its text.
    const json prints = eval(page(), "return window.__prints");
    ASSERT_EQ(prints.size(), 3u) << "one print for each press";
    // json::array is spelled out because a braced list of two-item lists that each begin with a
    // string would become an object, so these lines would turn into keys and values. A tag printed
    // alone has no pick-up line.
    EXPECT_EQ(prints[0], json::array({json::array({json::array({"big", "John Smith"}),
                                                   json::array({"small", "First service"}),
                                                   json::array({"small", wednesday_date})})}));
    std::vector<std::string> codes;
    for (int i = 1; i <= 2; ++i) {
        const json& labels = prints[i];
        ASSERT_EQ(labels.size(), 2u) << "a tag and a receipt, in one print";
        // Fourth line of the first label, second item: the code's text on the tag. It is read from
        // there and then expected on both labels, which proves that tag and receipt carry the same
        // one.
        const std::string code = labels[0][3][1];
        EXPECT_EQ(labels[0], json::array({json::array({"big", "John Smith"}), json::array({"small", "First service"}),
                                          json::array({"small", wednesday_date}), json::array({"pick-up", code})}));
        EXPECT_EQ(labels[1], json::array({json::array({"small", "Pick-up receipt"}), json::array({"pick-up", code}),
                                          json::array({"small", "John Smith"}),
                                          json::array({"small", std::string("First service · ") + wednesday_date})}));
        ASSERT_EQ(code.size(), 4u);
        // The permitted letters and digits leave out I, L, O, 0 and 1, which are easily confused
        // on a printed label. That leaves 31 characters and 31^4 = 923,521 possible codes.
        EXPECT_EQ(code.find_first_not_of("ABCDEFGHJKMNPQRSTUVWXYZ23456789"), std::string::npos) << code;
        codes.push_back(code);
    }
    EXPECT_NE(codes[0], codes[1]) << "a fresh code for each print";
    // codes[1] belongs to the last press, so the code on the page follows the newest print and
    // replaces the one before.
    EXPECT_EQ(eval(page(), "return document.querySelector('#checkinPrint .code').textContent"),
              "Pick-up code " + codes[1]);
    // Printing changes nothing that is kept: the entry is as it was, and the
    // code is nowhere in it.
    EXPECT_EQ(stored_queue(), stored);
    // `stored` was just found equal to the file, so searching its text searches what is kept on
    // disk.
    EXPECT_EQ(stored.dump().find(codes[1]), std::string::npos);

    // A new visitor: a name tag only.
    fill_visitor({{"first_name", "Grace"}, {"last_name", "Mensah"}});
    eval(page(), "document.getElementById('visitorForm').requestSubmit(); return true");
    ASSERT_TRUE(wait_for_toast("Grace saved"));
    EXPECT_EQ(offer("visitorPrint"), json({"Grace Mensah saved", {"Print name tag"}}));
    press("visitorPrint", "tag");
    // The visitor's print is the last one recorded, and it holds a single label.
    EXPECT_EQ(eval(page(), "return window.__prints.at(-1).length"), 1);
    EXPECT_EQ(eval(page(), "return window.__prints.at(-1)[0][0]"), json({"big", "Grace Mensah"}));
}

TEST_F(offline_page_test, an_empty_snapshot_and_a_sunday_with_only_the_midweek_type) {
    start_host();
    // A null snapshot stands for a pass saved without one. The page must still open and fall back
    // to its own defaults instead of showing the unavailable card.
    save_snapshot(nullptr);
    open_offline_page();
    ASSERT_TRUE(wait_until_ready()) << page()->url();
    const std::string read = R"JS(
        const t = document.getElementById("etype");
        return { events: [...document.getElementById("event").options].map((o) => o.text),
                 types: [...t.options].map((o) => o.text), type: t.selectedIndex < 0 ? null : t.value,
                 date: document.getElementById("edate").value,
                 people: document.getElementById("people").textContent,
                 waiting: document.getElementById("waiting").textContent,
                 foot: document.getElementById("foot").textContent };
    )JS";
    auto shown = eval(page(), read);
    EXPECT_EQ(shown["events"], json::array({"A service (choose the type and date)"}));
    // With no types in the snapshot the page offers one of its own, and chooses it even though the
    // clock says Wednesday.
    EXPECT_EQ(shown["types"], json::array({"Sunday Service"}));
    EXPECT_EQ(shown["type"], "Sunday Service");
    EXPECT_EQ(shown["date"], wednesday_date);
    EXPECT_EQ(shown["people"], "No people saved on this computer yet.");
    EXPECT_EQ(shown["waiting"], "Nothing waiting. Everything has been sent.");
    // No snapshot time: the sentence ends after the expiry.
    const std::string foot = shown["foot"];
    EXPECT_TRUE(foot.starts_with("Offline check-in works on this computer until ")) << foot;
    EXPECT_TRUE(foot.find("January 1") != std::string::npos && foot.ends_with(".") &&
                foot.find("updated") == std::string::npos)
        << foot;

    // A Sunday whose snapshot knows only the midweek type: no type is
    // chosen, and entries carry the Sunday type.
    save_snapshot({{"people", {person("p-ann", "Ann", "Lee")}},
                   {"event_types", {"Midweek Service"}},
                   {"generated_at", "2026-12-19T18:00:00Z"}});
    // The start time is handed to the next load before the reload, because the page picks its date
    // and service as it loads.
    eval(page(), "window.__test_clock.startNextLoadAt('2026-12-20T09:30:00'); location.reload(); return true");
    ASSERT_TRUE(
        wait_for([&] { return eval(page(), "return document.getElementById('edate').value") == "2026-12-20"; }));
    // The wait for the new date has to come first: the old page is still ready until the reload
    // takes effect, so waiting for readiness alone could succeed too early.
    ASSERT_TRUE(wait_until_ready());
    shown = eval(page(), read);
    EXPECT_EQ(shown["types"], json::array({"Midweek Service"}));
    EXPECT_EQ(shown["type"], nullptr);
    EXPECT_NE(shown["foot"].get<std::string>().find(". People and events last updated "), std::string::npos)
        << shown["foot"];
    click_check_in("p-ann");
    ASSERT_TRUE(wait_for_toast("Ann checked in"));
    ASSERT_EQ(stored_queue().size(), 1u);
    // The list has no type selected, yet the entry needs one and gets the Sunday type from the
    // date. The row is marked as well, so the mark uses the same fallback as the entry.
    EXPECT_EQ(stored_queue()[0]["event"], json({{"event_type", "Sunday Service"}, {"event_date", "2026-12-20"}}));
    EXPECT_EQ(people_list()["rows"][0]["action"], "✓ Checked in");
}

// ---- failures ---------------------------------------------------------------

TEST_F(offline_page_test, a_refused_add_shows_its_text_marks_nobody_and_keeps_the_form) {
    start_host();
    save_snapshot(service_snapshot());
    // A full queue: 5000 entries waiting.
    json full = json::array();
    // The entries have distinct ids, so none can be taken for a repeat of another. The file is
    // complete before the page opens: the temporary stream on the next line closes at the end of
    // its statement.
    for (int i = 0; i < 5000; ++i) full.push_back(checkin_entry("old-" + std::to_string(i)));
    std::ofstream(offline_dir() / "queue.json") << full.dump();
    open_offline_page();
    ASSERT_TRUE(wait_until_ready()) << page()->url();
    EXPECT_EQ(eval(page(), "return document.getElementById('waitCount').textContent"), "5000");

    const std::string full_text = "Too many entries are waiting. Connect to the internet to send them.";
    const std::string run_out_text =
        "Offline check-in has run out. Connect to the internet and open Halvane to renew it.";
    const json visitor = {{"first_name", "Grace"},    {"last_name", "Mensah"}, {"phone", "555"},
                          {"email", "g@example.org"}, {"gender", "Female"},    {"notes", "Hello"},
                          {"check_in", false}};

    // Full queue first, run-out pass second. The second round empties the queue before it swaps
    // the pass, so its refusal can come from the pass alone.
    for (const auto& [name, text] : {std::pair{"full queue", full_text}, std::pair{"run out", run_out_text}}) {
        SCOPED_TRACE(name);
        if (text == run_out_text) {
            // The queue has room again, but the pass runs out while the page is open.
            std::ofstream(offline_dir() / "queue.json") << "[]";
            ASSERT_TRUE(offline::offline_save_pass(app_data_dir(), run_out_pass(), service_snapshot()));
        }
        // The first round ends on the visitor tab, so the second has to go back. The empty search
        // then puts John in row 0 for the check below.
        eval(page(), "document.querySelector('[data-tab=checkin]').click(); return true");
        search_for("");
        click_check_in("p-john");
        ASSERT_TRUE(wait_for_toast(text));
        auto john = people_list()["rows"][0];
        EXPECT_EQ(john["action"], "button") << john.dump();

        // The strip goes first, so that the visitor's failure shows anew.
        advance_clock(3000);
        // 3000 ms is past the strip's 2600. Both refusals in a round have the same text, so a
        // strip still showing would satisfy the second wait before the visitor had been sent.
        ASSERT_EQ(toast(), nullptr);
        fill_visitor(visitor);
        const auto before = adds();
        eval(page(), "document.getElementById('visitorForm').requestSubmit(); return true");
        // Waits for the call and for the save button to be enabled again. The call alone would let
        // the form be read while the answer is still on its way.
        ASSERT_TRUE(wait_for([&] { return adds() == before + 1 && visitor_form()["save_enabled"] == true; }));
        EXPECT_TRUE(wait_for_toast(text));
        // visitor_form also reports the state of the save button, which is not among the fields
        // typed in, so it is added before comparing.
        auto kept = visitor;
        kept["save_enabled"] = true;
        EXPECT_EQ(visitor_form(), kept);
    }
    // The second round wrote an empty list, so this shows that neither of its two refused adds
    // left anything in the file.
    EXPECT_EQ(stored_queue(), json::array());
}

// The three ways a check-in or a visitor could be lost or queued twice.
TEST_F(offline_page_test, nothing_stored_is_reported_failed_or_queued_twice) {
    start_host();
    save_snapshot(service_snapshot());
    open_offline_page();
    ASSERT_TRUE(wait_until_ready()) << page()->url();

    // A double submission queues the visitor once.
    fill_visitor({{"first_name", "Grace"}, {"last_name", "Mensah"}});
    // The three submissions run in one script, so no answer can arrive between them. The single
    // add counted below shows that the page itself holds the repeats back and doesn't leave them
    // to the queue.
    eval(page(),
         "const f = document.getElementById('visitorForm'); f.requestSubmit(); f.requestSubmit();"
         "document.getElementById('saveVisitor').click(); return true");
    ASSERT_TRUE(wait_for_toast("Grace saved"));
    EXPECT_EQ(stored_queue().size(), 1u);
    EXPECT_EQ(adds(), 1);

    // The add is stored but the queue read that follows fails: the check-in
    // is reported done and marked, and the failed read is shown on its own.
    eval(page(), "__test_bridge.fail('offline_queue', 'The command did not answer.'); return true");
    eval(page(), "document.querySelector('[data-tab=checkin]').click(); return true");
    click_check_in("p-john");
    ASSERT_TRUE(wait_for_toast("John checked in"));
    ASSERT_EQ(stored_queue().size(), 2u);
    // The mark comes from the add's own success. If it waited for the queue to be read again, John
    // would look unchecked here and be checked in twice.
    EXPECT_EQ(people_list()["rows"][0]["action"], "✓ Checked in");
    auto problem = eval(page(),
                        "const p = document.getElementById('queueProblem');"
                        "return p.classList.contains('hidden') ? null : p.textContent");
    EXPECT_EQ(problem, "The list of entries waiting to be sent could not be read: The command did not answer.");
    // The file holds two entries, but the failed read leaves the earlier count in place, which is
    // why the problem line has to be shown.
    EXPECT_EQ(eval(page(), "return document.getElementById('waitCount').textContent"), "1");

    // The add's own answer is lost: stored or not, the page cannot tell. A
    // retry sends the same entry, which the queue takes once.
    eval(page(), "__test_bridge.fail('offline_add', 'The command did not answer.'); return true");
    click_check_in("p-ruth");
    ASSERT_TRUE(wait_for_toast("The command did not answer."));
    // The entry is in the file although the page saw a failure: the driver loses the answer, not
    // the command. The row still offers its button, which makes the retry possible.
    ASSERT_EQ(stored_queue().size(), 3u);
    EXPECT_EQ(people_list()["rows"][1]["action"], "button");
    click_check_in("p-ruth");
    ASSERT_TRUE(wait_for_toast("Ruth checked in"));
    // Still three after the retry, so the second send was recognised as the same entry. A new id
    // for the retry would have made four.
    EXPECT_EQ(stored_queue().size(), 3u) << stored_queue().dump(1);
    EXPECT_EQ(people_list()["rows"][1]["action"], "✓ Checked in");
    // That read succeeded: it shows all three, and the problem line is gone.
    EXPECT_EQ(eval(page(),
                   "return [document.getElementById('waitCount').textContent,"
                   "document.getElementById('queueProblem').classList.contains('hidden')]"),
              json::array({"3", true}));

    // The same for a visitor: a lost answer, the same form sent again.
    eval(page(), "__test_bridge.fail('offline_add', 'The command did not answer.'); return true");
    fill_visitor({{"first_name", "Samuel"}, {"last_name", "Okafor"}});
    eval(page(), "document.getElementById('visitorForm').requestSubmit(); return true");
    ASSERT_TRUE(wait_for_toast("The command did not answer."));
    // The button must be enabled before the form is sent again, else the second submission would
    // be held back like the double one at the start of this test.
    ASSERT_TRUE(wait_for([&] { return visitor_form()["save_enabled"] == true; }));
    eval(page(), "document.getElementById('visitorForm').requestSubmit(); return true");
    ASSERT_TRUE(wait_for_toast("Samuel saved"));
    auto queue = stored_queue();
    EXPECT_EQ(queue.size(), 4u) << queue.dump(1);
    // Counted by label as well as by total, so that a lost entry and a doubled visitor cannot
    // cancel each other out.
    EXPECT_EQ(std::count_if(queue.begin(), queue.end(),
                            [](const json& e) { return e["label"] == "Samuel Okafor (visitor)"; }),
              1);
}

// ---- the unavailable card ---------------------------------------------------

TEST_F(offline_page_test, the_unavailable_card_counts_the_kept_entries_and_try_again_starts_over) {
    start_host();
    // No pass has been saved, so the folder may not be there, and an ofstream doesn't create
    // folders: the queue would silently not be written and the card would have no entry to count.
    std::filesystem::create_directories(offline_dir());
    std::ofstream(offline_dir() / "queue.json") << json::array({checkin_entry("a")}).dump();
    open_offline_page();
    const std::string no_pass = "Offline check-in is set up when Halvane is opened online on this computer.";
    ASSERT_TRUE(wait_for_blocked_text(no_pass + " 1 saved entry is kept and will be sent when you are back online."))
        << blocked_text();
    EXPECT_EQ(eval(page(), "return document.getElementById('app').classList.contains('hidden')"), true);

    // The file changes while the card is shown, so the new count proves that Try again reads the
    // queue afresh. Going from one to two also covers both wordings, "entry is" and "entries are".
    std::ofstream(offline_dir() / "queue.json") << json::array({checkin_entry("a"), checkin_entry("b")}).dump();
    eval(page(), "document.getElementById('retryBlocked').click(); return true");
    ASSERT_TRUE(wait_for_blocked_text(no_pass + " 2 saved entries are kept and will be sent when you are back online."))
        << blocked_text();

    // With a pass saved, the next try opens the working area.
    save_snapshot(service_snapshot());
    eval(page(), "document.getElementById('retryBlocked').click(); return true");
    ASSERT_TRUE(wait_until_ready());
    EXPECT_EQ(blocked_text(), nullptr);
    // The two entries written without a pass are still there once a pass is saved.
    EXPECT_EQ(eval(page(), "return document.getElementById('waitCount').textContent"), "2");
}

// ---- the connection watch, the message strip and the way back ---------------

TEST_F(offline_page_test, the_banner_follows_the_probe_and_leads_back_without_a_history_entry) {
    // Set before the page opens, because the first probe goes out as it loads and must fail for
    // the offline state checked below.
    set_service_reachable(false);
    start_host();
    save_snapshot(service_snapshot());
    open_offline_page();
    ASSERT_TRUE(wait_until_ready()) << page()->url();

    // Reads badge, indicator and banner in one script, so the three belong to the same moment. The
    // banner is null while hidden.
    const std::string read = R"JS(
        return { badge: document.getElementById("netText").textContent,
                 on: document.getElementById("net").classList.contains("on"),
                 banner: document.getElementById("online").classList.contains("show")
                           ? document.getElementById("onlineText").textContent : null };
    )JS";
    const json offline_state = {{"badge", "No internet"}, {"on", false}, {"banner", nullptr}};
    const auto online_state = [](const std::string& banner) {
        return json{{"badge", "Online"}, {"on", true}, {"banner", banner}};
    };
    const auto probes = [&] {
        std::size_t n = 0;
        for (const auto& r : m_stand_in->requests())
            if (r["host"] == "app.halvane.test" && r["path"].get<std::string>().starts_with("/favicon.ico?offline="))
                ++n;
        return n;
    };
    // The probe at load failed.
    EXPECT_EQ(eval(page(), read), offline_state);

    // One entry, then the network comes back: the next probe, at most 15 s
    // later, finds it.
    click_check_in("p-john");
    ASSERT_TRUE(wait_for_toast("John checked in"));
    // The message strip goes 2600 ms after the latest message.
    advance_clock(2599);
    EXPECT_EQ(toast(), "John checked in");
    advance_clock(1);
    EXPECT_EQ(toast(), nullptr);

    set_service_reachable(true);
    advance_clock(15000);
    // The clock starts the probe, but its answer comes over a real connection, so the banner has
    // to be waited for.
    ASSERT_TRUE(wait_for([&] {
        return eval(page(), read) == online_state("You're back online. Go back to Halvane to send 1 entry.");
    })) << eval(page(), read).dump();

    // Two more: the count follows the queue.
    click_check_in("p-ruth");
    ASSERT_TRUE(wait_for_toast("Ruth checked in"));
    fill_visitor({{"first_name", "Grace"}, {"last_name", "Mensah"}});
    eval(page(), "document.getElementById('visitorForm').requestSubmit(); return true");
    ASSERT_TRUE(wait_for_toast("Grace saved"));
    EXPECT_EQ(eval(page(), read), online_state("You're back online. Go back to Halvane to send 3 entries."));

    // The web view says the network went away: offline at once.
    eval(page(), "window.dispatchEvent(new Event('offline')); return true");
    // Read without a wait or a clock step: the offline event must change the state directly, not
    // through a failed probe.
    EXPECT_EQ(eval(page(), read), offline_state);
    // It says the network is back: a probe at once.
    const auto before = probes();
    eval(page(), "window.dispatchEvent(new Event('online')); return true");
    ASSERT_TRUE(wait_for([&] { return eval(page(), read)["on"] == true; }));
    // Exactly one more: the event starts one probe, and the clock has not moved, so the timed
    // watch adds none.
    EXPECT_EQ(probes(), before + 1);

    // A probe that gets no answer is given up after 6000 ms.
    m_stand_in->set_delay(60'000);
    eval(page(), "window.dispatchEvent(new Event('online')); return true");
    ASSERT_TRUE(wait_for([&] { return probes() == before + 2; }));
    advance_clock(5999);
    EXPECT_EQ(eval(page(), read)["on"], true);
    advance_clock(1);
    // Giving up a request finishes a little after the timer fires, hence a wait here, while the
    // check at 5999 ms reads at once.
    ASSERT_TRUE(wait_for([&] { return eval(page(), read) == offline_state; })) << eval(page(), read).dump();

    // Back online, and back to Halvane: the offline page leaves no entry behind.
    m_stand_in->set_delay(0);
    eval(page(), "window.dispatchEvent(new Event('online')); return true");
    ASSERT_TRUE(wait_for([&] { return eval(page(), read)["on"] == true; }));
    const std::string attendance = "https://app.halvane.test/admin/attendance?app=desktop";
    eval(page(), "document.getElementById('goOnline').click(); return true");
    ASSERT_TRUE(wait_for_url(page(), [&](const std::string& u) { return u == attendance; }));
    ASSERT_TRUE(wait_for_load("main"));
    // A length of 1 means that the offline page was replaced in the history, not followed by a new
    // entry.
    EXPECT_EQ(eval(page(), "return history.length"), 1);
    eval(page(), "history.back(); return true");
    // The wait is expected to run out: it would end early, and fail the test, if history.back()
    // led to another address within 1500 ms.
    EXPECT_FALSE(wait_for_url(
        page(), [&](const std::string& u) { return u != attendance; }, 1500ms))
        << page()->url();
}

}  // namespace
}  // namespace halvane::testing
