/*
 * Compares and splits paths by spelling alone: the disk is not read, so links stay unresolved and
 * relative paths stay relative. Equality and keys share pathKey.
 */
#include "shared/install_tree/path_rules.h"

#include <stdexcept>

namespace orvane_win_security {

namespace fs = std::filesystem;

std::string pathKey(const fs::path& path) {
    std::string text = path.lexically_normal().native();
    const size_t rootLength = path.root_path().native().size();
    // Normal form keeps a trailing separator, so "/a/b/../c/" is "/a/c/" until this makes it
    // "/a/c".
    while (text.size() > rootLength && text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

fs::path keyPath(const fs::path& path) {
    return fs::path(pathKey(path));
}

bool equalFullPath(const fs::path& a, const fs::path& b) {
    return pathKey(a) == pathKey(b);
}

bool hasRootShape(const fs::path& path) {
    return path.is_absolute();
}

std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> names;
    for (const fs::path& part : path.relative_path()) {
        const std::string name = part.native();
        // A trailing separator yields an empty part. ".." is kept.
        if (!name.empty() && name != ".")
            names.push_back(name);
    }
    return names;
}

void requireLeafName(const fs::path& path) {
    const std::string name = path.filename().native();
    // A path ending in a separator has an empty file name and is refused.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos)
        throw std::runtime_error("安装目标叶文件名无效");
}

} // namespace orvane_win_security
