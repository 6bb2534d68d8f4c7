// The walk and the two deletion passes of the guarded wipe (declared in folder_wipe.h).
#include "profiles/folder_wipe.h"

#include "platform/folder_handle.h"

#include <sys/stat.h>

#include <stdexcept>

namespace orvane::anchor_wipe {

namespace fs = std::filesystem;
using platform_files::EntryStatus;
using platform_files::Folder;

namespace {

constexpr size_t kNoParent = static_cast<size_t>(-1);

// One entry as collect found it. Nodes refer to each other by index into nodes_, since the vector
// may move its elements as it grows.
struct Node {
    size_t parent = kNoParent;
    std::string name;
    std::string path; // full path, UTF-8
    // True only for folders the walk may enter. Links, folders of another mount and entries whose
    // status could not be read have false here and go to removeFile.
    bool folder = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    bool unreachable = false;
    std::vector<size_t> children;
};

class Walk {
public:
    Walk(fs::path root, Result& result) : root_(std::move(root)), result_(result) {}

    // Makes three passes over the tree: collect records it, deleteFiles removes what is not a
    // folder, deleteFolders removes the folders. The entry limit is enforced in collect, which
    // ends before the first deletion, so exceeding it leaves the tree untouched.
    void run() {
        int error = 0;
        // The root is reached through its parent, because the last step removes it by name from
        // that parent's handle.
        const Folder parent = Folder::open(root_.parent_path(), /*followLast=*/false, error);
        const Folder top = parent.valid() ? parent.child(root_.filename().native(), error) : Folder();
        EntryStatus status;
        if (!top.valid() || !top.status(status, error)) {
            result_.failed.push_back(root_.native());
            return;
        }
        device_ = status.device;
        nodes_.push_back(
            {kNoParent, root_.filename().native(), root_.native(), true, status.device, status.inode, false, {}});
        collect(top, 0, 0);
        deleteFiles(top, 0);
        deleteFolders(top, 0);
        if (parent.removeFolder(nodes_[0].name, error))
            ++result_.folders;
        else
            result_.failed.push_back(root_.native());
    }

private:
    // Records every entry of this folder before entering a sub-folder. count_ runs over the whole
    // tree, so entry 200,000 is accepted and the next one throws.
    void collect(const Folder& folder, size_t index, size_t depth) {
        int error = 0;
        const std::vector<std::string> names = folder.names(error);
        for (const std::string& name : names) {
            if (++count_ > kMaxEntries)
                throw std::runtime_error("主播档案目录里文件太多，拒绝删除");
            std::string path = nodes_[index].path + "/" + name;
            if (!inside(root_, path)) {
                result_.failed.push_back(std::move(path));
                continue;
            }
            EntryStatus status;
            int statusError = 0;
            const bool known = folder.statusOf(name, status, statusError);
            // Links are deleted as entries and never entered; so is a folder of another mount.
            const bool enter = known && status.folder && !status.link && status.device == device_;
            // The child's index is the size of nodes_ before the push, so this line has to stay
            // ahead of the next.
            nodes_[index].children.push_back(nodes_.size());
            nodes_.push_back({index, name, std::move(path), enter, status.device, status.inode, false, {}});
        }
        if (error != 0)
            result_.failed.push_back(nodes_[index].path);
        // A copy, because the recursive calls append to nodes_ and a reallocation would invalidate
        // a reference to this list.
        const std::vector<size_t> children = nodes_[index].children;
        for (const size_t child : children) {
            if (!nodes_[child].folder)
                continue;
            // The root has depth 0, so a folder at depth 128 is still entered and one at 129 is
            // only reported.
            if (depth + 1 > kMaxDepth) {
                unreachable(child);
                continue;
            }
            const Folder sub = open(folder, child);
            if (sub.valid())
                collect(sub, child, depth + 1);
        }
    }

    // The recorded sub-folder, only when the same folder is still there.
    Folder open(const Folder& folder, size_t index) {
        // It was reported when it was marked, so returning here keeps its path from being listed
        // again.
        if (nodes_[index].unreachable)
            return {};
        int error = 0;
        Folder sub = folder.child(nodes_[index].name, error);
        EntryStatus status;
        // The name may lead to a different folder by the time of a later pass. Device and inode
        // are compared with what collect recorded, and on a mismatch the folder is reported and
        // not entered.
        if (sub.valid() && sub.status(status, error) && status.device == nodes_[index].device &&
            status.inode == nodes_[index].inode)
            return sub;
        unreachable(index);
        return {};
    }

    void unreachable(size_t index) {
        nodes_[index].unreachable = true;
        result_.failed.push_back(nodes_[index].path);
    }

    // Clears this folder's own entries, then descends. A failed removal is noted and the loop goes
    // on, so one stubborn entry does not stop the rest.
    void deleteFiles(const Folder& folder, size_t index) {
        int error = 0;
        for (const size_t child : nodes_[index].children) {
            if (nodes_[child].folder)
                continue;
            if (folder.removeFile(nodes_[child].name, error))
                ++result_.files;
            else
                result_.failed.push_back(nodes_[child].path);
        }
        for (const size_t child : nodes_[index].children)
            if (nodes_[child].folder)
                if (const Folder sub = open(folder, child); sub.valid())
                    deleteFiles(sub, child);
    }

    // Recurses before removing, so that a folder's children have had their turn before the folder
    // itself.
    void deleteFolders(const Folder& folder, size_t index) {
        int error = 0;
        for (const size_t child : nodes_[index].children) {
            if (!nodes_[child].folder || nodes_[child].unreachable)
                continue;
            // sub exists only within this if statement, so it is destroyed before removeFolder is
            // called on the same folder below.
            if (const Folder sub = open(folder, child); sub.valid())
                deleteFolders(sub, child);
            else
                continue;
            if (folder.removeFolder(nodes_[child].name, error))
                ++result_.folders;
            else
                result_.failed.push_back(nodes_[child].path);
        }
    }

    fs::path root_;
    Result& result_;
    uint64_t device_ = 0;
    uint64_t count_ = 0;
    std::vector<Node> nodes_;
};

} // namespace

Result wipe(const fs::path& root) {
    // Walk splits the root into parent and last component, so that component must not be empty.
    const fs::path normal = normalRoot(root);
    Result result;
    result.existed = checkRoot(normal);
    if (result.existed)
        Walk(normal, result).run();
    struct stat status {};
    // lstat does not follow links, so even a dangling link at the path counts as present. The
    // check also runs when there was nothing to wipe, so gone can be true while existed is false.
    result.gone = ::lstat(normal.c_str(), &status) != 0;
    return result;
}

} // namespace orvane::anchor_wipe
