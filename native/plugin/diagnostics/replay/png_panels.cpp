/*
 * Builds comparison pictures as plain byte arrays and writes them as PNG without a compression
 * library. heatPanel() makes an RGBA difference image, sideBySide() drops alpha and joins panels
 * into one RGB picture, and encodePng() wraps its rows in a zlib stream of stored blocks. The
 * width given to encodePng() must be the totalWidth reported by sideBySide(), or rows are cut at
 * the wrong places.
 */
#include "diagnostics/replay/png_panels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace orvane::replay {

namespace {

uint8_t channel(float v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Entry n is byte n after eight shift steps with the bit-reversed polynomial, matching the right
// shifts in crc32(). The local static is built once, on first use, even with several threads.
const std::array<uint32_t, 256>& crcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

void putBigEndian(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

// The length counts the data alone, while the CRC also covers the four type bytes, so start is
// taken after the length is written.
void putChunk(std::string& out, const char type[4], const std::string& data) {
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.append(type, 4);
    out += data;
    putBigEndian(out, crc32(reinterpret_cast<const uint8_t*>(out.data() + start), out.size() - start));
}

} // namespace

// Inverting on entry and exit lets a result be passed back as crc to continue over the next piece
// of data.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc) {
    const auto& table = crcTable();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

// Reducing at each byte keeps both sums below 65521, so each fits 16 bits. A single byte 97 gives
// a = 98, b = 98 and the result 0x00620062.
uint32_t adler32(const uint8_t* data, size_t size) {
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

std::vector<uint8_t> heatPanel(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, float gain,
                               const Regions* regions) {
    if (a.empty())
        return {};
    // The fill also sets alpha to 255, which the loop leaves alone.
    std::vector<uint8_t> out(a.size(), 255);
    if (b.size() != a.size())
        return out;
    for (size_t i = 0; i + 3 < a.size(); i += 4) {
        const int d = std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]);
        // Differences 10, 20 and 30 average 20, and gain 6 makes v = 120. A ring pixel then
        // becomes 167, 148, 78: 65% grey plus 35% of (255, 200, 0). Cheek pixels mix in 25% of (0,
        // 150, 255).
        const float v = std::min(static_cast<float>(static_cast<double>(d) / 3.0) * gain, 255.0f);
        float r = v, g = v, bl = v;
        const size_t pixel = i / 4;
        if (regions && pixel < regions->mask.size()) {
            const uint8_t bits = regions->mask[pixel];
            if (bits & kRingBit) {
                r = 0.65f * v + 89.25f;
                g = 0.65f * v + 70.0f;
                bl = 0.65f * v;
            } else if (bits & kCheekBit) {
                r = 0.75f * v;
                g = 0.75f * v + 37.5f;
                bl = 0.75f * v + 63.75f;
            }
        }
        out[i] = channel(r);
        out[i + 1] = channel(g);
        out[i + 2] = channel(bl);
    }
    return out;
}

std::vector<uint8_t> sideBySide(uint32_t width, uint32_t height, const std::vector<const std::vector<uint8_t>*>& panels,
                                uint32_t& totalWidth) {
    const size_t n = panels.size();
    // No panels is a separate case because n - 1 would wrap. Three panels 200 wide give 612
    // columns, with panels starting at 0, 206 and 412.
    const uint64_t total = n == 0 ? 0 : static_cast<uint64_t>(n) * width + 6u * (n - 1);
    totalWidth = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
    if (total * height == 0)
        return {};
    std::vector<uint8_t> picture(static_cast<size_t>(total) * height * 3, 24);
    const size_t panelBytes = static_cast<size_t>(width) * height * 4;
    for (size_t i = 0; i < n; ++i) {
        const std::vector<uint8_t>* panel = panels[i];
        if (!panel || width == 0 || height == 0 || panel->size() != panelBytes)
            continue;
        const size_t left = i * (static_cast<size_t>(width) + 6);
        for (size_t row = 0; row < height; ++row) {
            uint8_t* to = picture.data() + (row * total + left) * 3;
            const uint8_t* from = panel->data() + row * width * 4;
            for (size_t x = 0; x < width; ++x) {
                to[x * 3] = from[x * 4];
                to[x * 3 + 1] = from[x * 4 + 1];
                to[x * 3 + 2] = from[x * 4 + 2];
            }
        }
    }
    return picture;
}

std::string encodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<size_t>(height) * (rowBytes + 1));
    for (size_t row = 0; row < height; ++row) {
        // PNG expects a filter type before each row; 0 means unfiltered.
        raw.push_back(0);
        const size_t start = row * rowBytes;
        const size_t available = start < rgb.size() ? std::min(rowBytes, rgb.size() - start) : 0;
        raw.insert(raw.end(), rgb.begin() + static_cast<std::ptrdiff_t>(start),
                   rgb.begin() + static_cast<std::ptrdiff_t>(start + available));
        raw.insert(raw.end(), rowBytes - available, 0);
    }

    std::string zlib = {'\x78', '\x01'};
    constexpr size_t kBlock = 65535;
    size_t offset = 0;
    // Runs once even for empty raw, because DEFLATE needs a final block. 100000 bytes become
    // blocks of 65535, the most a 16-bit length can hold, and 34465, with the final flag on the
    // second.
    do {
        const size_t length = std::min(kBlock, raw.size() - offset);
        const bool last = offset + length == raw.size();
        // Bit 0 marks the final block and type bits 00 mean stored. The length and its complement
        // follow low byte first, unlike the integers written by putBigEndian().
        zlib.push_back(last ? '\x01' : '\x00');
        const uint16_t len = static_cast<uint16_t>(length), nlen = static_cast<uint16_t>(~len);
        zlib.push_back(static_cast<char>(len & 0xFF));
        zlib.push_back(static_cast<char>(len >> 8));
        zlib.push_back(static_cast<char>(nlen & 0xFF));
        zlib.push_back(static_cast<char>(nlen >> 8));
        zlib.append(reinterpret_cast<const char*>(raw.data()) + offset, length);
        offset += length;
    } while (offset < raw.size());
    // The checksum covers the unpacked bytes, including the filter byte of each row.
    putBigEndian(zlib, adler32(raw.data(), raw.size()));

    std::string header;
    putBigEndian(header, width);
    putBigEndian(header, height);
    // Bit depth 8, colour type 2 (RGB), standard compression and filtering, no interlacing. The
    // braced list keeps the zero bytes, at which a string built from a plain literal would end.
    header += std::string{'\x08', '\x02', '\x00', '\x00', '\x00'};

    std::string png = "\x89PNG\r\n\x1a\n";
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", std::string());
    return png;
}

} // namespace orvane::replay
