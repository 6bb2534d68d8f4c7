#pragma once
// The application key of the protected scheme container. It is a setting, never part of the
// source: a key file holding the 32 key bytes as 64 hexadecimal digits (one final newline
// allowed), owned by the current user and readable by nobody else. Its place is the build
// setting ORVANE_SCHEME_KEY_FILE when the build gives one, else "scheme.key" in the module's
// data folder, where the installer puts the key a build without that setting made for itself.
// Every installation of one build holds the same key.

#include <array>
#include <filesystem>
#include <optional>

namespace orvane {

using SchemeKey = std::array<unsigned char, 32>;

// The module's data folder, which holds the key the build shipped; set when the module loads.
// Ignored by a build that names its key file.
void setShippedSchemeKeyFolder(const std::filesystem::path& folder);

// Where the application key is read from. Empty when no folder for it is known.
std::optional<std::filesystem::path> schemeKeyFile();

// Reads a key file. Empty when the file is missing, is a link or not a regular file, belongs to
// another user, grants group or other access, or does not hold exactly 64 hex digits. The key
// is never logged; the buffer read from the file is wiped.
std::optional<SchemeKey> loadSchemeKey(const std::filesystem::path& file);

// loadSchemeKey(schemeKeyFile()), read anew on every call so a key installed later is found.
std::optional<SchemeKey> applicationKey();

} // namespace orvane
