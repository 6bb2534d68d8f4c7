// Writes test pictures through libjpeg and libpng.
#include "picture_files.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

namespace orvane::test {

// Turns RGBA8 pixels into complete JPEG or PNG files held in strings, and stores such strings on
// disk. jpegBytes compresses through libjpeg's memory destination and, for a positive orientation,
// puts the payload built by exifBlock into an APP1 marker ahead of the first scanline. pngBytes
// reduces the pixels to the asked colour type and lets libpng push its output through appendPng
// into a local string. Nothing is shared between calls.
std::string exifBlock(int orientation, bool littleEndian) {
    // The length is given because a plain literal would end at its first zero byte and lose both.
    std::string b("Exif\0\0", 6);
    const auto u16 = [&](unsigned v) {
        if (littleEndian) {
            b.push_back(static_cast<char>(v & 0xFF));
            b.push_back(static_cast<char>(v >> 8));
        } else {
            b.push_back(static_cast<char>(v >> 8));
            b.push_back(static_cast<char>(v & 0xFF));
        }
    };
    const auto u32 = [&](unsigned v) {
        if (littleEndian) {
            u16(v & 0xFFFF);
            u16(v >> 16);
        } else {
            u16(v >> 16);
            u16(v & 0xFFFF);
        }
    };
    b += littleEndian ? "II" : "MM";
    u16(42);
    // Offsets count from the byte-order mark, not from "Exif", and the header takes 2 + 2 + 4 = 8
    // bytes, so the first directory follows at once.
    u32(8);
    u16(1);      // one entry
    u16(0x0112); // orientation
    u16(3);      // SHORT
    u32(1);
    // A SHORT fills the first two bytes of the four-byte value field in either byte order.
    // Orientation 6 gives 06 00 00 00 or 00 06 00 00, while u32 would put the big-endian 6 in the
    // wrong half.
    u16(static_cast<unsigned>(orientation));
    u16(0);
    u32(0); // no next IFD
    return b;
}

std::string jpegBytes(const RgbaPicture& picture, int quality, int orientation) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the memory itself. The pointer and size are final only
    // after jpeg_finish_compress, and the caller frees the buffer, as jpeg_destroy_compress does
    // not.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = picture.width;
    info.image_height = picture.height;
    info.input_components = 4;
    // Must stand before jpeg_set_defaults, which derives the file's colour space from it. The
    // alpha byte is skipped, not blended.
    info.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (orientation > 0) {
        const std::string exif = exifBlock(orientation);
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                          static_cast<unsigned>(exif.size()));
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.rgba.data() + size_t{info.next_scanline} * picture.width * 4);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

namespace {

void appendPng(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void flushPng(png_structp) {}

} // namespace

std::string pngBytes(const RgbaPicture& picture, int colourType, int bitDepth, bool interlaced) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png write failed");
    }
    png_set_write_fn(png, &out, appendPng, flushPng);
    const int channels = colourType == 6 ? 4 : colourType == 2 ? 3 : 1;
    std::vector<png_color> palette;
    std::map<uint32_t, uint8_t> indices;
    if (colourType == 3) {
        for (size_t i = 0; i < size_t{picture.width} * picture.height; ++i) {
            const uint8_t* p = picture.rgba.data() + i * 4;
            const uint32_t key = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
            // Alpha is not part of the key. From the 257th colour on nothing is added, so the
            // lookup while rows are written yields index 0 for it.
            if (!indices.count(key) && palette.size() < 256) {
                indices[key] = static_cast<uint8_t>(palette.size());
                palette.push_back({p[0], p[1], p[2]});
            }
        }
    }
    png_set_IHDR(png, info, picture.width, picture.height, colourType == 3 ? 8 : bitDepth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (colourType == 3)
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    const size_t bytesPerSample = bitDepth == 16 && colourType != 3 ? 2 : 1;
    std::vector<uint8_t> row(size_t{picture.width} * static_cast<size_t>(channels) * bytesPerSample);
    for (uint32_t line = 0; line < picture.height * static_cast<uint32_t>(passes); ++line) {
        const uint32_t y = line % picture.height;
        for (uint32_t x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.rgba.data() + (size_t{y} * picture.width + x) * 4;
            for (int c = 0; c < channels; ++c) {
                uint8_t value = p[c];
                if (colourType == 3)
                    value = indices[(uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]];
                const size_t at = (size_t{x} * static_cast<size_t>(channels) + static_cast<size_t>(c)) * bytesPerSample;
                row[at] = value;
                if (bytesPerSample == 2)
                    row[at + 1] = value; // v * 257
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace orvane::test
