// JPEG and PNG decoding of screenshot files with libjpeg-turbo and libpng: header first, limits
// checked, then the pixels as RGBA8 and the EXIF orientation applied. Both libraries report
// errors through longjmp; every object whose lifetime spans a setjmp is declared before it.
#include "shared/picture/picture_decoder.h"

#include "shared/picture/picture_completeness.h"
#include "shared/picture/picture_rows.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <png.h>

namespace orvane_picture {

namespace {

// Turns the bytes of a picture into RGBA rows handed to a RowSink, and wraps that in calls that
// work on a buffer or a path. decodeRows picks the library by signature; the sink first judges the
// header in accept, then gets start once, and for each row supplies memory through row and is told
// through done. decodeUpright puts the file limits in front and turns the finished picture
// afterwards. Codes start as kUnreadable and become kDecoded only after the last row, so an error
// jump midway cannot look like success.
constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

PictureKind kindOf(const uint8_t* data, uint64_t size) {
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return PictureKind::Jpeg;
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0)
        return PictureKind::Png;
    return PictureKind::None;
}

// Size rules on the stored header; the orientation only swaps the sides.
DecodeCode checkSize(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0)
        return kUnreadable;
    // The pixel count is judged before the sides, which decides the code: 20000 x 20000 is
    // 400000000 pixels and gives kTooLarge, while 9000 x 9000 is 81000000 and falls through to the
    // side rule as kUnreadable.
    if (uint64_t{width} * height > kMaxPixels)
        return kTooLarge;
    if (width > kMaxSide || height > kMaxSide)
        return kUnreadable; // analysis would refuse it; never allocate its pixels
    return kDecoded;
}

// ---- JPEG ----

struct JpegError {
    // Must stay the first member: jpegErrorExit gets a pointer to the manager and casts it back to
    // the whole JpegError to reach jump.
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
};

// libjpeg requires that error_exit does not return; the jump lands at the setjmp in jpegRun, which
// then reports false.
[[noreturn]] void jpegErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}
void jpegNoOutput(j_common_ptr) {}

// Lives in jpegRead, outside the function that calls setjmp, so the destructor releases libjpeg's
// memory on every way out, error jumps included. The created flag keeps it from destroying an
// object that was never set up.
struct JpegState {
    jpeg_decompress_struct info{};
    JpegError error{};
    bool created = false;
    ~JpegState() {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

// A file can carry several APP1 segments, for example XMP beside EXIF. Those that yield 1 are
// passed over, and the first with another orientation wins.
int32_t jpegOrientation(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1) {
            const int32_t orientation = exifOrientation(marker->data, marker->data_length, true);
            if (orientation != 1)
                return orientation;
        }
    return 1;
}

// The steps after setjmp change only objects the caller owns (reached through references), so
// nothing the longjmp lands beside is left indeterminate. False when libjpeg refused the data.
bool jpegRun(JpegState& state, const uint8_t* data, uint64_t size, PictureHeader& header, RowSink* sink,
             DecodeCode* code) {
    if (setjmp(state.error.jump) != 0)
        return false;
    jpeg_create_decompress(&state.info);
    state.created = true;
    jpeg_mem_src(&state.info, data, static_cast<unsigned long>(size));
    // Has to precede jpeg_read_header, since libjpeg drops APP1 segments it was not told to save.
    // 0xFFFF is the largest value a segment length can hold, so none is cut short.
    jpeg_save_markers(&state.info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&state.info, TRUE) != JPEG_HEADER_OK)
        return false;
    header.kind = PictureKind::Jpeg;
    header.width = state.info.image_width;
    header.height = state.info.image_height;
    header.orientation = jpegOrientation(state.info);
    if (!sink)
        return true;
    *code = sink->accept(header);
    // A refusal by the sink still returns true: false would make jpegRead replace the sink's code
    // with kUnreadable.
    if (*code != kDecoded)
        return true;
    *code = kUnreadable; // until the last row is in
    // Output settings count only between jpeg_read_header and jpeg_start_decompress. This
    // libjpeg-turbo colour space writes four bytes per pixel with alpha 255.
    state.info.out_color_space = JCS_EXT_RGBA;
    state.info.scale_num = 1;
    state.info.scale_denom = sink->jpegScaleDenominator(header);
    jpeg_start_decompress(&state.info);
    // With a denominator above 1 the output is smaller than the header says, so start gets the
    // output size. The check for four components matters because the sink's rows are written at
    // four bytes per pixel.
    if (state.info.output_components != 4 || state.info.output_width == 0 || state.info.output_height == 0 ||
        !sink->start(state.info.output_width, state.info.output_height))
        return false;
    while (state.info.output_scanline < state.info.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline and done
        // must name the row just filled.
        const uint32_t y = state.info.output_scanline;
        JSAMPROW row = sink->row(y);
        if (jpeg_read_scanlines(&state.info, &row, 1) != 1)
            return false;
        if (!sink->done(y)) {
            *code = kStopped;
            return true;
        }
    }
    // Can still raise an error and jump, which is why kDecoded is set only after it.
    jpeg_finish_decompress(&state.info);
    *code = kDecoded;
    return true;
}

