// The page's still frame message and the pick of a clicked pixel.
#include "panel/still_frame_message.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace orvane {
namespace {

// Turns a still frame into the page's "frame" message and finds the colour under a click.
// frameMessage rotates the frame, writes it as a 32-bit BMP inside a base64 data URL and turns the
// face landmarks by the same quarter turns, so they stay on the picture. pickFrame does no
// turning, so the view it is given must show the frame in the frame's own orientation. Pixels are
// stored as red, green, blue, alpha.
void put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

// BMP fields are little-endian. Writing byte by byte gives that order on any host and allows
// unaligned offsets such as 2.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        out[at + i] = uint8_t(value >> (8 * i));
}

// A point of the stored frame as it lies in the picture turned clockwise by `turns`.
std::pair<float, float> turnedPoint(float x, float y, uint32_t turns) {
    // Coordinates run from 0 to 1. One clockwise turn takes the top left corner (0, 0) to (1, 0),
    // the top right.
    switch (turns & 3u) {
    case 1:
        return {1.0f - y, x};
    case 2:
        return {1.0f - x, 1.0f - y};
    case 3:
        return {y, 1.0f - x};
    default:
        return {x, y};
    }
}

} // namespace

std::vector<uint8_t> encodeBmp(const Frame& frame) {
    const size_t pixelBytes = frame.pixels.size();
    // The upper bound keeps header plus pixels within the 32-bit file size field.
    if (pixelBytes != size_t(frame.width) * frame.height * 4 ||
        pixelBytes > std::numeric_limits<uint32_t>::max() - kBmpHeaderBytes)
        throw std::runtime_error("取色帧尺寸无效");
    // Starts zeroed, so header fields not written below are 0.
    std::vector<uint8_t> bmp(kBmpHeaderBytes + pixelBytes, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(bmp, 2, uint32_t(kBmpHeaderBytes + pixelBytes));
    put32(bmp, 10, uint32_t(kBmpHeaderBytes));
    // The size of the BITMAPV4HEADER, which has room for the channel masks set below, alpha
    // included.
    put32(bmp, 14, 108);
    put32(bmp, 18, frame.width);
    // A negative height marks the rows as top-down, so they can be copied in the frame's order
    // without a flip.
    put32(bmp, 22, uint32_t(-int32_t(frame.height)));
    put16(bmp, 26, 1);
    put16(bmp, 28, 32);
    // Compression type 3 is BI_BITFIELDS: the four masks at offsets 54 to 66 tell a reader where
    // each channel lies.
    put32(bmp, 30, 3);
    put32(bmp, 34, uint32_t(pixelBytes));
    put32(bmp, 54, 0x00FF0000u);
    put32(bmp, 58, 0x0000FF00u);
    put32(bmp, 62, 0x000000FFu);
    put32(bmp, 66, 0xFF000000u);
    put32(bmp, 70, 0x73524742u);
    uint8_t* out = bmp.data() + kBmpHeaderBytes;
    const uint8_t* in = frame.pixels.data();
    // Swaps red and blue to match the masks. The size check above makes the length a multiple of
    // 4, so i + 3 stays in range.
    for (size_t i = 0; i < pixelBytes; i += 4) {
        out[i] = in[i + 2];
        out[i + 1] = in[i + 1];
        out[i + 2] = in[i];
        out[i + 3] = in[i + 3];
    }
    return bmp;
}

std::string bmpDataUrl(const std::vector<uint8_t>& bmp) {
    static constexpr std::string_view prefix = "data:image/bmp;base64,";
    // Base64 writes 4 characters for each started group of 3 bytes: 4 bytes make 2 groups and 8
    // characters.
    const size_t encoded = 4 * ((bmp.size() + 2) / 3);
    std::string url;
    url.reserve(prefix.size() + encoded + 1);
    url.append(prefix);
    url.resize(prefix.size() + encoded + 1); // room for the terminating NUL the encoder writes
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(url.data() + prefix.size()), bmp.data(),
                                        static_cast<int>(bmp.size()));
    // The returned count leaves out the terminating NUL, so this cuts it off.
    url.resize(prefix.size() + size_t(written));
    return url;
}

