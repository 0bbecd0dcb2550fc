// The files compiled into the program are the staged pages, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include <gio/gio.h>

#include "app/local_pages.hpp"
#include "page_files.hpp"

namespace {

// Returns an own copy of the resource. A failed lookup is recorded as a test failure and gives an
// empty string, because the fatal ASSERT macros cannot be used in a function that returns a value.
std::string compiled_bytes(const std::string& resource_path) {
    GError* error = nullptr;
    GBytes* bytes = g_resources_lookup_data(resource_path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
    if (bytes == nullptr) {
        ADD_FAILURE() << resource_path << ": " << error->message;
        g_error_free(error);
        return {};
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The size is passed because image data may contain zero bytes. The copy must come before the
    // unref, which may free the data.
    std::string copy(data, size);
    g_bytes_unref(bytes);
    return copy;
}

TEST(compiled_pages, every_file_of_the_table_is_compiled_in_as_staged) {
    const auto files = halvane::app::local_page_files();
    ASSERT_EQ(files.size(), 4u);
    for (const auto& file : files) {
        SCOPED_TRACE(file.path);
        // The leading slash has to go: joining a directory with the absolute path "/logo.png"
        // would discard the directory.
        const std::string staged = halvane::test::read_file(halvane::test::pages_stage_dir / file.path.substr(1));
        // A file that cannot be opened reads as empty, and so does a failed lookup, so without
        // this check two failures would compare as equal.
        ASSERT_FALSE(staged.empty());
        EXPECT_TRUE(compiled_bytes(std::string(file.resource_path)) == staged);
    }
}

TEST(compiled_pages, logo_is_the_committed_image) {
    const auto* logo = halvane::app::find_local_page_file("/logo.png");
    ASSERT_NE(logo, nullptr);
    EXPECT_TRUE(compiled_bytes(std::string(logo->resource_path)) ==
                halvane::test::read_file(halvane::test::pages_source_dir / "logo.png"));
}

}  // namespace
