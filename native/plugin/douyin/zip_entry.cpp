// The zip entry reader: finds the end record, walks the central directory to the wanted name and
// hands its data to the inflater. Every offset is checked against the archive in 64-bit arithmetic,
// so no field value can make it read outside the buffer. A size or offset too large for its 32-bit
// field is taken from the record's Zip64 extra field; an entry that says it inflates to more than
// the cap is refused before anything is inflated.
#include "douyin/zip_entry.h"

#include "douyin/inflater.h"

#include <stdexcept>

namespace ov::line_a::zip {

namespace {

constexpr uint64_t kEndRecordSize = 22;
constexpr uint64_t kLongestComment = 65535;
constexpr uint64_t kDirectoryRecordSize = 46;
constexpr uint64_t kLocalHeaderSize = 30;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kDirectorySignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint64_t kZip64Marker = 0xFFFFFFFF;
constexpr uint32_t kZip64ExtraId = 0x0001;
constexpr uint64_t kMegabyte = 1024 * 1024;

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

[[noreturn]] void truncated() {
    fail("zip 文件不完整（可能被截断）");
}

class Archive {
public:
    explicit Archive(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    uint64_t size() const { return bytes_.size(); }
    // True when [offset, offset + length) lies inside the archive.
    bool holds(uint64_t offset, uint64_t length) const { return offset <= size() && length <= size() - offset; }
    uint32_t u16(uint64_t offset) const { return bytes_[offset] | static_cast<uint32_t>(bytes_[offset + 1]) << 8; }
    uint32_t u32(uint64_t offset) const { return u16(offset) | u16(offset + 2) << 16; }
    uint64_t u64(uint64_t offset) const { return u32(offset) | static_cast<uint64_t>(u32(offset + 4)) << 32; }
    const uint8_t* at(uint64_t offset) const { return bytes_.data() + offset; }

private:
    const std::vector<uint8_t>& bytes_;
};

// Position of the end record nearest the end, searching back over the longest comment.
uint64_t findEndRecord(const Archive& archive) {
    const uint64_t start = archive.size() - kEndRecordSize;
    const uint64_t stop = start > kLongestComment ? start - kLongestComment : 0;
    for (uint64_t position = start;; --position) {
        if (archive.u32(position) == kEndSignature)
            return position;
        if (position == stop)
            break;
    }
    fail("不是 zip 文件，或文件被截断（找不到目录）");
}

bool namesMatch(const Archive& archive, uint64_t offset, uint64_t length, const std::string& wanted) {
    const auto* name = reinterpret_cast<const char*>(archive.at(offset));
    if (length == wanted.size())
        return wanted.compare(0, wanted.size(), name, length) == 0;
    if (length <= wanted.size())
        return false;
    const uint64_t prefix = length - wanted.size();
    return name[prefix - 1] == '/' && wanted.compare(0, wanted.size(), name + prefix, wanted.size()) == 0;
}

std::string notFound(const std::string& wanted) {
    return "zip 里没找到 " + wanted + "（不是直播伴侣“导出摄像头配置”的文件，或直播伴侣换了格式）";
}

// The sizes and the local header offset of a directory record.
struct EntryPlace {
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t local = 0;
};

// The record's fields, each one that holds the Zip64 marker replaced by its 8-byte value from the
// Zip64 extra field (uncompressed size, compressed size, local offset, in that order, only those
// marked). A marked field without its value keeps the marker and so points outside the archive.
EntryPlace placeOf(const Archive& archive, uint64_t record) {
    EntryPlace place{archive.u32(record + 20), archive.u32(record + 24), archive.u32(record + 42)};
    if (place.compressedSize != kZip64Marker && place.uncompressedSize != kZip64Marker && place.local != kZip64Marker)
        return place;
    const uint64_t extra = record + kDirectoryRecordSize + archive.u16(record + 28);
    const uint64_t extraEnd = extra + archive.u16(record + 30);
    if (!archive.holds(extra, extraEnd - extra))
        truncated();
    for (uint64_t field = extra; field + 4 <= extraEnd;) {
        const uint64_t length = archive.u16(field + 2);
        const uint64_t body = field + 4;
        if (length > extraEnd - body)
            break;
        if (archive.u16(field) == kZip64ExtraId) {
            uint64_t next = body;
            for (uint64_t* value : {&place.uncompressedSize, &place.compressedSize, &place.local}) {
                if (*value != kZip64Marker)
                    continue;
                if (next + 8 > body + length)
                    break;
                *value = archive.u64(next);
                next += 8;
            }
            break;
        }
        field = body + length;
    }
    return place;
}

std::string megabytes(uint64_t bytes) {
    return std::to_string(bytes / kMegabyte + (bytes % kMegabyte != 0 ? 1 : 0)) + " MB";
}

std::string extract(const Archive& archive, uint64_t record, uint64_t cap) {
    if ((archive.u16(record + 8) & 1u) != 0)
        fail("zip 加了密码，读不了");
    const uint32_t method = archive.u16(record + 10);
    const EntryPlace place = placeOf(archive, record);
    const uint64_t compressedSize = place.compressedSize;
    const uint64_t uncompressedSize = place.uncompressedSize;
    const uint64_t local = place.local;
    // Refused before the archive is looked at further: a file made to inflate without end.
    if (method == 8 && uncompressedSize > cap)
        fail("解压后太大（有 " + megabytes(uncompressedSize) + "，最多 " + megabytes(cap) + "），不像美颜配置");

    if (!archive.holds(local, 4))
        truncated();
    if (archive.u32(local) != kLocalSignature)
        fail("zip 文件坏了（文件头不对）");
    if (!archive.holds(local, kLocalHeaderSize))
        truncated();
    const uint64_t data = local + kLocalHeaderSize + archive.u16(local + 26) + archive.u16(local + 28);
    if (!archive.holds(data, compressedSize))
        truncated();

    if (method == 8) {
        std::string output = Inflater(archive.at(data), compressedSize, cap).run();
        if (uncompressedSize != 0 && output.size() != uncompressedSize)
            fail("zip 解压后大小不对，文件可能坏了");
        return output;
    }
    if (method == 0)
        return std::string(reinterpret_cast<const char*>(archive.at(data)), compressedSize);
    fail("zip 压缩方式不支持（" + std::to_string(method) + "）");
}

} // namespace

std::string readEntry(const std::vector<uint8_t>& bytes, const std::string& name, uint64_t cap) {
    const Archive archive(bytes);
    if (archive.size() < kEndRecordSize)
        fail("不是 zip 文件（太小）");
    const uint64_t end = findEndRecord(archive);
    const uint32_t entries = archive.u16(end + 10);
    uint64_t record = archive.u32(end + 16);
    for (uint32_t i = 0; i < entries; ++i) {
        if (!archive.holds(record, 4))
            truncated();
        if (archive.u32(record) != kDirectorySignature)
            fail("zip 目录坏了");
        if (!archive.holds(record, kDirectoryRecordSize))
            truncated();
        const uint64_t nameLength = archive.u16(record + 28);
        if (!archive.holds(record + kDirectoryRecordSize, nameLength))
            fail("zip 目录坏了");
        if (namesMatch(archive, record + kDirectoryRecordSize, nameLength, name))
            return extract(archive, record, cap);
        record += kDirectoryRecordSize + nameLength + archive.u16(record + 30) + archive.u16(record + 32);
    }
    fail(notFound(name));
}

} // namespace ov::line_a::zip
