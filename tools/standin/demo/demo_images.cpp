/*
 * Draws a square indexed-colour picture in memory and encodes it as a Base64 PNG without an image
 * library. pictureBase64 fills a three-colour palette and one index byte per pixel, then hands
 * each part to chunk, which adds the length and checksum. The pixels pass through zlibStored
 * first, because PNG requires a zlib stream even when nothing is compressed. No state is kept, so
 * equal arguments give equal pictures.
 */
#include "demo_images.h"

#include <standin/server.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace demo {

namespace {

uint32_t crc32(const std::string &data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, which applies
        // the polynomial without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

void put32(std::string &out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

void chunk(std::string &png, const char *type, const std::string &data)
{
    put32(png, static_cast<uint32_t>(data.size()));
    // The checksum covers type and data, while the length written before them counts the data
    // alone.
    const std::string body = std::string(type, 4) + data;
    png += body;
    put32(png, crc32(body));
}

// zlib stream made of stored (uncompressed) deflate blocks.
std::string zlibStored(const std::string &raw)
{
    std::string out = "\x78\x01";
    size_t pos = 0;
    // Runs at least once, so empty input still gets the final block that ends the stream.
    do {
        const size_t len = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + len == raw.size();
        out += static_cast<char>(last ? 1 : 0);
        // The block length goes low byte first, followed by its complement; the checksum at the
        // end is big-endian.
        out += static_cast<char>(len & 0xFF);
        out += static_cast<char>(len >> 8);
        out += static_cast<char>(~len & 0xFF);
        out += static_cast<char>((~len >> 8) & 0xFF);
        out += raw.substr(pos, len);
        pos += len;
    } while (pos < raw.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(out, (b << 16) | a);
    return out;
}

} // namespace

std::string pictureBase64(int family, int grade, int size)
{
    static const std::array<std::array<unsigned char, 3>, 10> palette = {{
        {0x9e, 0x9e, 0x9e},
        {0x8d, 0x4e, 0x2a},
        {0x1e, 0x88, 0xe5},
        {0xe5, 0x39, 0x35},
        {0x60, 0x7d, 0x8b},
        {0xfb, 0xc0, 0x2d},
        {0xd7, 0xcc, 0xc8},
        {0x45, 0x5a, 0x64},
        {0x79, 0x55, 0x48},
        {0x43, 0xa0, 0x47},
    }};
    const auto &base = palette[static_cast<size_t>(family) % palette.size()];
    // Indexed colour: 0 the family's colour, 1 the grade's band, 2 the frame.
    std::string colours;
    for (unsigned char c : base)
        colours += static_cast<char>(c);
    for (unsigned char c : base)
        colours += static_cast<char>(255 - c / 2);
    for (unsigned char c : base)
        colours += static_cast<char>(c / 2);
    // With size 64 and grade 1 the frame is 2 pixels wide and the band covers rows 28 to 39.
    const int frame = std::max(1, size / 32);
    const int bandTop = size * (12 + 2 * grade) / 32;
    const int bandBottom = bandTop + size * 6 / 32;
    std::string raw;
    raw.reserve(static_cast<size_t>(size) * static_cast<size_t>(size + 1));
    for (int y = 0; y < size; ++y) {
        raw += '\0'; // filter: none
        for (int x = 0; x < size; ++x) {
            const bool edge = x < frame || y < frame || x >= size - frame || y >= size - frame;
            raw += static_cast<char>(edge ? 2 : (y >= bandTop && y < bandBottom) ? 1 : 0);
        }
    }
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, static_cast<uint32_t>(size));
    put32(header, static_cast<uint32_t>(size));
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    header += std::string("\x08\x03\x00\x00\x00", 5); // 8-bit palette
    chunk(png, "IHDR", header);
    chunk(png, "PLTE", colours);
    chunk(png, "IDAT", zlibStored(raw));
    chunk(png, "IEND", "");
    return standin::toBase64(png);
}

} // namespace demo
