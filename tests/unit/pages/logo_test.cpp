// The logo is the PNG the pages expect: its header, its metadata chunks, and
// a picture on a transparent background in the brand colours.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>

#include "page_files.hpp"

namespace {

// The length field is not kept, since data carries its own size. The checksum is judged while
// reading and stored as a flag, so one test can name each damaged chunk.
struct png_chunk {
    std::string type;
    std::string data;
    bool crc_ok = false;
};

// Computes the CRC-32 that PNG uses, bit by bit and without a table. The text "123456789" gives
// 0xCBF43926.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // 0 - (crc & 1) is all ones when the lowest bit is set and zero otherwise, so the
            // polynomial is mixed in only when a one is shifted out.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Reads four bytes, most significant first; the caller must make sure they exist. The bytes 00 00
// 03 20 give 800. Each char goes through uint8_t first, because a signed char such as 0x89 would
// otherwise spread its sign over the higher bits.
std::uint32_t be32(std::string_view bytes, std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) << 24 | std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint32_t(std::uint8_t(bytes[at + 3]));
}

std::uint16_t be16(std::string_view bytes, std::size_t at) {
    return std::uint16_t(std::uint8_t(bytes[at]) << 8 | std::uint8_t(bytes[at + 1]));
}

// The chunks after the signature; empty when the file is not a whole PNG.
std::vector<png_chunk> read_chunks(std::string_view file) {
    constexpr std::string_view signature = "\x89PNG\r\n\x1a\n";
    std::vector<png_chunk> chunks;
    if (!file.starts_with(signature)) {
        return chunks;
    }
    std::size_t at = signature.size();
    // A chunk takes at least 12 bytes: 4 for the length, 4 for the type and 4 for the checksum.
    // The length counts only the data in between.
    while (at + 12 <= file.size()) {
        const std::uint32_t length = be32(file, at);
        // A chunk that claims more data than the file has makes the whole result empty, before
        // anything past the end is read.
        if (at + 12 + length > file.size()) {
            return {};
        }
        // The checksum covers type and data but not the length, so the slice starts 4 bytes into
        // the chunk.
        const std::string_view type_and_data = file.substr(at + 4, 4 + length);
        chunks.push_back({std::string(file.substr(at + 4, 4)), std::string(file.substr(at + 8, length)),
                          crc32(type_and_data) == be32(file, at + 8 + length)});
        at += 12 + length;
    }
    // One to eleven bytes left over after the last chunk also count as a broken file.
    return at == file.size() ? chunks : std::vector<png_chunk>{};
}

// Looks up one tag in a TIFF image file directory; the value of a SHORT or
// LONG entry with a count of one.
std::optional<std::uint32_t> ifd_value(std::string_view tiff, std::uint32_t ifd, std::uint16_t tag) {
    if (ifd + 2 > tiff.size()) {
        return std::nullopt;
    }
    const std::uint16_t count = be16(tiff, ifd);
    for (std::uint16_t i = 0; i < count; ++i) {
        // A directory is a 2-byte count followed by 12-byte entries: tag, type, value count and
        // value at offsets 0, 2, 4 and 8. For a directory at 8, the second entry starts at 8 + 2 +
        // 12 = 22.
        const std::size_t entry = ifd + 2 + 12u * i;
        if (entry + 12 > tiff.size() || be16(tiff, entry) != tag || be32(tiff, entry + 4) != 1) {
            continue;
        }
        switch (be16(tiff, entry + 2)) {
            // A SHORT fills the first two bytes of the 4-byte value field. Read as 32 bits, an
            // orientation of 1 would come out as 65536.
            case 3: return be16(tiff, entry + 8);
            case 4: return be32(tiff, entry + 8);
            default: return std::nullopt;
        }
    }
    return std::nullopt;
}

// Unpacks a complete zlib stream, the format of PNG image data. On an error it records a failure
// and returns what was unpacked so far, which the size check in unfilter_rgba then judges.
std::string inflate(std::string_view compressed) {
    GZlibDecompressor* decompressor = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB);
    std::string out;
    std::array<char, 1 << 16> buffer{};
    // One call fills at most the 64 KiB buffer, and an 800 by 800 image unpacks to 2560800 bytes,
    // so at least 40 rounds are needed. The loop ends when the converter reports the end or an
    // error.
    for (;;) {
        gsize read = 0;
        gsize written = 0;
        GError* error = nullptr;
        const GConverterResult result =
            g_converter_convert(G_CONVERTER(decompressor), compressed.data(), compressed.size(), buffer.data(),
                                buffer.size(), G_CONVERTER_INPUT_AT_END, &read, &written, &error);
        if (result == G_CONVERTER_ERROR) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            break;
        }
        // The converter has taken these bytes in, so they must not be offered again in the next
        // round.
        compressed.remove_prefix(read);
        out.append(buffer.data(), written);
        if (result == G_CONVERTER_FINISHED) {
            break;
        }
    }
    g_object_unref(decompressor);
    return out;
}

