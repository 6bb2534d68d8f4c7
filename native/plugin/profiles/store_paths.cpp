#include "profiles/store_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace orvane::anchor {

namespace {

constexpr mode_t kRootMode = S_IRWXU;

// Takes the group's and everybody's access away from a folder of this user.
void narrow(const platform_files::Folder& folder) {
    struct stat status {};
    if (::fstat(folder.fd(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return;
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        (void)::fchmod(folder.fd(), status.st_mode & kRootMode);
}

} // namespace

std::string folderName(int id) {
    return std::to_string(id);
}

void makeRoot(const std::filesystem::path& root) {
    std::error_code ignored;
    std::filesystem::create_directories(root.parent_path(), ignored);
    (void)::mkdir(root.c_str(), kRootMode);
}

platform_files::Folder openRoot(const std::filesystem::path& root) {
    int error = 0;
    // Opened without following a link first: only a folder reached that way is narrowed.
    platform_files::Folder own = platform_files::Folder::open(root, /*followLast=*/false, error);
    if (own.valid()) {
        narrow(own);
        return own;
    }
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
