// Decompressing a gzip-compressed package, with a bound on the size it may
// grow to that is enforced while decompressing.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace halvane::update {

// The content of one gzip member; refuses anything that is not exactly one
// complete gzip stream, or that would decompress to more than `limit` bytes.
std::expected<std::string, std::string> gunzip(std::string_view compressed, std::size_t limit);

}  // namespace halvane::update
