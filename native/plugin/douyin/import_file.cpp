// One export file from disk: opened without blocking (a FIFO or device put in its place is
// refused), size-checked, read whole and handed to the export reader.
#include "douyin/import_file.h"

#include "douyin/export_reader.h"
#include "platform/file_io.h"
#include "platform/known_folders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>
#include <vector>

namespace ov::line_a::douyin {

namespace {

Result failed(const char* error) {
    Result result;
    result.error = error;
    return result;
}

} // namespace

Result importFile(const std::filesystem::path& path, const Tables& tables) {
    try {
        // Links are followed: the folder is the user's own and only read.
        platform_files::File file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat status {};
        if (!file.valid() || ::fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode))
            return failed("文件打不开（可能被占用或没有权限）");
        if (status.st_size < 0)
            return failed("文件读不了");
        const auto size = static_cast<uint64_t>(status.st_size);
        if (size > kLargestFile)
            return failed("文件太大（超过 64MB），不像美颜配置");
        std::vector<uint8_t> bytes(size);
        int error = 0;
        if (platform_files::readUpTo(file, reinterpret_cast<char*>(bytes.data()), bytes.size(), error) != size ||
            error != 0)
            return failed("文件没读完整");
        return importBytes(bytes, tables);
    } catch (...) {
        return failed("文件读不了");
    }
}

} // namespace ov::line_a::douyin

namespace ov::line_a::roster {

std::filesystem::path importDirPath() {
    const auto documents = platform_folders::userDocuments();
    if (!documents || documents->empty())
        return {};
    return *documents / "Orvane" / "抖音美颜导入";
}

std::filesystem::path defaultImportDir() {
    const std::filesystem::path folder = importDirPath();
    if (folder.empty())
        return {};
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

} // namespace ov::line_a::roster
