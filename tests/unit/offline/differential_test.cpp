// The quick paths of the offline files against the plain one: for stored
// files of every kind, adding an entry must leave exactly the bytes that
// parsing the whole queue, appending and writing it with nlohmann::json's own
// dump() gives, and the status must count and copy exactly what the full
// parse finds, including which files count as absent.
#include <sys/stat.h>

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "offline/canonical_json.hpp"
#include "offline/commands.hpp"
#include "offline/json_file.hpp"
#include "offline/queue.hpp"
#include "offline/timestamp.hpp"
#include "offline_test_support.hpp"

namespace halvane::offline::testing {
namespace {

struct stored_file {
    const char* name;
    std::string bytes;  // empty: no file at all
    // Whether the bytes are in the program's own form, so that an add may
    // write the new entry in without parsing them.
    bool canonical;
};

// GoogleTest finds this operator by argument lookup and uses it to print the parameter of a
// failing case; without it the struct would be shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const stored_file& c) { return out << c.name; }

// The depth counts the brackets added here, and the callers add one container around them: "[" +
// nested(511, "1") + "]" is 512 levels deep and expected to pass as canonical, while nested(512,
// "") in the same wrapping makes 513 and is not.
std::string nested(std::size_t depth, std::string_view inner) {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// A file is canonical here when parsing and dumping it would give back the same bytes. Objects in
// nlohmann::json are sorted maps with one value per key, so {"type":"checkin","id":"h0"} would
// come back with id first and a repeated key would shrink to one; both are marked false. The
// integers run from -9223372036854775808 to 18446744073709551615, the ends of the signed and
// unsigned 64-bit ranges. The case with a NUL gives its length of 3, because a string built from a
// plain literal would stop before that byte.
const std::vector<stored_file> queue_files = {
    {"no_file", "", false},
    {"empty_array", "[]", true},
    {"one_entry_as_written",
     R"([{"check_in":true,"created_at":"2030-01-01T00:00:00Z","event":null,"id":"e1","label":null,"member_id":"p_1","pass":null,"type":"checkin","visitor":null}])",
     true},
    {"escaped_text", R"([{"id":"q\"b\\s\n\t\b\f\r\u0001\u001f"},{"id":"e2"}])", true},
    {"escape_in_upper_case_hex", R"([{"id":"\u001F"}])", false},
    {"needless_escapes", R"([{"id":"\u00e9\/"}])", false},
    {"non_ascii_text", "[{\"id\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\",\"label\":\"Bj\xC3\xB6rk\"}]", true},
    {"surrogate_pair_escape", R"([{"id":"\ud83d\ude00"}])", false},
    {"lone_high_surrogate", R"([{"id":"\ud800"}])", false},
    {"lone_low_surrogate", R"([{"id":"\udc00x"}])", false},
    {"invalid_utf8_in_the_middle", "[{\"id\":\"a\"},{\"id\":\"b\xFF\"},{\"id\":\"c\"}]", false},
    {"overlong_utf8", "[{\"id\":\"\xC0\xAF\"}]", false},
    {"integers_at_the_limits", "[18446744073709551615,-9223372036854775808,0,-1,{\"id\":7}]", true},
    {"integers_beyond_64_bits", "[18446744073709551616,-9223372036854775809,123456789012345678901234567890]", false},
    {"minus_zero_and_leading_zero", "[-0]", false},
    {"floats", "[1.5,1e300,-0.0,5e-324,100.0]", false},
    {"float_out_of_range", "[1e400]", false},
    {"nested_objects", R"([{"a":{"b":{"c":[{"d":[]}]}},"id":"n1"},{"id":{"id":"x"}}])", true},
    {"nested_to_the_limit", "[" + nested(511, "1") + "]", true},
    {"nested_beyond_the_limit", "[" + nested(512, "") + "]", false},
    {"duplicate_keys", R"([{"id":"x","id":"y"}])", false},
    {"keys_out_of_order", R"([{"type":"checkin","id":"h0"}])", false},
    {"key_with_escape", R"([{"a\nb":1,"id":"k"}])", false},
    {"written_by_hand", "[\n  { \"type\": \"checkin\", \"id\": \"h1\" },\n  {\"id\":\"h2\",\"type\":\"visitor\"}\n]\n",
     false},
    {"trailing_data", "[] x", false},
    {"trailing_newline", "[]\n", false},
    {"nul_byte", std::string("[]\0", 3), false},
    {"byte_order_mark", "\xEF\xBB\xBF[]", false},
    {"object_not_array", R"({"id":"x"})", false},
    {"string_not_array", R"("[]")", false},
    {"truncated_array", "[1,", false},
    {"control_character_in_string", "[\"a\x01\"]", false},
};

// The plain way: the strict full reader, nlohmann::json's own writer.
json::array_t plain_queue(const std::optional<std::string>& bytes) {
    // No file, text the reader refuses and a document that is not an array all end as an empty
    // list, so {"id":"x"} and [1, are expected to behave like a queue that was never written.
    std::optional<json> document = bytes ? parse_json_document(*bytes) : std::nullopt;
    if (!document || !document->is_array()) return {};
    return document->get<json::array_t>();
}

class offline_quick_paths : public offline_fixture, public ::testing::WithParamInterface<stored_file> {
protected:
    // The pass is saved first because an add without one is refused. An empty bytes field leaves
    // queue.json out altogether, which is how the no_file case differs from a file holding [].
    void SetUp() override {
        save_pass();
        if (!GetParam().bytes.empty()) put("queue.json", GetParam().bytes);
    }

