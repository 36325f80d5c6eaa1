/*
 * Reads a picture's width and height from its leading bytes without decoding it. image_size takes
 * a fixed-size head, answers for a PNG straight from that, and hands a file that starts like a
 * JPEG to jpeg_size, which goes on with the same stream. A file that cannot be opened, has another
 * format or ends before its size gives no value.
 */
#include "kestrune/online/covers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>

namespace kestrune::online::covers {

namespace {

constexpr std::array<unsigned char, 8> PNG_SIGNATURE = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The first byte is the highest: 0x02 0x58 gives 2 * 256 + 88 = 600. Four bytes fill the result.
std::uint32_t big_endian(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

bool read_bytes(std::ifstream& in, unsigned char* out, std::size_t count) {
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(in.gcount()) == count;
}

// Walks the JPEG segments up to the frame header. The header alone decides the format, so a
// PNG saved under a ".jpg" name is still measured right.
std::optional<std::pair<int, int>> jpeg_size(std::ifstream& in) {
    // A file shorter than the caller's head has left the stream failed, and the seek would do
    // nothing until that is cleared. Offset 2 is just past the FF D8 start marker.
    in.clear();
    in.seekg(2);
    unsigned char marker[2];
    while (read_bytes(in, marker, 2)) {
        if (marker[0] != 0xFF) return std::nullopt;
        const unsigned char code = marker[1];
        // These markers stand alone: no length follows them, so reading one would swallow the next
        // marker.
        if (code == 0xD8 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;
        unsigned char length_bytes[2];
        if (!read_bytes(in, length_bytes, 2)) return std::nullopt;
        const std::uint32_t length = big_endian(length_bytes, 2);
        // The length counts its own two bytes; a smaller one is a damaged file.
        if (length < 2) return std::nullopt;
        // C4, C8 and CC lie inside the frame range but are not frame headers.
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame) {
            // One byte of sample precision comes first, then the height, then the width, the
            // reverse of the returned order.
            unsigned char header[5];
            if (!read_bytes(in, header, 5)) return std::nullopt;
            const int height = static_cast<int>(big_endian(header + 1, 2));
            const int width = static_cast<int>(big_endian(header + 3, 2));
            return std::make_pair(width, height);
        }
        // The two length bytes are already read: a length of 16 leaves 14 to skip.
        in.seekg(static_cast<std::streamoff>(length - 2), std::ios::cur);
        if (!in) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::pair<int, int>> image_size(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    unsigned char head[26] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const auto got = static_cast<std::size_t>(in.gcount());
    // In a PNG the width is at bytes 16 to 19 and the height at 20 to 23, so 24 bytes are enough.
    if (got >= 24 && std::equal(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), head)) {
        const std::uint32_t width = big_endian(head + 16, 4);
        const std::uint32_t height = big_endian(head + 20, 4);
        // A larger value would not fit the int it is cast to.
        if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) return std::nullopt;
        return std::make_pair(static_cast<int>(width), static_cast<int>(height));
    }
    if (got < 2 || head[0] != 0xFF || head[1] != 0xD8) return std::nullopt;
    return jpeg_size(in);
}

}  // namespace kestrune::online::covers
