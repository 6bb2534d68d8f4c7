#include "shared/ledger/read_bytes.h"

#include "platform/file_io.h"

#include <stdexcept>

namespace orvane_install {

Bytes readBytes(const std::filesystem::path& path) {
    int error = 0;
    const platform_files::File file = platform_files::openRegularForRead(path, error);
    if (!file.valid())
        throw std::runtime_error("文件读取失败：" + path.string());
    uint64_t size = 0;
    if (!platform_files::sizeOf(file, size, error))
        throw std::runtime_error("文件读取中断：" + path.string());
    // One byte more than the size shows a file that grew while it was read; keep reading to its end.
    Bytes bytes(static_cast<size_t>(size) + 1);
    size_t done = platform_files::readUpTo(file, reinterpret_cast<char*>(bytes.data()), bytes.size(), error);
    while (error == 0 && done == bytes.size()) {
        bytes.resize(bytes.size() * 2);
        done +=
            platform_files::readUpTo(file, reinterpret_cast<char*>(bytes.data()) + done, bytes.size() - done, error);
    }
    if (error != 0)
        throw std::runtime_error("文件读取中断：" + path.string());
    bytes.resize(done);
    return bytes;
}

} // namespace orvane_install
