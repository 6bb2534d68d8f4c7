// Which paths the guarded wipe accepts as the streamer-profile root (declared in folder_wipe.h).
#include "profiles/folder_wipe.h"

#include <sys/stat.h>

#include <stdexcept>

namespace orvane::anchor_wipe {

namespace fs = std::filesystem;

namespace {

constexpr int kLinkCheckLevels = 4; // the root and three ancestors

[[noreturn]] void refuse(const char* message) {
    throw std::runtime_error(message);
}

} // namespace

// A trailing slash leaves an empty filename, which would defeat the name test in checkRoot, so
// /a/b/ becomes /a/b. A bare / has no relative part and stays as it is.
fs::path normalRoot(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

// Throws on anything it refuses and returns false when lstat on the root itself fails, so only
// true means a directory is there.
bool checkRoot(const fs::path& path) {
    if (path.empty() || !path.is_absolute())
        refuse("主播档案目录不是绝对路径，拒绝删除");
    const fs::path normal = normalRoot(path);
    if (normal.filename() != "主播档案" || normal.parent_path().filename() != "客户方案")
        refuse("目录名不是 客户方案/主播档案，拒绝删除");
    if (normal == normal.root_path() || normal.parent_path() == normal.root_path())
        refuse("目录层级太浅，拒绝删除");

    fs::path level = normal;
    for (int step = 0; step < kLinkCheckLevels && !level.empty() && level != level.root_path(); ++step) {
        // lstat looks at the link itself, where stat would follow it. A level that cannot be read
        // is passed over here.
        struct stat status {};
        if (::lstat(level.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            refuse("主播档案目录或上级是链接，拒绝删除");
        level = level.parent_path();
    }

    struct stat status {};
    if (::lstat(normal.c_str(), &status) != 0)
        return false;
    if (!S_ISDIR(status.st_mode))
        refuse("主播档案路径不是文件夹，拒绝删除");
    return true;
}

bool inside(const fs::path& root, const fs::path& path) {
    // Works on the text alone. With root /a/b, /a/b/c gives c and passes, /a/x gives ../x and
    // fails, and the root itself gives . and fails.
    const fs::path relative = normalRoot(path).lexically_relative(normalRoot(root));
    if (relative.empty() || relative == "." || relative.is_absolute())
        return false;
    for (const fs::path& part : relative)
        if (part == "..")
            return false;
    return true;
}

} // namespace orvane::anchor_wipe
