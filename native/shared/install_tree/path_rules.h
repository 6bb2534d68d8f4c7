#pragma once
// Path rules of the pinned install tree: the key a pinned folder is found under, path equality,
// the shape of an absolute root, the components of a path and the leaf-name rule. Names are
// compared exactly: the file systems an installation lives on tell names apart by case.

#include <filesystem>
#include <string>
#include <vector>

namespace orvane_win_security {

// The path in lexically normal form without trailing separators (the root "/" stays).
std::string pathKey(const std::filesystem::path& path);

// The same key as a path.
std::filesystem::path keyPath(const std::filesystem::path& path);

// Both paths name the same place after lexical normalisation (trailing separators ignored).
bool equalFullPath(const std::filesystem::path& a, const std::filesystem::path& b);

// An absolute path: it begins at the file-system root.
bool hasRootShape(const std::filesystem::path& path);

// The names of the path's relative part, without empty and "." parts.
std::vector<std::string> components(const std::filesystem::path& path);

// The file name must be non-empty, not "." or "..", and hold no "/", "\" or ":"; else
// "安装目标叶文件名无效".
void requireLeafName(const std::filesystem::path& path);

} // namespace orvane_win_security
