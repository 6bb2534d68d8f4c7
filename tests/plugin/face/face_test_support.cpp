/*
 * Builds, loads, transforms and saves the RGBA frames that the face tests work on. Photos are
 * decoded to four tightly packed bytes per pixel, and the scaling and rolling helpers rely on that
 * layout when they index pixels. Scaling goes through one resize step that picks area averaging or
 * bilinear sampling, while letterboxing and rolling draw onto a black opaque canvas. Failures to
 * open or write a file are thrown as runtime errors.
 */
#include "face_test_support.h"

#include "face/still_face_detector.h"

#include <jpeglib.h>
#include <png.h>
#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace orvane::test {

FaceInput blackFrame(std::uint32_t width, std::uint32_t height) {
    FaceInput in;
    in.width = width;
    in.height = height;
    in.generation = 1;
    in.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
    for (std::size_t i = 3; i < in.pixels.size(); i += 4)
        in.pixels[i] = 255;
    return in;
}

void paintSquare(FaceInput& frame, int cx, int cy, int side, std::uint8_t value) {
    // Whole-number halving puts the extra pixel of an even side on the left and top: cx = 10 with
    // side 4 covers 8 to 11, with side 5 it covers 8 to 12. The loops clip to the frame, so the
    // centre may lie near or beyond an edge.
    const int x0 = cx - side / 2, y0 = cy - side / 2;
    for (int y = std::max(y0, 0); y < std::min(y0 + side, static_cast<int>(frame.height)); ++y)
        for (int x = std::max(x0, 0); x < std::min(x0 + side, static_cast<int>(frame.width)); ++x) {
            std::uint8_t* p =
                &frame.pixels[(static_cast<std::size_t>(y) * frame.width + static_cast<std::size_t>(x)) * 4];
            p[0] = p[1] = p[2] = value;
            p[3] = 255;
        }
}

std::optional<std::filesystem::path> sharedDir() {
    std::filesystem::path dir = ORVANE_TEST_SHARED_DIR;
    // A non-empty variable replaces the built-in directory outright. If the detector model is not
    // under it, the result is empty, with no return to the built-in one.
    if (const char* env = std::getenv("ORVANE_SHARED_DIR"); env && *env)
        dir = env;
    if (std::filesystem::exists(dir / "models" / "face_detector.onnx"))
        return dir;
    return std::nullopt;
}

namespace {

FaceInput loadPng(const std::filesystem::path& path) {
    png_image image;
    // libpng's simplified API needs the struct zeroed and its version set before the read begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error("png: cannot read");
    // Set after the header is read, which fills in the file's own format, and before the buffer is
    // sized, so that both the size and the decoded rows use four bytes per pixel.
    image.format = PNG_FORMAT_RGBA;
    FaceInput in;
    in.width = image.width;
    in.height = image.height;
    in.generation = 1;
    in.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, in.pixels.data(), 0, nullptr))
        throw std::runtime_error("png: decode");
    return in;
}

FaceInput loadJpeg(const std::filesystem::path& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "rb"), fclose);
    if (!file)
        throw std::runtime_error("jpeg: cannot open");
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    // The error manager has to be in place before the decompressor is created, because creation
    // can already report errors through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file.get());
    jpeg_read_header(&info, TRUE);
    // Reading the header sets a default output colour space, so this goes after it and before
    // decompression starts. The row buffer counts on three bytes per pixel.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    FaceInput in;
    in.width = info.output_width;
    in.height = info.output_height;
    in.generation = 1;
    in.pixels.resize(static_cast<std::size_t>(in.width) * in.height * 4);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(in.width) * 3);
    while (info.output_scanline < info.output_height) {
        // Taken before the read, because reading a scanline advances the counter.
        const std::size_t y = info.output_scanline;
        JSAMPROW rows[] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (std::size_t x = 0; x < in.width; ++x) {
            std::uint8_t* p = &in.pixels[(y * in.width + x) * 4];
            p[0] = row[x * 3];
            p[1] = row[x * 3 + 1];
            p[2] = row[x * 3 + 2];
            p[3] = 255;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return in;
}

} // namespace

FaceInput loadPhoto(const std::filesystem::path& path) {
    // The comparison is exact: a name ending in .PNG goes to the JPEG decoder, as does any other
    // extension.
    return path.extension() == ".png" ? loadPng(path) : loadJpeg(path);
}

