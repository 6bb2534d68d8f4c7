// Deleting profiles from the store (declared in profile_store.h): the lenient and the strict
// delete of one profile and the guarded wipe of the whole root.
#include "profiles/profile_store.h"

#include "profiles/folder_wipe.h"
#include "profiles/store_paths.h"

#include <stdexcept>
#include <string>

namespace orvane::anchor {

using platform_files::EntryStatus;
using platform_files::Folder;

namespace {

[[noreturn]] void failure(const char* message) {
    throw std::runtime_error(message);
}

// The profile's folder, after load() proved the profile exists.
Folder profileFolder(const std::filesystem::path& root, int id) {
    Folder folder = openProfileFolder(root, id);
    if (!folder.valid())
        failure("档案不存在或读不了");
    return folder;
}

// Best effort: by now the profile file is gone, so a folder that stays behind is not reported.
void removeFolderQuietly(const std::filesystem::path& root, int id) {
    const Folder top = openRoot(root);
    int error = 0;
    if (top.valid())
        top.removeFolder(folderName(id), error);
}

} // namespace

// The profile file alone decides the outcome. A face file that cannot be deleted is ignored here,
// unlike in removeStrict.
void Store::remove(int id) {
    load(id);
    const Folder folder = profileFolder(root_, id);
    int error = 0;
    folder.removeFile(kFaceFile, error);
    if (!folder.removeFile(kProfileFile, error))
        failure("档案删除失败");
    removeFolderQuietly(root_, id);
}

// Works from the least to the most important: temporary entries, then the face file, then the
// profile file. A failure at one step throws before the later ones, so the profile file is still
// there for another try. The result counts temporary entries only; with two of them and a face
// file it is 2.
int Store::removeStrict(int id) {
    load(id);
    const Folder folder = profileFolder(root_, id);
    int error = 0;
    int removed = 0;
    for (const std::string& name : folder.names(error)) {
        EntryStatus status;
        int statusError = 0;
        // Matches ".tmp" anywhere in the name, such as the kFaceFile name followed by ".tmp7".
        // Links and entries whose status cannot be read are left alone and do not stop the delete.
        if (name.find(".tmp") == std::string::npos || !folder.statusOf(name, status, statusError) || status.link)
            continue;
        const bool gone = status.folder ? folder.removeFolder(name, statusError) : folder.removeFile(name, statusError);
        if (!gone)
            failure("档案临时文件删不掉，档案没删");
        ++removed;
    }
    EntryStatus face;
    // A profile without a face file passes; only a file that is found and cannot be removed stops
    // the delete.
    if (folder.statusOf(kFaceFile, face, error) && !folder.removeFile(kFaceFile, error))
        failure("脸部登记文件删不掉（可能被占用），档案没删，请关掉占用的程序再试");
    if (!folder.removeFile(kProfileFile, error))
        failure("脸部登记已删，档案文件删不掉");
    removeFolderQuietly(root_, id);
    return removed;
}

uint64_t Store::removeAll() {
    const anchor_wipe::Result result = anchor_wipe::wipe(root_);
    // Checked before gone, because entries that failed give the more useful message, with their
    // number; the second check catches a root that remains although no entry was reported as
    // failed.
    if (!result.failed.empty())
        throw std::runtime_error("有 " + std::to_string(result.failed.size()) +
                                 " 项没删掉（可能被占用），请关掉占用的程序再点一次");
    if (!result.gone)
        failure("主播档案目录没删干净");
    return result.files;
}

} // namespace orvane::anchor
