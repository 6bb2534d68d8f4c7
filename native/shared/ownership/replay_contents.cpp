// The walk of an install root that refuses anything the ledger does not know.
#include "shared/ownership/ownership.h"

#include "shared/ledger/payload_targets.h"

#include <set>
#include <stdexcept>
#include <system_error>

namespace orvane_install {

namespace fs = std::filesystem;

namespace {

// Walks an install root and throws at the first entry that is not expected there. The expected
// files and folders are derived from the target table and the two record paths, then each entry is
// looked up by its path relative to the root and its type is checked. Top-level backup folders are
// checked but not entered.
constexpr std::string_view kBackupPrefix = "orvane-color-backup-";
const char* const kUnknownEntry = "标准插件目录里有本安装器认不出的文件或文件夹，为安全起见已原样保留，没有安装。"
                                  "请点“导出诊断”发给我们处理。";

struct KnownNames {
    std::set<fs::path> files;
    std::set<fs::path> folders;
};

KnownNames knownNames() {
    KnownNames known;
    std::vector<fs::path> files{fs::path(receiptTarget), fs::path(epochTarget)};
    for (size_t row = 0; row < targets.size(); ++row)
        files.push_back(targetPath(row));
    for (const fs::path& file : files) {
        known.files.insert(file);
        // Each parent is added up to the empty path: a file at a/b/c adds a/b and a.
        for (fs::path folder = file.parent_path(); !folder.empty(); folder = folder.parent_path())
            known.folders.insert(folder);
    }
    return known;
}

fs::file_type typeOf(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // A missing path is an answer rather than a failure; other errors throw, so an unreadable
    // entry cannot pass.
    if (error && status.type() != fs::file_type::not_found)
        throw fs::filesystem_error("无法检查路径", path, error);
    return status.type();
}

} // namespace

void verifyReplayContents(const fs::path& root, const TrustedReceiptProof& proof) {
    proof.inspect(root);
    if (typeOf(root) == fs::file_type::not_found)
        return;
    const KnownNames known = knownNames();
    size_t handled = 0;
    // Links are never followed: a link where a known folder belongs is not that folder.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Entry 513 is refused. Backup folders count towards the limit, but their contents do not.
        if (handled == contentsWalkLimit)
            throw std::runtime_error("插件目录内容超过核验上限。");
        ++handled;
        const fs::path path = it->path();
        const fs::path relative = path.lexically_relative(root);
        const std::string name = path.filename().string();
        // The prefix counts only directly below the root; deeper down, such a name must be a known
        // path.
        if (it.depth() == 0 && name.starts_with(kBackupPrefix)) {
            proof.inspect(path);
            if (typeOf(path) != fs::file_type::directory)
                throw std::runtime_error("安装备份目录身份无效。");
            // Without this the walk would descend and refuse the backed-up files as unknown.
            it.disable_recursion_pending();
            continue;
        }
        fs::file_type expected = fs::file_type::none;
        if (known.folders.contains(relative))
            expected = fs::file_type::directory;
        else if (known.files.contains(relative))
            expected = fs::file_type::regular;
        else
            throw std::runtime_error(kUnknownEntry);
        proof.inspect(path);
        // A link reports its own type, so it matches neither expected type and is refused.
        if (typeOf(path) != expected)
            throw std::runtime_error(kUnknownEntry);
    }
}

} // namespace orvane_install
