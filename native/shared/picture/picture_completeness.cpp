// The truncation checks of screenshot files: JPEG marker walk and PNG chunk walk.
#include "shared/picture/picture_completeness.h"

#include <cstring>

namespace ov::line_a {

namespace {

// Judges by structure alone whether a picture buffer reaches its end marker. imageComplete picks
// the container by signature, and the matching walk steps over segments or chunks by their stored
// lengths. Each length is checked against the bytes left before the position moves, so a buffer
// that runs out first yields false.
constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

bool startsJpeg(const uint8_t* data, uint64_t size) {
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool startsPng(const uint8_t* data, uint64_t size) {
    return size >= 8 && std::memcmp(data, kPngSignature, 8) == 0;
}

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

} // namespace

bool imageComplete(const uint8_t* data, uint64_t size) {
    if (!data || size < 3)
        return false;
    if (startsJpeg(data, size))
        return jpegComplete(data, size);
    if (startsPng(data, size))
        return pngComplete(data, size);
    return false;
}

bool jpegComplete(const uint8_t* data, uint64_t size) {
    if (!data || !startsJpeg(data, size))
        return false;
    uint64_t p = 2;
    bool frame = false;
    bool scan = false;
    for (;;) {
        while (p < size && data[p] != 0xFF)
            ++p;
        if (p >= size)
            return false;
        while (p < size && data[p] == 0xFF)
            ++p;
        if (p >= size)
            return false;
        const uint8_t marker = data[p];
        ++p;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD9)
            return frame && scan;
        if (marker == 0x00 || marker == 0xD8)
            return false;
        if (p + 2 > size)
            return false;
        // The length counts its own two bytes but not the marker, so 2 is the smallest legal value
        // and adding it to p lands just past the segment.
        const uint64_t length = (uint64_t{data[p]} << 8) | data[p + 1];
        if (length < 2 || length > size - p)
            return false;
        // C4, C8 and CC lie inside the frame header range but are not frame headers (C4 holds
        // Huffman tables).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            frame = true;
        p += length;
        if (marker != 0xDA)
            continue;
        // Scan data carries no length, so it is searched for the next real marker. FF 00 is a
        // stuffed data byte and FF D0 to FF D7 are restarts; neither ends the scan.
        for (;;) {
            if (p + 1 >= size)
                return false;
            if (data[p] != 0xFF) {
                ++p;
            } else if (data[p + 1] == 0x00 || (data[p + 1] >= 0xD0 && data[p + 1] <= 0xD7)) {
                p += 2;
            } else if (data[p + 1] == 0xFF) {
                ++p;
            } else {
                scan = true;
                break; // the marker walk resumes at this FF
            }
        }
    }
}

bool pngComplete(const uint8_t* data, uint64_t size) {
    if (!data || !startsPng(data, size) || size < 8 + 12)
        return false;
    uint64_t p = 8;
    bool header = false;
    bool pixels = false;
    for (;;) {
        const uint32_t length = bigEndian32(data + p);
        // Length, type and checksum add 12 bytes to the data: an IHDR of 13 takes 25 and moves p
        // from 8 to 33. At least 12 bytes remain on each pass, so size - p cannot wrap.
        if ((length & 0x80000000u) != 0 || uint64_t{length} + 12 > size - p)
            return false;
        const uint8_t* type = data + p + 4;
        if (std::memcmp(type, "IHDR", 4) == 0)
            header = true;
        else if (std::memcmp(type, "IDAT", 4) == 0)
            pixels = true;
        else if (std::memcmp(type, "IEND", 4) == 0)
            return header && pixels;
        p += uint64_t{length} + 12;
        if (size - p < 12)
            return false;
    }
}

} // namespace ov::line_a
