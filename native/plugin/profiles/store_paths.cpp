#include "profiles/store_paths.h"

namespace orvane::anchor {

std::string folderName(int id) {
    return std::to_string(id);
}

platform_files::Folder openRoot(const std::filesystem::path& root) {
    int error = 0;
    return platform_files::Folder::open(root, /*followLast=*/true, error);
}

platform_files::Folder openProfileFolder(const std::filesystem::path& root, int id) {
    const platform_files::Folder top = openRoot(root);
    if (!top.valid())
        return {};
    int error = 0;
    return top.child(folderName(id), error);
}

} // namespace orvane::anchor
