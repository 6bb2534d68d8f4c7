#pragma once
// Scheme files on disk: the customer folder, the careful reader, the new-only writer and a
// small store that saves under fresh names and lists every readable scheme, newest first.

#include "studio/schemes/scheme.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane {

inline constexpr uint64_t kSchemeFileMaxBytes = 1048576;

// The user's application-data folder / "Orvane" / "Prismo" / "客户方案" (named, not created).
// Throws std::runtime_error "无法获取当前用户应用数据目录".
std::filesystem::path customerDirectory();

// Reads and decodes one scheme file of 1 byte to 1 MiB. Links and anything but a regular file
// are refused as unreadable.
Scheme readScheme(const std::filesystem::path& path);

// Writes text as a new file at target (never replacing one) through a flushed temporary file
// beside it, then reads it back and compares it with what was meant.
void writeSchemeNew(const std::filesystem::path& target, const std::string& text);

struct StoreEntry {
    std::filesystem::path path;
    Scheme scheme;
};

struct StoreList {
    std::vector<StoreEntry> entries;
    // ".json" files that could not be read or decoded.
    uint64_t skipped = 0;
};

struct Store {
    std::filesystem::path folder;

    // Saves text as "scheme-<token>.json" in folder (made when missing); returns its path.
    std::filesystem::path save(const std::string& text);
    // Every readable scheme in folder, newest saved time first; empty when folder does not exist.
    // A folder that cannot be read throws "无法读取客户方案目录（<the system's reason>，错误码 <errno>）".
    StoreList list() const;
};

} // namespace orvane
