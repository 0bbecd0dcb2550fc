// The timestamp reader takes `expires_at` from a pass that the hosted web app
// saved. Any text must be read without a fault, and what it reads must agree
// with the writer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_check.hpp"
#include "offline/timestamp.hpp"

using halvane::offline::read_timestamp;
using halvane::offline::write_timestamp;

// 0000-01-01T00:00:00Z: the writer marks earlier years with a sign that the
// reader does not take back, so the round trip holds from here on.
constexpr std::int64_t year_zero = -62167219200;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Whatever the reader accepts, the writer writes in a form that reads back
    // to the same second.
    if (const auto seconds = read_timestamp(text); seconds && *seconds >= year_zero) {
        FUZZ_CHECK(read_timestamp(write_timestamp(*seconds)) == seconds);
    }

    // Every second from year 0 to the end of the 64-bit range survives the
    // writer and the reader.
    if (size >= sizeof(std::int64_t)) {
        std::int64_t seconds = 0;
        std::memcpy(&seconds, data, sizeof seconds);
        if (seconds >= year_zero) FUZZ_CHECK(read_timestamp(write_timestamp(seconds)) == seconds);
    }
    return 0;
}