nlohmann::json frameMessage(const Frame& frame, uint32_t turns) {
    // Reduced once here so that the rotation, the "turns" field and the landmarks agree; 5 acts as
    // 1.
    turns &= 3u;
    const Frame turned = rotatePreview(frame, int(turns));
    nlohmann::json message = nlohmann::json::object();
    message["protocol"] = 1;
    message["type"] = "frame";
    message["epoch"] = turned.requestId;
    message["width"] = turned.width;
    message["height"] = turned.height;
    message["turns"] = turns;
    message["url"] = bmpDataUrl(encodeBmp(turned));
    // Without facesReady the "faces" key is left out, which differs from the empty array of a
    // frame where no face was found.
    if (frame.facesReady) {
        nlohmann::json faces = nlohmann::json::array();
        for (const StillFace& face : frame.faces) {
            // A face with another number of values is left out whole rather than sent in part.
            if (face.landmarks.size() != kStillFaceLandmarkValues)
                continue;
            nlohmann::json points = nlohmann::json::array();
            for (size_t i = 0; i < face.landmarks.size(); i += 2) {
                // The landmarks come from the unturned frame, so they are turned exactly once.
                const auto [x, y] = turnedPoint(face.landmarks[i], face.landmarks[i + 1], turns);
                points.push_back(nlohmann::json::array({x, y}));
            }
            faces.push_back({{"id", face.id}, {"lm", std::move(points)}, {"yaw", face.yaw}});
        }
        message["faces"] = std::move(faces);
    }
    return message;
}

std::optional<uint32_t> pickFrame(const Frame& frame, int64_t viewWidth, int64_t viewHeight, int64_t x, int64_t y) {
    if (viewWidth <= 0 || viewHeight <= 0 || frame.width == 0 || frame.height == 0)
        return std::nullopt;
    // The smaller ratio fits the whole frame into the view, centred with bars. A 100 x 50 frame in
    // a 400 x 400 view has scale 4, is drawn 400 x 200 and starts at y = 100, so a click at (200,
    // 150) picks column 50, row 12.
    const double scale = std::min(double(viewWidth) / frame.width, double(viewHeight) / frame.height);
    // At least 1, because a very narrow frame could round to 0 and is divided by below.
    const int64_t fittedWidth = std::max<int64_t>(1, int64_t(frame.width * scale));
    const int64_t fittedHeight = std::max<int64_t>(1, int64_t(frame.height * scale));
    const int64_t offsetX = (viewWidth - fittedWidth) / 2;
    const int64_t offsetY = (viewHeight - fittedHeight) / 2;
    if (x < offsetX || x >= offsetX + fittedWidth || y < offsetY || y >= offsetY + fittedHeight)
        return std::nullopt;
    // Guards the pointer arithmetic below against a buffer that does not match the stated size.
    if (frame.pixels.size() != size_t(frame.width) * frame.height * 4)
        return std::nullopt;
    // The clamp keeps a rounding error at the far edge from reaching one past the last column.
    const auto column =
        std::min<uint64_t>(frame.width - 1, uint64_t(double(frame.width) * double(x - offsetX) / double(fittedWidth)));
    const auto row = std::min<uint64_t>(frame.height - 1,
                                        uint64_t(double(frame.height) * double(y - offsetY) / double(fittedHeight)));
    const uint8_t* pixel = frame.pixels.data() + (row * frame.width + column) * 4;
    // A fully transparent pixel has no colour to pick.
    if (pixel[3] == 0)
        return std::nullopt;
    // Red goes into the lowest byte and alpha is forced to full: red 255, green 128, blue 0 gives
    // 0xFF0080FF.
    return 0xFF000000u | uint32_t(pixel[2]) << 16 | uint32_t(pixel[1]) << 8 | pixel[0];
}

} // namespace orvane
