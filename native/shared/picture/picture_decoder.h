#pragma once
// Screenshot files to tightly packed RGBA8 rows: JPEG through libjpeg-turbo and PNG through
// libpng, the EXIF orientation applied, the file and picture size checked against the limits
// before any pixel is decoded. Safe on any thread (no shared state).

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace orvane_picture {

inline constexpr uint64_t kMaxFileBytes = 41943040; // 40 MiB
inline constexpr uint64_t kMaxPixels = 209715200;   // width x height
inline constexpr uint32_t kMaxSide = 8192;          // the largest side screenshot analysis accepts
// An interlaced PNG completes its rows only in its last pass, so a decode that scales it down on
// the way must hold it whole first: such pictures above this size count as too large.
inline constexpr uint64_t kMaxInterlacedPixels = 50000000;

enum DecodeCode : int32_t {
    kDecoded = 0,
    kUnreadable = 1, // missing, a folder, empty, not a whole JPEG or PNG, a side of 0 or above kMaxSide
    kTooLarge = 2,   // file above kMaxFileBytes or more than kMaxPixels pixels
    kStopped = 3,    // the caller asked the decode to stop; nothing was kept
};

enum class PictureKind { None, Jpeg, Png };

struct PictureHeader {
    PictureKind kind = PictureKind::None;
    uint32_t width = 0; // as stored, before the orientation is applied
    uint32_t height = 0;
    int32_t orientation = 1; // EXIF 1..8 (1 when absent or unreadable)
};

struct Picture {
    std::vector<uint8_t> rgba; // width x height x 4, top row first, alpha 255 where the file has none
    uint32_t width = 0;        // as displayed (orientation applied)
    uint32_t height = 0;
};

// The container's header (size, orientation) without decoding pixels; kind None when the bytes
// are neither a readable JPEG nor a readable PNG header.
PictureHeader readPictureHeader(const uint8_t* data, uint64_t size);

// The orientation tag (1..8) of an EXIF block as carried by a JPEG APP1 segment (starting
// "Exif\0\0") or a PNG eXIf chunk (starting at the TIFF header); 1 when absent or malformed.
int32_t exifOrientation(const uint8_t* data, uint64_t size, bool withExifPrefix);

// Decodes an in-memory file. checkComplete refuses a file the truncation checks find cut off.
DecodeCode decodePicture(const uint8_t* data, uint64_t size, bool checkComplete, Picture& out);

// Reads a whole picture file (at most kMaxFileBytes; kDecoded means read): kUnreadable for a name
// without an accepted extension or anything but a regular, non-empty file, kTooLarge above the
// limit, all before reading it.
DecodeCode readPictureFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes);

// Reads and decodes a file, refusing names without a .jpg, .jpeg or .png extension (any case),
// anything but a regular file, an empty file and one above kMaxFileBytes before reading it.
DecodeCode decodePictureFile(const std::filesystem::path& path, bool checkComplete, Picture& out);

// Whether the text after the last dot (which must come after the last "/" or "\") is jpg, jpeg
// or png in any ASCII case.
bool acceptedExtension(std::string_view path);

// Turns a width x height RGBA8 picture by an EXIF orientation (1..8; other values leave it).
void applyOrientation(Picture& picture, int32_t orientation);

} // namespace orvane_picture