    // The stored entry the add must append, made the plain way.
    json plain_stored_entry(const json& entry) {
        // The test entries carry neither check_in nor visitor, so the values set here are the ones
        // the command has to fill in: true and null. The pass is read back from pass.json rather
        // than built again, and both dereferences rely on SetUp having saved it.
        json stored = entry;
        stored["check_in"] = true;
        stored["created_at"] = write_timestamp(m_now);
        stored["pass"] = *parse_json_document(*get("pass.json"));
        stored["visitor"] = nullptr;
        return stored;
    }
};

TEST_P(offline_quick_paths, add_writes_what_the_full_parse_writes) {
    // The old bytes have to be read before the add, which replaces the file.
    const std::optional<std::string> before = get("queue.json");
    json::array_t expected = plain_queue(before);
    // The id holds a two-byte letter and a quotation mark, so the new entry itself checks that
    // non-ASCII text is kept as it is and that the quote is escaped.
    const json entry = make_checkin("new-\xC3\xA9\"");
    expected.push_back(plain_stored_entry(entry));

    const reply added = add(entry);
    ASSERT_TRUE(added.has_value()) << added.error();
    // The expected list already contains the new entry: [] must give 1, and so must a file that
    // cannot be parsed, since its old content counts for nothing.
    EXPECT_EQ(*added, json({{"queued", expected.size()}}));
    // Comparing bytes rather than parsed values catches differences in spacing, key order and
    // escapes. For the case written by hand it also means that the old entries must come out in
    // compact, sorted form.
    EXPECT_EQ(get("queue.json"), json(expected).dump());
}

TEST_P(offline_quick_paths, add_finds_every_duplicate_the_full_parse_finds) {
    const std::optional<std::string> before = get("queue.json");
    const json::array_t stored = plain_queue(before);
    for (const json& element : stored) {
        // Elements such as 7, or an object whose id is itself an object, have no id that an add
        // could match, so they are passed over.
        if (!element.is_object() || !element.contains("id") || !element["id"].is_string()) continue;
        const std::string& id = element["id"].get_ref<const std::string&>();
        // The add refuses such ids before it comes to duplicates, so they could not give the reply
        // expected below.
        if (id.empty() || id.size() > max_id_bytes) continue;
        const reply again = add(make_checkin(id));
        ASSERT_TRUE(again.has_value()) << again.error();
        EXPECT_EQ(*again, json({{"queued", stored.size()}})) << id;
        // A duplicate must leave the file byte for byte as it was, even when it is not in
        // canonical form and a rewrite would have tidied it.
        EXPECT_EQ(get("queue.json"), before) << id;
    }
}

// Covers both ways of counting: canonical files, and files that need the full parse. A damaged or
// missing queue must give the number 0, not an error or an absent field.
TEST_P(offline_quick_paths, status_counts_what_the_full_parse_counts) {
    const reply status = offline_status(context(), app_data());
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ((*status)["queue_count"], plain_queue(get("queue.json")).size());
}

// Checks the proof in both directions. The flag in the table catches a form wrongly taken or
// wrongly refused, and for a proven file the parse and dump must reproduce the bytes, with the
// same count of top-level elements; the case of integers at the limits has five.
TEST_P(offline_quick_paths, only_the_programs_own_form_is_taken_as_it_is) {
    const std::string& bytes = GetParam().bytes;
    const std::optional<canonical_array> proven = prove_canonical_array(bytes);
    EXPECT_EQ(proven.has_value(), GetParam().canonical);
    if (proven) {
        const std::optional<json> document = parse_json_document(bytes);
        ASSERT_TRUE(document.has_value());
        EXPECT_EQ(document->dump(), bytes);
        EXPECT_EQ(proven->elements, document->size());
    }
}

// Files that do not parse pass here without a comparison, because there is no value to write.
// Those that parse but are not canonical still count, since the value is compared with its own
// dump and not with the file.
TEST_P(offline_quick_paths, writer_gives_the_bytes_of_dump) {
    if (const std::optional<json> document = parse_json_document(GetParam().bytes)) {
        EXPECT_EQ(serialise_json(*document), document->dump());
    }
}

// The name becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores and wants no repeats; new table entries must keep to that.
INSTANTIATE_TEST_SUITE_P(files, offline_quick_paths, ::testing::ValuesIn(queue_files),
                         [](const auto& info) { return std::string(info.param.name); });

// The snapshot's generated_at as the status copies it, against the full parse.
struct snapshot_file {
    const char* name;
    std::string bytes;
};

std::ostream& operator<<(std::ostream& out, const snapshot_file& c) { return out << c.name; }

class offline_quick_snapshot_time : public offline_fixture, public ::testing::WithParamInterface<snapshot_file> {};

// The raw snapshot is put in place after save_pass, which hands a snapshot of its own to the
// command and could otherwise overwrite it.
TEST_P(offline_quick_snapshot_time, is_what_the_full_parse_finds) {
    save_pass();
    put("snapshot.json", GetParam().bytes);
    const reply status = offline_status(context(), app_data());
    ASSERT_TRUE(status.has_value());
    const std::optional<json> document = parse_json_document(GetParam().bytes);
    // A snapshot that cannot be parsed leaves the key out of the status. One that parses must have
    // the key, even when the document holds no generated_at, as in the case named missing.
    if (!document) {
        EXPECT_FALSE(status->contains("snapshot_at"));
    } else {
        ASSERT_TRUE(status->contains("snapshot_at"));
        const json& found = (*status)["snapshot_at"];
        const json expected = field_or_null(*document, "generated_at");
        // Equality alone is too weak, because nlohmann::json treats 5 and 5.0 as equal. The type
        // tells integers from floats, and the dump compares the text that a reader of the status
        // would get.
        EXPECT_EQ(found, expected);
        EXPECT_EQ(found.type(), expected.type());
        EXPECT_EQ(found.dump(), expected.dump());
    }
}

// Several cases place the trouble after generated_at: a second generated_at whose value "b" must
// win, bytes that are not UTF-8 in another member, nesting one level too deep, or data after the
// closing brace. A reader that stopped at the first match would answer differently from the full
// parse there.
INSTANTIATE_TEST_SUITE_P(
    files, offline_quick_snapshot_time,
    ::testing::Values(
        snapshot_file{"text", R"({"generated_at":"2030-01-01T00:00:00Z","people":[]})"},
        snapshot_file{"escaped_text", R"({"generated_at":"\u00e9\ud83d\ude00\n"})"},
        snapshot_file{"last_of_duplicates", R"({"generated_at":"a","x":1,"generated_at":"b"})"},
        snapshot_file{"small_integer", R"({"generated_at":5})"},
        snapshot_file{"negative_integer", R"({"generated_at":-5})"},
        snapshot_file{"largest_integer", R"({"generated_at":18446744073709551615})"},
        snapshot_file{"integer_beyond_64_bits", R"({"generated_at":18446744073709551616})"},
        snapshot_file{"big_integer_elsewhere", R"({"generated_at":"t","n":[1e5,99999999999999999999]})"},
        snapshot_file{"float", R"({"generated_at":0.1})"}, snapshot_file{"boolean", R"({"generated_at":false})"},
        snapshot_file{"null", R"({"generated_at":null})"}, snapshot_file{"object", R"({"generated_at":{"at":1}})"},
        snapshot_file{"array", R"({"generated_at":[1,2]})"}, snapshot_file{"missing", R"({"people":[]})"},
        snapshot_file{"array_snapshot", R"([{"generated_at":"x"}])"}, snapshot_file{"null_snapshot", "null"},
        snapshot_file{"lone_surrogate", R"({"generated_at":"\udc00"})"},
        snapshot_file{"invalid_utf8", "{\"generated_at\":\"a\",\"b\":\"\xED\xA0\x80\"}"},
        snapshot_file{"scalar_at_the_nesting_limit", "{\"generated_at\":1,\"d\":" + nested(511, "1") + "}"},
        snapshot_file{"nested_beyond_the_limit", "{\"generated_at\":1,\"d\":" + nested(512, "") + "}"},
        snapshot_file{"byte_order_mark", "\xEF\xBB\xBF{\"generated_at\":1}"},
        snapshot_file{"trailing_data", R"({"generated_at":1} {})"},
        snapshot_file{"white_space_around", " \n{ \"generated_at\" : 1 }\r\n\t"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that is not a regular file counts as absent on both paths.
TEST_F(offline_fixture, queue_and_snapshot_that_are_folders_count_as_absent) {
    save_pass(make_pass(), json{{"generated_at", "t"}});
    // The saved snapshot has to go first, as create_directories fails where a regular file already
    // has the name. No entry has been added, so queue.json needs no such step.
    std::filesystem::remove(offline_path("snapshot.json"));
    std::filesystem::create_directories(offline_path("snapshot.json"));
    std::filesystem::create_directories(offline_path("queue.json"));
    const reply status = offline_status(context(), app_data());
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ((*status)["queue_count"], 0);
    EXPECT_FALSE(status->contains("snapshot_at"));
}

// Values made in C++ rather than read from a file: the writer agrees with
// dump() on them too, and refuses text that is not UTF-8 the same way.
TEST(offline_json_writer, agrees_with_dump_on_values_made_in_code) {
    // Infinity and NaN have no JSON form and dump() writes null for them. The lowest 64-bit
    // integer is made by a subtraction because 9223372036854775808 does not fit a signed literal,
    // and the text with a NUL inside needs its length of 4 stated.
    const std::vector<json> values = {json(0.1),
                                      json(-0.0),
                                      json(1e300),
                                      json(5e-324),
                                      json(100.0),
                                      json(std::numeric_limits<double>::infinity()),
                                      json(std::numeric_limits<double>::quiet_NaN()),
                                      json(std::int64_t{-9223372036854775807 - 1}),
                                      json(std::string("a\0b\x7F", 4)),
                                      json::object(),
                                      json::array(),
                                      json{{"z", 1}, {"a", {{"\xC3\xA9", nullptr}, {"b", true}}}, {"\x01", false}}};
    for (const json& value : values) EXPECT_EQ(serialise_json(value), value.dump()) << value.dump();

    // Long plain text is skipped in steps of eight bytes: a byte to escape at
    // any place in such a step, and bytes on either side of each bound.
    for (const char odd : {'"', '\\', '\x01', '\x1F', ' ', '\x7F', '\x80'}) {
        // Lengths 1 to 20 cover texts shorter than one step of eight, exactly one or two steps,
        // and two steps with up to four bytes left over.
        for (std::size_t length = 1; length <= 20; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string text(length, 'a');
                text[at] = odd;
                // A lone 0x80 is not valid UTF-8 and would make both writers throw. The
                // replacement makes the text one byte longer, so the letter also falls across the
                // border between two steps, as with at equal to 7.
                if (odd == '\x80') text.replace(at, 1, "\xC3\xA9");
                const json value = text;
                EXPECT_EQ(serialise_json(value), value.dump()) << length << " " << at;
            }
        }
    }

    // Building the value does not check the text; the error comes only when it is written, so both
    // writers have to be called to compare them.
    const json not_utf8 = {{"id", "a\xFF"}};
    EXPECT_THROW(serialise_json(not_utf8), json::type_error);
    EXPECT_THROW(not_utf8.dump(), json::type_error);
}

}  // namespace
}  // namespace halvane::offline::testing