// Undoes the per-row filters of an 8-bit RGBA, non-interlaced image.
std::vector<std::uint8_t> unfilter_rgba(std::string_view raw, std::size_t width, std::size_t height) {
    const std::size_t stride = width * 4;
    std::vector<std::uint8_t> pixels(stride * height);
    // Each row is preceded by one byte naming its filter. At a width of 800 that is 3200 + 1 bytes
    // a row, and the loops below rely on this size for their indexing.
    if (raw.size() != (stride + 1) * height) {
        ADD_FAILURE() << "unexpected image data size " << raw.size();
        return {};
    }
    for (std::size_t y = 0; y < height; ++y) {
        const auto filter = std::uint8_t(raw[y * (stride + 1)]);
        const char* in = raw.data() + y * (stride + 1) + 1;
        std::uint8_t* row = pixels.data() + y * stride;
        // Points into the output, not the input: the filters predict from bytes that are already
        // restored, so rows must be handled from top to bottom and bytes from left to right.
        const std::uint8_t* up = y > 0 ? row - stride : nullptr;
        for (std::size_t x = 0; x < stride; ++x) {
            // a is the same channel of the pixel to the left, b the byte above and c the one above
            // and to the left. Neighbours outside the image count as 0.
            const int a = x >= 4 ? row[x - 4] : 0;
            const int b = up ? up[x] : 0;
            const int c = up && x >= 4 ? up[x - 4] : 0;
            int predictor = 0;
            switch (filter) {
                case 0: predictor = 0; break;
                case 1: predictor = a; break;
                case 2: predictor = b; break;
                // The sum is taken as int. With 200 and 100 the average is 150, while an 8-bit sum
                // would wrap to 44 and give 22.
                case 3: predictor = (a + b) / 2; break;
                case 4: {
                    // The Paeth filter picks the neighbour closest to a + b - c. For a = 10, b =
                    // 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b is used. Ties go
                    // to a, then b, then c, and another order would restore wrong bytes.
                    const int p = a + b - c;
                    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                    break;
                }
                default: ADD_FAILURE() << "bad filter " << int(filter); return {};
            }
            // Filtered bytes add up modulo 256: 250 plus a predictor of 10 is stored as 4.
            row[x] = std::uint8_t(std::uint8_t(in[x]) + predictor);
        }
    }
    return pixels;
}

class logo : public testing::Test {
protected:
    // Runs once before the first test of the suite, and the tests then only read the shared
    // chunks. The chunks hold copies, so they outlast the temporary file text. A missing or broken
    // file leaves the list empty.
    static void SetUpTestSuite() {
        s_chunks = read_chunks(halvane::test::read_file(halvane::test::pages_source_dir / "logo.png"));
    }

    // The index of the first chunk of a type, or -1.
    static int find(std::string_view type) {
        for (std::size_t i = 0; i < s_chunks.size(); ++i) {
            if (s_chunks[i].type == type) {
                return int(i);
            }
        }
        return -1;
    }
    // Gives -1 when there is no image data, which also makes the order checks that use it fail.
    static int first_image_data() { return find("IDAT"); }

    static inline std::vector<png_chunk> s_chunks;
};

TEST_F(logo, is_a_whole_png_with_valid_chunks) {
    // The smallest PNG has a header, image data and an end chunk. The check is fatal because front
    // and back may not be called on an empty list.
    ASSERT_GE(s_chunks.size(), 3u);
    EXPECT_EQ(s_chunks.front().type, "IHDR");
    EXPECT_EQ(s_chunks.back().type, "IEND");
    for (const auto& chunk : s_chunks) {
        EXPECT_TRUE(chunk.crc_ok) << chunk.type;
    }
}

TEST_F(logo, is_800_square_8_bit_rgba_not_interlaced) {
    ASSERT_FALSE(s_chunks.empty());
    const std::string& header = s_chunks.front().data;
    // Guards the fixed offsets below, the last of which is byte 12.
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(be32(header, 0), 800u);
    EXPECT_EQ(be32(header, 4), 800u);
    EXPECT_EQ(int(header[8]), 8);   // bits per channel
    EXPECT_EQ(int(header[9]), 6);   // colour type: RGBA
    EXPECT_EQ(int(header[10]), 0);  // deflate
    EXPECT_EQ(int(header[11]), 0);  // adaptive filtering
    EXPECT_EQ(int(header[12]), 0);  // not interlaced
}

