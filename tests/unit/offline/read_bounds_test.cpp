// Reading the offline files within their bounds: a file past its bound
// counts as unreadable and is never held whole, not even one that grows
// while it is read; and a queue past the bound that cannot be read is left
// as it is, since it may hold entries not yet sent.
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "offline/commands.hpp"
#include "offline_test_support.hpp"

namespace halvane::offline::testing {
namespace {

constexpr std::size_t kib = 1024;
constexpr std::size_t mib = 1024 * kib;

// The real file system, except for the file called `name`: asked for its
// size, it gives `reported` when that is set, and once its bytes have been
// read it grows by `growth` bytes of white space. The most bytes read from it
// in one opening are counted.
class resizing_file_system : public files::posix_file_system {
public:
    resizing_file_system(std::string name, std::optional<off_t> reported, std::size_t growth = 0)
        : m_name(std::move(name)), m_reported(reported), m_growth(growth) {}

    int open_for_reading(const char* path) const override {
        const int fd = files::posix_file_system::open_for_reading(path);
        if (fd >= 0 && std::filesystem::path(path).filename() == m_name) {
            m_fd = fd;
            m_read = 0;
            m_grown = 0;
            ++m_openings;
        }
        return fd;
    }
    int fstat(int fd, struct stat* info) const override {
        const int result = files::posix_file_system::fstat(fd, info);
        if (result == 0 && fd == m_fd && m_reported) info->st_size = *m_reported;
        return result;
    }
    ssize_t read(int fd, void* data, std::size_t size) const override {
        ssize_t got = files::posix_file_system::read(fd, data, size);
        if (fd != m_fd) return got;
        if (got == 0 && m_grown < m_growth) {
            const std::size_t more = std::min(size, m_growth - m_grown);
            std::memset(data, ' ', more);
            m_grown += more;
            got = static_cast<ssize_t>(more);
        }
        if (got > 0) m_read += static_cast<std::size_t>(got);
        m_most_read = std::max(m_most_read, m_read);
        return got;
    }
    int close(int fd) const override {
        if (fd == m_fd) m_fd = -1;
        return files::posix_file_system::close(fd);
    }