namespace {

// Bilinear value of channel c at a real pixel position (pixel centres on whole numbers), edges
// clamped.
float bilinear(const FaceInput& f, double x, double y, std::size_t c) {
    x = std::clamp(x, 0.0, static_cast<double>(f.width - 1));
    y = std::clamp(y, 0.0, static_cast<double>(f.height - 1));
    // After the clamp the position is not negative, so the cast rounds down. At x = 2.25 pixel 2
    // weighs 0.75 and pixel 3 weighs 0.25; on the last column both neighbours are the same pixel.
    const auto x0 = static_cast<std::uint32_t>(x), y0 = static_cast<std::uint32_t>(y);
    const std::uint32_t x1 = std::min(x0 + 1, f.width - 1), y1 = std::min(y0 + 1, f.height - 1);
    const double fx = x - x0, fy = y - y0;
    const auto p = [&](std::uint32_t px, std::uint32_t py) {
        return static_cast<double>(f.pixels[(static_cast<std::size_t>(py) * f.width + px) * 4 + c]);
    };
    return static_cast<float>((1 - fy) * ((1 - fx) * p(x0, y0) + fx * p(x1, y0)) +
                              fy * ((1 - fx) * p(x0, y1) + fx * p(x1, y1)));
}

FaceInput resized(const FaceInput& frame, std::uint32_t w, std::uint32_t h) {
    if (w == frame.width && h == frame.height)
        return frame;
    // Copying the whole frame carries the generation and capture time over; the pixels are then
    // replaced.
    FaceInput out = frame;
    out.width = w;
    out.height = h;
    if (w <= frame.width && h <= frame.height) {
        out.pixels = face_detail::shrinkArea(frame.pixels.data(), frame.width, frame.height, w, h);
        return out;
    }
    out.pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
    // Pixel centres are mapped onto pixel centres. Widening 2 pixels to 4 gives sx = 0.5, so
    // output pixel 1 samples (1 + 0.5) x 0.5 - 0.5 = 0.25, and pixel 0 samples -0.25, which is
    // clamped to the edge.
    const double sx = static_cast<double>(frame.width) / w, sy = static_cast<double>(frame.height) / h;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::size_t c = 0; c < 4; ++c)
                out.pixels[(static_cast<std::size_t>(y) * w + x) * 4 + c] = static_cast<std::uint8_t>(
                    std::lround(bilinear(frame, (x + 0.5) * sx - 0.5, (y + 0.5) * sy - 0.5, c)));
    return out;
}

} // namespace

FaceInput fitWithin(const FaceInput& frame, std::uint32_t longSide) {
    const std::uint32_t L = std::max(frame.width, frame.height);
    if (L <= longSide)
        return frame;
    // A 4000 x 3000 frame with a limit of 1600 gives k = 0.4 and so 1600 x 1200.
    const double k = static_cast<double>(longSide) / L;
    return resized(frame, static_cast<std::uint32_t>(std::lround(frame.width * k)),
                   static_cast<std::uint32_t>(std::lround(frame.height * k)));
}

FaceInput letterbox(const FaceInput& frame, std::uint32_t width, std::uint32_t height) {
    const double k = std::min(static_cast<double>(width) / frame.width, static_cast<double>(height) / frame.height);
    // The cap keeps rounding from making the picture larger than the canvas, which would wrap the
    // unsigned offsets below. A 1920 x 1080 frame in 640 x 640 becomes 640 x 360 with 140 black
    // rows above and below.
    const FaceInput inner = resized(frame, std::min(width, static_cast<std::uint32_t>(std::lround(frame.width * k))),
                                    std::min(height, static_cast<std::uint32_t>(std::lround(frame.height * k))));
    FaceInput out = blackFrame(width, height);
    out.generation = frame.generation;
    out.captureTime = frame.captureTime;
    const std::uint32_t ox = (width - inner.width) / 2, oy = (height - inner.height) / 2;
    for (std::uint32_t y = 0; y < inner.height; ++y)
        std::memcpy(&out.pixels[(static_cast<std::size_t>(y + oy) * width + ox) * 4],
                    &inner.pixels[static_cast<std::size_t>(y) * inner.width * 4],
                    static_cast<std::size_t>(inner.width) * 4);
    return out;
}

std::array<double, 2> RolledFrame::toRolled(double x, double y) const {
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    // Offsets are taken from the centre with y pointing down, so a positive angle turns clockwise.
    // At 90 degrees the right edge middle (200, 50) of a 200 x 100 frame lands at (50, 200), the
    // bottom middle of the 100 x 200 canvas.
    const double dx = x - sourceWidth / 2, dy = y - sourceHeight / 2;
    return {frame.width / 2.0 + c * dx - s * dy, frame.height / 2.0 + s * dx + c * dy};
}

RolledFrame rollFrame(const FaceInput& frame, double degrees) {
    RolledFrame rolled;
    rolled.degrees = degrees;
    rolled.sourceWidth = frame.width;
    rolled.sourceHeight = frame.height;
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    // The canvas is the bounding box of the turned frame. The small subtraction stops a rounding
    // residue, such as the cosine of 90 degrees not being quite zero, from adding a pixel.
    const auto w = static_cast<std::uint32_t>(std::ceil(std::abs(c) * frame.width + std::abs(s) * frame.height - 1e-6));
    const auto h = static_cast<std::uint32_t>(std::ceil(std::abs(s) * frame.width + std::abs(c) * frame.height - 1e-6));
    rolled.frame = blackFrame(w, h);
    rolled.frame.generation = frame.generation;
    rolled.frame.captureTime = frame.captureTime;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Pixel centres: the inverse turn of the canvas position onto the source.
            const double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
            const double sx = c * dx + s * dy + frame.width / 2.0 - 0.5,
                         sy = -s * dx + c * dy + frame.height / 2.0 - 0.5;
            // Canvas pixels that map outside the source keep the black of the canvas. The
            // half-pixel margin still admits the outer half of the border pixels, which the
            // sampler clamps.
            if (sx < -0.5 || sy < -0.5 || sx > frame.width - 0.5 || sy > frame.height - 0.5)
                continue;
            std::uint8_t* p = &rolled.frame.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
            // Alpha is not sampled; it stays at the 255 the canvas was made with.
            for (std::size_t k = 0; k < 3; ++k)
                p[k] = static_cast<std::uint8_t>(std::lround(bilinear(frame, sx, sy, k)));
        }
    return rolled;
}

void savePng(const FaceInput& frame, const std::filesystem::path& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = frame.width;
    image.height = frame.height;
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, frame.pixels.data(), 0, nullptr))
        throw std::runtime_error("png: cannot write");
}

} // namespace orvane::test
