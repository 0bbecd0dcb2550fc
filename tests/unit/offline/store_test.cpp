/*
 * Checks that the offline store accepts only whole, strict JSON documents and that a write which
 * fails leaves the stored files as they were. Byte strings go straight into the two JSON readers,
 * whose answers must agree. The other checks run the offline commands on a folder under app_data()
 * and then compare the files' bytes. Failures come from two sources: an injected file system that
 * fails at a chosen step, and the real system through permissions, a folder in the way or a file
 * size limit. Checks that alter permissions or process limits put them back before asserting.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "offline/commands.hpp"
#include "offline/json_file.hpp"
#include "offline/store.hpp"
#include "offline_test_support.hpp"

namespace halvane::offline::testing {
namespace {

// One input for both readers. The name also becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores.
struct document_case {
    const char* name;
    std::string bytes;
    bool is_document;
};

// Lets GoogleTest print a failing case by its name instead of dumping the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const document_case& c) { return out << c.name; }

// An empty array inside `depth` arrays in all.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

class offline_strict_reading : public ::testing::TestWithParam<document_case> {};

// Feeds the same bytes to the full parser and to the outline walk, so a text that one accepts and
// the other refuses fails here.
TEST_P(offline_strict_reading, accepts_only_one_whole_document) {
    const auto parsed = parse_json_document(GetParam().bytes);
    EXPECT_EQ(parsed.has_value(), GetParam().is_document);
    // The walk that counts queue entries without building them must agree.
    const auto outline = outline_json_document(GetParam().bytes);
    // Has to be fatal: the lines below dereference the outline, which must hold a value whenever
    // the parser's result does.
    ASSERT_EQ(outline.has_value(), GetParam().is_document);
    if (parsed) {
        EXPECT_EQ(outline->root_type, parsed->type());
        // Only the outermost array's own elements count: nested_array gives 5 however much its
        // elements hold, and object_with_arrays gives 0 because its root is an object.
        EXPECT_EQ(outline->array_elements, parsed->is_array() ? parsed->size() : 0u);
    }
}

// Both sides of the depth limit are covered, and an object uses up a level just as an array does:
// max_document_depth arrays pass, but the same arrays inside one object do not. Brackets within a
// string add no depth, and that case also holds an escaped quote followed by a brace, so a scanner
// that ended the string at the quote would go wrong. The trailing NUL case passes an explicit
// length of 4, since a plain C string would stop before the NUL and leave a valid "[1]".
INSTANTIATE_TEST_SUITE_P(
    cases, offline_strict_reading,
    ::testing::Values(
        document_case{"object", R"({"a":1})", true}, document_case{"null", "null", true},
        // Minus zero: a negative integer to the full reader, 0 to the quick one.
        document_case{"minus_zero", "-0", true}, document_case{"minus_zero_in_an_array", "[-0]", true},
        document_case{"white_space_around", " \n\t[1,2]\r\n ", true},
        document_case{"nested_array", R"([[1,[2]],{"a":[3,4]},"x",null,[]])", true},
        document_case{"object_with_arrays", R"({"a":[1,2,3],"b":{}})", true},
        document_case{"utf8_text", "\"gr\xC3\xBC\xC3\x9F \xE2\x9C\x93\"", true}, document_case{"empty", "", false},
        document_case{"only_space", "  \n", false}, document_case{"truncated_array", "[1,", false},
        document_case{"truncated_object", R"({"a":)", false}, document_case{"trailing_data", "{} {}", false},
        document_case{"trailing_garbage", "[1]x", false}, document_case{"trailing_nul", std::string("[1]\0", 4), false},
        document_case{"byte_order_mark", "\xEF\xBB\xBF[1]", false},
        document_case{"latin1_in_string", "\"gr\xFC\xDF\"", false},
        document_case{"overlong_utf8", "\"\xC0\xAF\"", false},
        document_case{"lone_surrogate_escape", R"("\udc00")", false}, document_case{"comment", "[1] // note", false},
        document_case{"single_quotes", "{'a':1}", false}, document_case{"trailing_comma", "[1,2,]", false},
        document_case{"number_overflowing_double", "1e999", false},
        document_case{"nested_as_deep_as_allowed", nested_arrays(max_document_depth), true},
        document_case{"nested_deeper_than_allowed", nested_arrays(max_document_depth + 1), false},
        document_case{"object_nested_deeper_than_allowed", "{\"a\":" + nested_arrays(max_document_depth) + "}", false},
        document_case{"brackets_in_strings_do_not_nest", "[\"" + std::string(2 * max_document_depth, '[') + "\\\"{\"]",
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

class offline_store_files : public offline_fixture {};

// Asking for the status is enough to create the offline folder, including parents that do not
// exist yet, and an empty store is a normal reply rather than an error.
TEST_F(offline_store_files, status_creates_the_folder_and_reports_nothing_stored) {
    const reply status = offline_status(context(), app_data() / "missing" / "parents");
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_TRUE(std::filesystem::is_directory(app_data() / "missing" / "parents" / "offline"));
    EXPECT_EQ(serialise_json(*status), R"({"has_pass":false,"queue_count":0,"reason":"Offline check-in is set up when )"
                                       R"(Halvane is opened online on this computer.","usable":false})");
}

TEST_F(offline_store_files, folder_that_cannot_be_created_gives_the_system_text) {
    write_bytes(app_data() / "blocker", "a file where a folder should be");
    // The path handed over as the data folder is a regular file, so creating anything below it
    // fails with ENOTDIR.
    const reply status = offline_status(context(), app_data() / "blocker");
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error(), std::strerror(ENOTDIR));
}

TEST_F(offline_store_files, pass_is_stored_compact_with_sorted_keys) {
    // Keys arrive in the reverse of their stored order, with nested objects
    // and text that needs escaping.
    json pass = json::parse(R"({"sig":"s","expires_at":"2031-01-01T00:00:00Z","business_id":"b",)"
                            R"("zeta":{"y":[1,2.5,-3],"x":"tab\tquote\" \u00e9"}})");
    save_pass(pass, json::parse(R"({"people":[],"generated_at":"t"})"));
    EXPECT_EQ(get("pass.json"), R"({"business_id":"b","expires_at":"2031-01-01T00:00:00Z",)"
                                R"("sig":"s","zeta":{"x":"tab\tquote\" é","y":[1,2.5,-3]}})");
    EXPECT_EQ(get("snapshot.json"), R"({"generated_at":"t","people":[]})");
    // Saving a pass also records the time: 1893456000 is 2030-01-01T00:00:00Z in Unix seconds, a
    // year before this pass expires.
    EXPECT_EQ(get("clock.json"), R"({"latest":1893456000})");
}

TEST_F(offline_store_files, leftover_temporary_file_is_ignored_and_then_replaced) {
    save_pass();
    ASSERT_TRUE(add(make_checkin("a")).has_value());
    // Stands for a write that was interrupted before its rename. The text breaks off inside a
    // string, so reading it as the queue could not give the one entry expected next.
    put("queue.json.tmp", R"([{"id":"half-writ)");
    EXPECT_EQ(queue().size(), 1u);
    // The next write goes through the same temporary name, so it must overwrite the leftover, and
    // its rename then takes that name away.
    ASSERT_TRUE(add(make_checkin("b")).has_value());
    EXPECT_EQ(queue().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(offline_path("queue.json.tmp")));
}

// Opening a pipe for reading normally waits until a writer appears. No writer ever comes here, so
// a reader that opened these files in the ordinary way would hang the test instead of failing it.
TEST_F(offline_store_files, pipes_in_place_of_files_read_as_absent_instead_of_blocking) {
    std::filesystem::create_directories(offline_path());
    for (const char* name : {"pass.json", "queue.json", "clock.json", "snapshot.json"}) {
        ASSERT_EQ(::mkfifo(offline_path(name).c_str(), 0600), 0);
    }
    const reply status = offline_status(context(), app_data());
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ((*status)["has_pass"], false);
    EXPECT_EQ(offline_snapshot(context(), app_data()), json(nullptr));
    EXPECT_EQ(queue(), json::array());
}

// Both paths must share a folder, because a rename replaces its target in one step only within one
// file system.
TEST_F(offline_store_files, temporary_file_sits_beside_its_target) {
    EXPECT_EQ(files::temporary_path_for("/d/queue.json"), "/d/queue.json.tmp");
    EXPECT_EQ(files::temporary_path_for("/d/pass.json"), "/d/pass.json.tmp");
}

// The step at which the injected file system fails, and the errno value it fails with.
struct write_fault_case {
    const char* name;
    fault where;
    int error;
};

std::ostream& operator<<(std::ostream& out, const write_fault_case& c) { return out << c.name; }

class offline_failed_write : public offline_fixture, public ::testing::WithParamInterface<write_fault_case> {};

// Every file keeps its former bytes when any step of a write fails, and the
// command reports the operating system's own text.
TEST_P(offline_failed_write, gives_the_system_text_and_keeps_every_file) {
    save_pass(make_pass(), json{{"generated_at", "old"}, {"people", json::array()}});
    ASSERT_TRUE(add(make_checkin("first")).has_value());
    // Taken after the pass, the snapshot and one queue entry are stored, so each of the commands
    // below has former content to lose.
    const std::map<std::string, std::string> former = offline_files();

    const failing_file_system broken(GetParam().where, GetParam().error);
    const std::string expected = std::strerror(GetParam().error);
    // A large snapshot, so that a short write really leaves a partial file.
    json big_snapshot = {{"generated_at", "new"}, {"people", json::array()}};
    // 2000 entries come to nearly 27 kB of compact JSON.
    for (int i = 0; i < 2000; ++i) big_snapshot["people"].push_back({{"id", std::to_string(i)}});

    // All three commands run before the first assertion, and the files are compared only at the
    // end, so one comparison covers the add, the removal and the save together.
    const reply added = offline_add(context(broken), app_data(), make_checkin("second"));
    const reply removed = offline_remove(context(broken), app_data(), {"first"});
    const reply saved = offline_save_pass(context(broken), app_data(), make_pass("2032-01-01T00:00:00Z"), big_snapshot);
    ASSERT_FALSE(added.has_value());
    ASSERT_FALSE(removed.has_value());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(added.error(), expected);
    EXPECT_EQ(removed.error(), expected);
    EXPECT_EQ(saved.error(), expected);

    EXPECT_EQ(offline_files(), former);
}

INSTANTIATE_TEST_SUITE_P(faults, offline_failed_write,
                         ::testing::Values(write_fault_case{"read_only_folder", fault::open, EACCES},
                                           write_fault_case{"read_only_file_system", fault::open, EROFS},
                                           write_fault_case{"disk_full_at_write", fault::write, ENOSPC},
                                           write_fault_case{"disk_full_half_way", fault::short_write_then_full, ENOSPC},
                                           write_fault_case{"quota_at_fsync", fault::fsync, EDQUOT},
                                           write_fault_case{"io_error_at_fsync", fault::fsync, EIO},
                                           write_fault_case{"io_error_at_close", fault::close, EIO},
                                           write_fault_case{"rename_refused", fault::rename, EPERM}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same through the real operating system, where it enforces permissions
// (it does not for root, which writes into read-only folders regardless).
TEST_F(offline_store_files, read_only_folder_on_the_real_file_system) {
    save_pass();
    ASSERT_TRUE(add(make_checkin("first")).has_value());
    const std::string former = *get("queue.json");
    // Without write permission on the folder no temporary file can be created in it, even though
    // queue.json itself keeps its own mode.
    ASSERT_EQ(::chmod(offline_path().c_str(), 0555), 0);
    // Asks the system instead of checking for user 0, so whatever lets this process ignore the
    // mode leads to a skip. The mode is restored on that path too.
    const bool enforced = ::access(offline_path().c_str(), W_OK) != 0;
    if (!enforced) {
        ::chmod(offline_path().c_str(), 0755);
        GTEST_SKIP() << "running as a user that ignores folder permissions";
    }
    // The folder's mode is put back right after this call, since a failing ASSERT returns at once
    // and would leave the folder read-only.
    const reply added = add(make_checkin("second"));
    ::chmod(offline_path().c_str(), 0755);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error(), std::strerror(EACCES));
    EXPECT_EQ(get("queue.json"), former);
}

// The pass is written before the snapshot and is not rolled back, so a save can report an error
// and still have replaced the pass.
TEST_F(offline_store_files, failed_snapshot_write_keeps_the_new_pass) {
    save_pass(make_pass(), json{{"generated_at", "old"}});
    // A folder in the snapshot's place makes its rename fail after the pass
    // has gone through.
    std::filesystem::remove(offline_path("snapshot.json"));
    // The file has to be removed first, as a folder cannot be created over it. Renaming a regular
    // file onto a folder then fails with EISDIR.
    std::filesystem::create_directories(offline_path("snapshot.json") / "in-the-way");
    const reply saved =
        offline_save_pass(context(), app_data(), make_pass("2033-01-01T00:00:00Z"), json{{"generated_at", "newer"}});
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), std::strerror(EISDIR));
    EXPECT_EQ(json::parse(*get("pass.json"))["expires_at"], "2033-01-01T00:00:00Z");
    // A failed rename must also clear away the temporary file that had already been written in
    // full.
    EXPECT_FALSE(std::filesystem::exists(offline_path("snapshot.json.tmp")));
}

// A real write that the operating system cuts short, which root cannot
// override: the file size limit stops it half way, like a full disk.
TEST_F(offline_store_files, write_cut_short_by_the_system_keeps_the_former_queue) {
    save_pass();
    ASSERT_TRUE(add(make_checkin("first")).has_value());
    const std::string former = *get("queue.json");
    json long_entry = make_checkin("second");
    // With 8000 characters of label the new queue is sure to pass the 4096 byte limit set below,
    // while the limit still lets the write begin.
    long_entry["label"] = std::string(8000, 'x');

    rlimit saved_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    // By default SIGXFSZ ends the process when a write goes past the limit. With the signal
    // ignored, the write fails with EFBIG instead.
    const auto saved_signal = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_limit;
    // Only the soft limit is lowered. An unprivileged process may raise that again up to the hard
    // limit, but could not restore a lowered hard limit.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and the ignored signal apply to the whole process, so both are undone straight
    // after this call, before an assertion can return early or other output is cut short.
    const reply added = add(long_entry);
    ::setrlimit(RLIMIT_FSIZE, &saved_limit);
    ::signal(SIGXFSZ, saved_signal);

    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error(), std::strerror(EFBIG));
    EXPECT_EQ(get("queue.json"), former);
    EXPECT_FALSE(std::filesystem::exists(offline_path("queue.json.tmp")));
}

}  // namespace
}  // namespace halvane::offline::testing