    std::size_t most_read() const { return m_most_read; }
    int openings() const { return m_openings; }

private:
    std::string m_name;
    std::optional<off_t> m_reported;
    std::size_t m_growth;
    mutable int m_fd = -1;
    mutable std::size_t m_read = 0;
    mutable std::size_t m_grown = 0;
    mutable std::size_t m_most_read = 0;
    mutable int m_openings = 0;
};

using probe = std::function<json(const command_context&, const std::filesystem::path&)>;

json status_field(const command_context& context, const std::filesystem::path& app_data, const char* key) {
    return offline_status(context, app_data).value().at(key);
}

struct bound_case {
    const char* name;  // the file
    std::size_t read_bound;
    probe look;
    json when_read;
    json when_unread;
};

std::ostream& operator<<(std::ostream& out, const bound_case& c) { return out << c.name; }

class offline_read_bounds : public offline_fixture, public ::testing::WithParamInterface<bound_case> {
protected:
    // A pass, a snapshot, one queued entry and a clock that has seen a time
    // ten days ahead: each file, when read, shows in a reply.
    void SetUp() override {
        save_pass(make_pass(), json{{"generated_at", "2029-12-31T00:00:00Z"}});
        ASSERT_TRUE(add(make_checkin("a")).has_value());
        put("clock.json", json{{"latest", year_2030 + 10 * 86400}}.dump());
    }
};

TEST_P(offline_read_bounds, file_is_read_up_to_its_bound_and_not_at_all_past_it) {
    const bound_case& c = GetParam();
    const resizing_file_system at_the_bound(c.name, static_cast<off_t>(c.read_bound));
    EXPECT_EQ(c.look(context(at_the_bound), app_data()), c.when_read);

    const resizing_file_system past_the_bound(c.name, static_cast<off_t>(c.read_bound + 1));
    EXPECT_EQ(c.look(context(past_the_bound), app_data()), c.when_unread);
    EXPECT_GT(past_the_bound.openings(), 0);
    EXPECT_EQ(past_the_bound.most_read(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    files, offline_read_bounds,
    ::testing::Values(
        bound_case{"pass.json", 64 * kib,
                   [](const command_context& context, const std::filesystem::path& app_data) {
                       return status_field(context, app_data, "has_pass");
                   },
                   true, false},
        bound_case{"snapshot.json", 64 * mib,
                   [](const command_context& context, const std::filesystem::path& app_data) {
                       return offline_snapshot(context, app_data).value();
                   },
                   json{{"generated_at", "2029-12-31T00:00:00Z"}}, nullptr},
        bound_case{"queue.json", 256 * mib,
                   [](const command_context& context, const std::filesystem::path& app_data) {
                       return json(offline_queue(context, app_data).value().size());
                   },
                   1, 0},
        bound_case{"clock.json", 4 * kib,
                   [](const command_context& context, const std::filesystem::path& app_data) {
                       return status_field(context, app_data, "reason");
                   },
                   "This computer's clock has been turned back. Set the right date and time.", nullptr}),
    [](const auto& info) { return std::filesystem::path(info.param.name).stem().string(); });

class offline_growing_file : public offline_fixture {};

// A pass of a few dozen bytes when its size was asked, then a megabyte more:
// still one JSON document, but the reader stops one byte past the bound, and
// what it had is no pass.
TEST_F(offline_growing_file, is_read_no_further_than_one_byte_past_its_bound) {
    save_pass();
    const resizing_file_system growing("pass.json", std::nullopt, 1 * mib);
    EXPECT_EQ(status_field(context(growing), app_data(), "has_pass"), false);
    EXPECT_GT(growing.most_read(), 64 * kib);
    EXPECT_LE(growing.most_read(), 64 * kib + 1);
}

struct pass_file_case {
    const char* name;
    std::size_t bytes;
    bool read;
};

std::ostream& operator<<(std::ostream& out, const pass_file_case& c) { return out << c.name; }

class offline_pass_file_size : public offline_fixture, public ::testing::WithParamInterface<pass_file_case> {};

// A pass followed by white space up to the size, as a hand or an earlier
// version could leave it on the disk.
TEST_P(offline_pass_file_size, counts_as_no_pass_past_64_KiB) {
    std::string text = make_pass().dump();
    text.resize(GetParam().bytes, ' ');
    put("pass.json", text);
    EXPECT_EQ(status_field(context(), app_data(), "has_pass"), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(sizes, offline_pass_file_size,
                         ::testing::Values(pass_file_case{"exactly_64_KiB", 64 * kib, true},
                                           pass_file_case{"one_byte_more", 64 * kib + 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct kept_queue_case {
    const char* name;
    std::size_t bytes;  // an opening bracket, then zero bytes up to this size
};

std::ostream& operator<<(std::ostream& out, const kept_queue_case& c) { return out << c.name; }

class offline_unreadable_large_queue : public offline_fixture,
                                       public ::testing::WithParamInterface<kept_queue_case> {};

TEST_P(offline_unreadable_large_queue, is_never_written_over) {
    save_pass();
    put("queue.json", "[");
    // Sparse: the zeros take no room on the disk.
    std::filesystem::resize_file(offline_path("queue.json"), GetParam().bytes);
    struct stat before {};
    ASSERT_EQ(::stat(offline_path("queue.json").c_str(), &before), 0);

    EXPECT_EQ(queue(), json::array());
    EXPECT_EQ(status_field(context(), app_data(), "queue_count"), 0);
    const reply added = add(make_checkin("a"));
    EXPECT_EQ(added.has_value() ? *added : json(added.error()),
              "Too many entries are waiting. Connect to the internet to send them.");
    EXPECT_EQ(offline_remove(context(), app_data(), {"a"}), json({{"queue_count", 0}}));

    struct stat after {};
    ASSERT_EQ(::stat(offline_path("queue.json").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_FALSE(std::filesystem::exists(offline_path("queue.json.tmp")));
}

INSTANTIATE_TEST_SUITE_P(sizes, offline_unreadable_large_queue,
                         ::testing::Values(kept_queue_case{"damaged_past_the_add_bound", 70 * mib},
                                           kept_queue_case{"past_the_read_bound", 256 * mib + 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvane::offline::testing