// The header (kind None when unreadable) and, with a sink, the decoded rows; *code receives the
// outcome.
PictureHeader jpegRead(const uint8_t* data, uint64_t size, RowSink* sink, DecodeCode* code) {
    PictureHeader header;
    // jpeg_mem_src takes an unsigned long, which has 32 bits on some platforms. The code is left
    // untouched here; decodeRows has already set it to kUnreadable.
    if (size > 0xFFFFFFFFu)
        return header;
    JpegState state;
    state.info.err = jpeg_std_error(&state.error.manager);
    state.error.manager.error_exit = jpegErrorExit;
    state.error.manager.emit_message = jpegQuiet;
    state.error.manager.output_message = jpegNoOutput;
    // After a failure a call without a sink gets an empty header, so kind None signals the error.
    // A call with a sink keeps the header fields read so far and learns of the error from the
    // code.
    if (!jpegRun(state, data, size, header, sink, code)) {
        if (code)
            *code = kUnreadable;
        if (!sink)
            header = PictureHeader{};
    }
    return header;
}

// ---- PNG ----

struct PngSource {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t at = 0;
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // at never passes size, so the subtraction cannot wrap. With 100 bytes and at = 90, a request
    // for 12 exceeds the 10 left and png_error leaves through pngFail without reaching the copy.
    if (length > source->size - source->at)
        png_error(png, "truncated");
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}

