#pragma once
// Builds zip archives field by field, so tests can place any value in any field: local headers,
// central directory records and the end record, each entry stored as given.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace douyin_test {

struct ZipEntry {
    std::string name;
    std::vector<uint8_t> data; // written as the entry's data, whatever the method says
    uint16_t method = 0;
    uint16_t flags = 0;
    std::optional<uint32_t> compressedSize;   // default: data.size()
    std::optional<uint32_t> uncompressedSize; // default: data.size()
    std::optional<uint32_t> localOffset;      // default: where the local header was written
    std::string extra;                        // extra field of both headers
    std::string comment;                      // file comment of the directory record
    bool localSignatureBroken = false;
    bool directorySignatureBroken = false;
};

struct ZipLayout {
    std::optional<uint16_t> entryCount;      // default: number of entries
    std::optional<uint32_t> directoryOffset; // default: where the directory was written
    std::string comment;                     // archive comment
    std::vector<uint8_t> prefix;             // bytes before the first local header
};

std::vector<uint8_t> buildZip(const std::vector<ZipEntry>& entries, const ZipLayout& layout = {});

std::vector<uint8_t> bytesOf(const std::string& text);

} // namespace douyin_test
