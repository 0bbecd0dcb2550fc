// Checks that bytes are valid UTF-8, with simdjson's SIMD validator. It is
// defined in json_file.cpp, the one file that compiles simdjson's header.
#pragma once

#include <string_view>

namespace halvane::offline {

bool valid_utf8(std::string_view bytes);

}  // namespace halvane::offline