void pngWarning(png_structp, png_const_charp) {}
[[noreturn]] void pngFail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Owned by pngReadPicture, so the libpng structs are released after an error jump out of pngRun as
// well. info may still be null if only the first struct was created.
struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngState() {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// An interlaced picture completes its rows only in the last pass. A sink that does not keep its
// rows gets them from a whole-picture buffer afterwards, which the caller owns (declared before
// setjmp) and which is bounded by kMaxInterlacedPixels.
bool pngRun(PngState& state, PngSource& source, PictureHeader& header, RowSink* sink, DecodeCode* code,
            std::vector<uint8_t>& whole) {
    if (setjmp(png_jmpbuf(state.png)) != 0)
        return false;
    png_set_read_fn(state.png, &source, pngRead);
    png_set_user_limits(state.png, 0x7FFFFFFF, 0x7FFFFFFF); // the size rule decides
    png_read_info(state.png, state.info);
    header.kind = PictureKind::Png;
    header.width = png_get_image_width(state.png, state.info);
    header.height = png_get_image_height(state.png, state.info);
#ifdef PNG_eXIf_SUPPORTED
    png_bytep exif = nullptr;
    png_uint_32 exifSize = 0;
    // png_read_info stops at the first IDAT, so only an eXIf chunk ahead of the pixels is seen
    // here. The chunk has no "Exif" prefix, hence false.
    if (png_get_eXIf_1(state.png, state.info, &exifSize, &exif) != 0 && exifSize > 0 && exif)
        header.orientation = exifOrientation(exif, exifSize, false);
#endif
    if (!sink)
        return true;
    *code = sink->accept(header);
    if (*code != kDecoded)
        return true;
    *code = kUnreadable;
    // These requests bring each PNG colour type and depth to 8-bit RGBA and must all precede
    // png_read_update_info. Transparency from tRNS becomes alpha; the filler adds 255 only where
    // no alpha channel exists.
    png_set_strip_16(state.png);
    png_set_packing(state.png);
    png_set_palette_to_rgb(state.png);
    png_set_expand_gray_1_2_4_to_8(state.png);
    png_set_gray_to_rgb(state.png);
    if (png_get_valid(state.png, state.info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(state.png);
    png_set_filler(state.png, 0xFF, PNG_FILLER_AFTER);
    // Gives 7 passes for an interlaced picture and 1 otherwise; libpng then expects every row to
    // be read once per pass.
    const int passes = png_set_interlace_handling(state.png);
    png_read_update_info(state.png, state.info);
    const size_t stride = size_t{header.width} * 4;
    // Confirms that the conversions really led to four bytes per pixel, for example 400 bytes for
    // a width of 100. A longer row would be written past the sink's memory.
    if (png_get_rowbytes(state.png, state.info) != stride || !sink->start(header.width, header.height))
        return false;
    if (passes > 1 && !sink->keepsRows()) {
        // Checked before the buffer is allocated: 8000 x 6250 is exactly 50000000 and passes, 8192
        // x 8192 is 67108864 and does not. The sink has already had start by now, so it must cope
        // with no rows following.
        if (uint64_t{header.width} * header.height > kMaxInterlacedPixels) {
            *code = kTooLarge;
            return true;
        }
        whole.assign(stride * header.height, 0);
        // Each pass fills in only its own pixels and leaves the others in the row as they are, so
        // the same buffer must be offered again on every pass.
        for (int pass = 0; pass < passes; ++pass)
            for (uint32_t y = 0; y < header.height; ++y)
                png_read_row(state.png, whole.data() + y * stride, nullptr);
        for (uint32_t y = 0; y < header.height; ++y) {
            std::memcpy(sink->row(y), whole.data() + y * stride, stride);
            if (!sink->done(y)) {
                *code = kStopped;
                return true;
            }
        }
    } else {
        // Serves single-pass pictures for any sink, and interlaced ones for sinks that keep their
        // rows. In the latter case row(y) must return the same memory in each pass, and done is
        // held back until the last pass, when the row is final.
        for (int pass = 0; pass < passes; ++pass)
            for (uint32_t y = 0; y < header.height; ++y) {
                png_read_row(state.png, sink->row(y), nullptr);
                if (pass == passes - 1 && !sink->done(y)) {
                    *code = kStopped;
                    return true;
                }
            }
    }
    *code = kDecoded;
    return true;
}

PictureHeader pngReadPicture(const uint8_t* data, uint64_t size, RowSink* sink, DecodeCode* code) {
    PictureHeader header;
    PngState state;
    PngSource source{data, size, 0};
    std::vector<uint8_t> whole;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarning);
    if (state.png)
        state.info = png_create_info_struct(state.png);
    // The order matters: pngRun uses both structs at once, so it runs only when both were created.
    if (!state.png || !state.info || !pngRun(state, source, header, sink, code, whole)) {
        if (code)
            *code = kUnreadable;
        if (!sink)
            header = PictureHeader{};
    }
    return header;
}

// Keeps every row in one picture, under the size rules of screenshot analysis.
class WholePicture final : public RowSink {
public:
    explicit WholePicture(Picture& out) : out_(out) {}
    DecodeCode accept(const PictureHeader& header) override { return checkSize(header.width, header.height); }
    bool start(uint32_t width, uint32_t height) override {
        out_.width = width;
        out_.height = height;
        out_.rgba.assign(size_t{width} * height * 4, 0);
        return true;
    }
    uint8_t* row(uint32_t y) override { return out_.rgba.data() + size_t{y} * out_.width * 4; }
    bool done(uint32_t) override { return true; }
    bool keepsRows() const override { return true; }

private:
    Picture& out_;
};

uint16_t read16(const uint8_t* p, bool little) {
    return little ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Each byte is widened before shifting, since a byte of 0x80 or more shifted left by 24 would not
// fit a signed int.
uint32_t read32(const uint8_t* p, bool little) {
    return little ? uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24)
                  : (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

} // namespace

int32_t exifOrientation(const uint8_t* data, uint64_t size, bool withExifPrefix) {
    if (!data)
        return 1;
    if (withExifPrefix) {
        if (size < 6 || std::memcmp(data, "Exif\0\0", 6) != 0)
            return 1;
        // Offsets inside the block count from the TIFF header, so the prefix has to be gone before
        // any of them is used.
        data += 6;
        size -= 6;
    }
    if (size < 8)
        return 1;
    bool little = false;
    if (data[0] == 'I' && data[1] == 'I')
        little = true;
    else if (!(data[0] == 'M' && data[1] == 'M'))
        return 1;
    if (read16(data + 2, little) != 42)
        return 1;
    const uint64_t ifd = read32(data + 4, little);
    // Testing ifd > size first keeps size - ifd from wrapping on an offset beyond the block; the
    // same pattern guards each entry below.
    if (ifd > size || size - ifd < 2)
        return 1;
    const uint32_t count = read16(data + ifd, little);
    const uint64_t first = ifd + 2;
    for (uint32_t i = 0; i < count; ++i) {
        // Entries take 12 bytes: tag, type, count and value. With the directory at 8, first is 10
        // and entry 2 starts at 34, so the block needs at least 46 bytes for it.
        const uint64_t at = first + uint64_t{i} * 12;
        if (at > size || size - at < 12)
            return 1;
        const uint8_t* entry = data + at;
        if (read16(entry, little) != 0x0112)
            continue;
        const uint16_t type = read16(entry + 2, little);
        const uint32_t values = read32(entry + 4, little);
        if (type != 3 || values != 1)
            return 1; // a SHORT holding one value
        // A SHORT sits in the first two bytes of the four-byte value field in either byte order,
        // so reading all four would give a wrong number for big-endian data.
        const uint16_t value = read16(entry + 8, little);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

PictureHeader readPictureHeader(const uint8_t* data, uint64_t size) {
    if (!data)
        return {};
    switch (kindOf(data, size)) {
    case PictureKind::Jpeg:
        return jpegRead(data, size, nullptr, nullptr);
    case PictureKind::Png:
        return pngReadPicture(data, size, nullptr, nullptr);
    case PictureKind::None:
        break;
    }
    return {};
}

void applyOrientation(Picture& picture, int32_t orientation) {
    // Orientation 1 needs no work. The size test keeps the copies below inside the buffer when the
    // sides and the data disagree.
    if (orientation < 2 || orientation > 8 || picture.rgba.size() != size_t{picture.width} * picture.height * 4)
        return;
    const size_t w = picture.width;
    const size_t h = picture.height;
    const bool swap = orientation >= 5;
    const size_t outW = swap ? h : w;
    const size_t outH = swap ? w : h;
    std::vector<uint8_t> out(picture.rgba.size());
    for (size_t y = 0; y < outH; ++y) {
        for (size_t x = 0; x < outW; ++x) {
            // For each output pixel this finds the source pixel. Orientation 6 on a 4 x 3 picture
            // gives a 3 x 4 one: output (2, 0) takes source (0, 0), so the top left corner moves
            // to the top right, a quarter turn clockwise.
            size_t sx = x, sy = y;
            switch (orientation) {
            case 2:
                sx = w - 1 - x;
                break;
            case 3:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case 4:
                sy = h - 1 - y;
                break;
            case 5:
                sx = y;
                sy = x;
                break;
            case 6:
                sx = y;
                sy = h - 1 - x;
                break;
            case 7:
                sx = w - 1 - y;
                sy = h - 1 - x;
                break;
            case 8:
                sx = w - 1 - y;
                sy = x;
                break;
            default:
                break;
            }
            std::memcpy(out.data() + (y * outW + x) * 4, picture.rgba.data() + (sy * w + sx) * 4, 4);
        }
    }
    // Replaced only now because every copy above reads the old pixels with the old width.
    picture.rgba = std::move(out);
    picture.width = static_cast<uint32_t>(outW);
    picture.height = static_cast<uint32_t>(outH);
}

DecodeCode decodeRows(const uint8_t* data, uint64_t size, RowSink& sink, PictureHeader& header) {
    DecodeCode code = kUnreadable;
    header = PictureHeader{};
    if (!data || size == 0)
        return kUnreadable;
    switch (kindOf(data, size)) {
    case PictureKind::Jpeg:
        header = jpegRead(data, size, &sink, &code);
        break;
    case PictureKind::Png:
        // The size stands in the first chunk; judge it before libpng reads any further chunk.
        if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
            // Signature, chunk length and chunk type fill bytes 0 to 15, so the width stands at 16
            // and the height at 20, both big-endian.
            const auto big = [&](size_t at) {
                return (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) | (uint32_t{data[at + 2]} << 8) |
                       uint32_t{data[at + 3]};
            };
            PictureHeader early;
            early.kind = PictureKind::Png;
            early.width = big(16);
            early.height = big(20);
            // pngRun asks accept again with the header libpng read, so a sink must bear two calls
            // for one PNG. On a refusal here the caller's header stays empty.
            if (const DecodeCode verdict = sink.accept(early); verdict != kDecoded)
                return verdict;
        }
        header = pngReadPicture(data, size, &sink, &code);
        break;
    case PictureKind::None:
        return kUnreadable;
    }
    return code;
}

DecodeCode decodeUpright(const uint8_t* data, uint64_t size, bool checkComplete, RowSink& sink, Picture& out) {
    out = Picture{};
    if (!data || size == 0)
        return kUnreadable;
    // Stands before the completeness check so that an oversized buffer is not walked first.
    if (size > kMaxFileBytes)
        return kTooLarge;
    if (checkComplete && !ov::line_a::imageComplete(data, size))
        return kUnreadable;
    PictureHeader header;
    const DecodeCode code = decodeRows(data, size, sink, header);
    if (code != kDecoded) {
        // Drops rows already written when the decode failed or was stopped partway, so out never
        // holds half a picture.
        out = Picture{};
        return code;
    }
    applyOrientation(out, header.orientation);
    return kDecoded;
}

DecodeCode decodePicture(const uint8_t* data, uint64_t size, bool checkComplete, Picture& out) {
    // The same out is the sink's target and the picture decodeUpright turns at the end.
    WholePicture sink(out);
    return decodeUpright(data, size, checkComplete, sink, out);
}

DecodeCode readPictureFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (!acceptedExtension(path.string()))
        return kUnreadable;
    // O_NONBLOCK keeps the open from hanging on a named pipe with no writer; such a file is then
    // refused by the S_ISREG test.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return kUnreadable;
    struct stat info {};
    // Asking the descriptor instead of the path ensures that type and size belong to the very file
    // that is read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        ::close(fd);
        return kUnreadable;
    }
    if (static_cast<uint64_t>(info.st_size) > kMaxFileBytes) {
        ::close(fd);
        return kTooLarge;
    }
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        // A read may return fewer bytes than asked, so the loop goes on from got. The buffer keeps
        // the size found by fstat, so bytes appended meanwhile are not read.
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got); // a file that shrank while read is judged on what was there
    return kDecoded;
}

DecodeCode decodePictureFile(const std::filesystem::path& path, bool checkComplete, Picture& out) {
    out = Picture{};
    std::vector<uint8_t> bytes;
    const DecodeCode read = readPictureFile(path, bytes);
    return read == kDecoded ? decodePicture(bytes.data(), bytes.size(), checkComplete, out) : read;
}

bool acceptedExtension(std::string_view path) {
    const size_t dot = path.rfind('.');
    const size_t separator = path.find_last_of("/\\");
    // A dot in a folder name does not count: in "a.b/c" the dot at 1 comes before the separator at
    // 3, so the name has no extension.
    if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator))
        return false;
    std::string extension(path.substr(dot + 1));
    // Lowers only A to Z by hand, so the result does not depend on the locale.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension == "jpg" || extension == "jpeg" || extension == "png";
}

} // namespace orvane_picture