TEST_F(logo, declares_srgb_with_perceptual_intent_before_the_image) {
    const int at = find("sRGB");
    ASSERT_GE(at, 0);
    EXPECT_LT(at, first_image_data());
    // The chunk holds a single byte, and 0 is the perceptual intent. The string is built with a
    // length because a plain literal would end at the zero.
    EXPECT_EQ(s_chunks[at].data, std::string(1, '\0'));
}

TEST_F(logo, carries_exif_with_orientation_1_and_800_by_800) {
    const int at = find("eXIf");
    ASSERT_GE(at, 0);
    EXPECT_LT(at, first_image_data());
    const std::string& tiff = s_chunks[at].data;
    // Big-endian TIFF ("MM", 42); the reader above handles that byte order.
    ASSERT_GE(tiff.size(), 8u);
    ASSERT_EQ(tiff.substr(0, 4), std::string("MM\0\x2a", 4));
    const std::uint32_t ifd0 = be32(tiff, 4);
    EXPECT_EQ(ifd_value(tiff, ifd0, 0x0112), 1u);  // Orientation
    // The value of this tag is itself an offset, from the start of the TIFF data, to a second
    // directory that holds the two pixel dimensions.
    const auto exif_ifd = ifd_value(tiff, ifd0, 0x8769);
    ASSERT_TRUE(exif_ifd.has_value());
    EXPECT_EQ(ifd_value(tiff, *exif_ifd, 0xA002), 800u);  // PixelXDimension
    EXPECT_EQ(ifd_value(tiff, *exif_ifd, 0xA003), 800u);  // PixelYDimension
}

TEST_F(logo, carries_an_xmp_packet_with_orientation_1) {
    // The 18 bytes include the zero that ends the keyword, so a longer keyword with the same
    // beginning does not match.
    const std::string keyword("XML:com.adobe.xmp\0", 18);
    const png_chunk* xmp = nullptr;
    for (const auto& chunk : s_chunks) {
        if (chunk.type == "iTXt" && chunk.data.starts_with(keyword)) {
            xmp = &chunk;
        }
    }
    ASSERT_NE(xmp, nullptr);
    // Not compressed, then empty language tag and translated keyword.
    ASSERT_GE(xmp->data.size(), keyword.size() + 4);
    // The four zeros are the compression flag, the compression method and the ends of the two
    // empty strings.
    EXPECT_EQ(xmp->data.substr(keyword.size(), 4), std::string(4, '\0'));
    EXPECT_NE(xmp->data.find("<tiff:Orientation>1</tiff:Orientation>"), std::string::npos);
}

TEST_F(logo, shows_the_brand_colours_on_a_transparent_background) {
    std::string compressed;
    // The image data is one zlib stream that may be cut at any byte into several chunks, so the
    // pieces are joined in file order before unpacking.
    for (const auto& chunk : s_chunks) {
        if (chunk.type == "IDAT") {
            compressed += chunk.data;
        }
    }
    const auto pixels = unfilter_rgba(inflate(compressed), 800, 800);
    ASSERT_EQ(pixels.size(), 800u * 800u * 4u);
    // Alpha is the fourth byte of a pixel: for x = 799, y = 0 the index is 799 * 4 + 3 = 3199.
    const auto alpha_at = [&](std::size_t x, std::size_t y) { return pixels[(y * 800 + x) * 4 + 3]; };
    for (auto [x, y] : {std::pair{0, 0}, {799, 0}, {0, 799}, {799, 799}}) {
        EXPECT_EQ(alpha_at(x, y), 0) << "corner " << x << "," << y;
    }
    struct colour {
        const char* name;
        std::uint32_t rgb;
    };
    for (const colour& wanted :
         {colour{"outer shield", 0x1b2a4a}, colour{"inner shield", 0x2d4470}, colour{"cross", 0xd4a853},
          colour{"cross strokes", 0xe8c574}, colour{"book pages", 0xf5e6c4}}) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            const std::uint32_t rgb =
                std::uint32_t(pixels[i]) << 16 | std::uint32_t(pixels[i + 1]) << 8 | pixels[i + 2];
            // Adds 1 for a fully opaque pixel of exactly this colour. Blended edge pixels do not
            // count, and more than 500 of the 640000 pixels must match.
            count += pixels[i + 3] == 255 && rgb == wanted.rgb;
        }
        // A solid area, not a few stray pixels of antialiasing.
        EXPECT_GT(count, 500u) << wanted.name;
    }
}

}  // namespace
