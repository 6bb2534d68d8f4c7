/*
 * Locates the installer's payload folder and reads single files from it by resource id. The folder
 * chosen by payloadFolder is handed to readPayloadResource, which finds the id's row in the shared
 * target table and reads the file at that row's target path.
 */
#include "installer/payload_source.h"

#include "installer/host_paths.h"

#include "shared/ledger/payload_targets.h"
#include "shared/ledger/read_bytes.h"

namespace orvane_setup {

namespace fs = std::filesystem;

fs::path payloadFolder(const fs::path& program, const fs::path& buildPayload) {
    const fs::path installed = program.parent_path().parent_path() / "share/orvane-setup/payload";
    std::error_code error;
    // An empty program path would make the candidate relative to the current directory, so it is
    // excluded. With the error code overload, a folder that cannot be examined falls back to
    // buildPayload.
    if (!program.empty() && fs::is_directory(installed, error))
        return installed;
    return buildPayload;
}

std::vector<uint8_t> readPayloadResource(const fs::path& folder, uint32_t id) {
    for (size_t row = 0; row < orvane_install::targets.size(); ++row) {
        if (orvane_install::targets[row].resourceId != id)
            continue;
        if (folder.empty())
            break;
        const fs::path file = folder / orvane_install::targetPath(row);
        std::error_code error;
        // Links are not followed here, so a dangling link does not pass for a missing file but
        // goes on to readBytes.
        const fs::file_status status = fs::symlink_status(file, error);
        if (status.type() == fs::file_type::not_found)
            return {};
        try {
            return orvane_install::readBytes(file);
        } catch (const std::exception&) {
            throw WinError("安装资源无法读取。");
        }
    }
    throw WinError("安装资源缺失，请重新取得完整安装包。");
}

} // namespace orvane_setup
