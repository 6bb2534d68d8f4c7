// The glass preference file: its exact text, the save through a temporary sibling and the
// forgiving load.
#include "panel/glass_preference.h"

#include "panel/scheme_files.h"
#include "platform/folder_handle.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using platform_files::Folder;

// Keeps one integer in a small text file beside the customer folder and recognizes it by comparing
// text instead of parsing it. A save writes a new sibling, flushes and closes it, replaces the old
// file with it and reads the result back. A load tries the values 0 to 100 against the same
// serializer, so both sides share one definition of the format. Errors raised after the replace
// carry the prefix below, because by then the new file is already in place.
constexpr const char* kUnconfirmed = "外观偏好已提交，但磁盘状态待确认；请重新打开工作台检查：";

} // namespace

std::string serializeGlassPreference(int percent) {
    return "OVGLASS1\n" + std::to_string(std::clamp(percent, 0, 100)) + "\n";
}

void saveGlassPreference(const fs::path& customer, int percent) {
    // Shared by all saves of the process; with the process id it keeps temporary names apart, so
    // process 4120 makes ".new-4120-1", then ".new-4120-2".
    static std::atomic<int> counter{0};
    const fs::path folderPath = customer.parent_path();
    std::error_code code;
    fs::create_directories(folderPath, code);
    if (code)
        throw std::runtime_error("外观目录不可写");
    int error = 0;
    const Folder folder = Folder::open(folderPath, false, error);
    platform_files::EntryStatus status;
    if (!folder.valid() || !folder.status(status, error))
        throw std::runtime_error("外观目录不安全");
    // A false answer from statusOf() does not stop the save; only an entry reported as a link or
    // folder does.
    if (folder.statusOf(kGlassPreferenceName, status, error) && (status.link || status.folder))
        throw std::runtime_error("外观文件不是普通文件");

    const std::string temp =
        std::string(kGlassPreferenceName) + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    const std::string text = serializeGlassPreference(percent);
    {
        platform_files::File file = folder.createNew(temp, error);
        if (!file.valid())
            throw std::runtime_error("外观偏好暂存失败");
        const bool written = platform_files::writeAll(file, text.data(), text.size(), error) == text.size() &&
                             platform_files::flush(file, error);
        // close() stands first so that it runs even after a failed write, and its own failure also
        // counts as a failed save.
        if (file.close() != 0 || !written) {
            folder.removeFile(temp, error);
            throw std::runtime_error("外观偏好写入失败，保持原设置");
        }
    }
    if (!folder.replace(temp, kGlassPreferenceName, error)) {
        folder.removeFile(temp, error);
        throw std::runtime_error("外观偏好保存失败，保持原设置");
    }
    std::string back;
    try {
        back = readPanelFileAt(folder, kGlassPreferenceName);
    } catch (const std::exception& failure) {
        throw std::runtime_error(std::string(kUnconfirmed) + failure.what());
    }
    if (back != text)
        throw std::runtime_error(std::string(kUnconfirmed) + "读回字节不一致");
}

int loadGlassPreference(const fs::path& customer) noexcept {
    try {
        int error = 0;
        const Folder folder = Folder::open(customer.parent_path(), false, error);
        if (!folder.valid())
            return kDefaultGlassPercent;
        const std::string text = readPanelFileAt(folder, kGlassPreferenceName);
        // Only exact text matches: "OVGLASS1\n38\n" gives 38, while "OVGLASS1\n038\n" or a missing
        // last newline falls through to the default.
        for (int percent = 0; percent <= 100; ++percent)
            if (serializeGlassPreference(percent) == text)
                return percent;
    } catch (...) {
    }
    return kDefaultGlassPercent;
}

} // namespace orvane
