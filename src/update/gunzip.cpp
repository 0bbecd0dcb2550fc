/*
 * Inflates a gzip stream held in memory through a 64 KiB buffer and collects the output in a
 * string. Each piece is measured against the limit before it is added. The string is returned only
 * when the stream has ended and used up the whole input.
 */
#include "update/gunzip.hpp"

#include <zlib.h>

#include <climits>

namespace halvane::update {

std::expected<std::string, std::string> gunzip(std::string_view compressed, std::size_t limit) {
    const std::unexpected<std::string> corrupt("the update package is not a complete gzip file");
    z_stream stream{};
    // 16 + MAX_WBITS: a gzip header and trailer, not zlib's own.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::unexpected(std::string("the update package could not be decompressed"));
    std::string out;
    char buffer[1 << 16];
    int status = Z_OK;
    auto input = compressed;
    while (status != Z_STREAM_END) {
        // zlib counts its input in an unsigned int, so a longer input is handed over in chunks,
        // the next one only when the last is used up.
        if (stream.avail_in == 0 && !input.empty()) {
            const std::size_t chunk = std::min<std::size_t>(input.size(), UINT_MAX);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
            stream.avail_in = static_cast<uInt>(chunk);
            input.remove_prefix(chunk);
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            // Z_BUF_ERROR here means the input ended before the stream did.
            inflateEnd(&stream);
            return corrupt;
        }
        const std::size_t produced = sizeof buffer - stream.avail_out;
        // Output of exactly limit bytes still passes.
        if (out.size() + produced > limit) {
            inflateEnd(&stream);
            return std::unexpected(std::string("the update package decompresses to more than the program may be"));
        }
        out.append(buffer, produced);
    }
    // Anything after the stream's end is refused, a second gzip member included.
    const bool trailing = stream.avail_in != 0 || !input.empty();
    inflateEnd(&stream);
    if (trailing) return corrupt;
    return out;
}

}  // namespace halvane::update
