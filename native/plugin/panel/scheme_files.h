#pragma once
// The panel's own files: the schemes saved from the page in the customer folder's "V4.4"
// sub-folder, the bounded reader and the create-new writer every scheme file goes through, the
// safe name of an exported scheme and the rule on which files may be imported. Files inside the
// scheme folder are opened relative to the opened folder and never through a link.

#include "platform/folder_handle.h"
#include "studio/edits/studio_snapshot.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// 1 MiB of scheme text plus room for the protected container around it.
inline constexpr uint64_t kPanelFileMaxBytes = 1048704;
inline constexpr size_t kSchemeListLimit = 256;
inline constexpr const char* kPanelSchemeFolder = "V4.4";

struct SchemeEntry {
    std::string id; // the file name
    StudioSnapshot snapshot;
};

// The whole file of 1 to kPanelFileMaxBytes bytes; the last path component is never followed.
// Throws std::runtime_error "无法读取方案文件", "方案为空或超过允许大小" or "方案读取不完整".
std::string readPanelFile(const std::filesystem::path& path);
std::string readPanelFileAt(const platform_files::Folder& folder, std::string_view name);

// Creates name in folder (never replacing an entry or following a link) with text, an embedded
// scheme or its protected container, flushes it and checks that it reads back to the same bytes
// and the same scheme. A text that does not decode is never written.
void writeNewSchemeAt(const platform_files::Folder& folder, std::string_view name, const std::string& text);
// The same for a path the user chose: its folder is opened as given, the file created inside it.
void writeNewScheme(const std::filesystem::path& path, const std::string& text);

// Creates customer / "V4.4" (and its parents) and opens it; a link in its place is refused.
// Throws std::runtime_error with failText.
platform_files::Folder openSchemeFolder(const std::filesystem::path& customer, const char* failText);

// The schemes in customer / "V4.4": regular ".json" files (exact case, no links) that decode as
// embedded schemes, in the order the folder lists them, at most kSchemeListLimit. A damaged file
// is left out. Throws "客户方案目录无法创建", or "客户方案目录无法读取" when the folder cannot be
// listed.
std::vector<SchemeEntry> listPanelSchemes(const std::filesystem::path& customer);

// A saved scheme's file name: microseconds since 1970 UTC, "-", a process-wide counter, ".json".
std::string nextSchemeFileName();

// A safe file name for exporting a scheme called name, ending in ".norlite".
std::string schemeExportFilename(std::string_view name);
// Whether a chosen file may be imported: a protected container always, plain text only as ".json"
// (any case). extension includes its dot and may be empty.
bool schemeImportFormatAllowed(std::string_view extension, bool isProtected);

} // namespace orvane
