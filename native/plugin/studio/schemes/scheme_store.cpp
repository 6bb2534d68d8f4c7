/*
 * Keeps schemes as files that are written once under a new name and never overwritten. Store::save
 * picks a fresh name and hands the text to writeSchemeNew, which writes a temporary file, moves it
 * into place and reads it back through readScheme. Store::list uses the same reader, so saved and
 * listed files pass the same checks. Failures are thrown, except that list counts files it cannot
 * use; the one piece of shared state is the atomic counter behind the names.
 */
#include "studio/schemes/scheme_store.h"

#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/system_error.h"
#include "studio/settings/model.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

namespace orvane {

namespace {

namespace fs = std::filesystem;

std::atomic<uint64_t> sequence{0};

constexpr const char* kUnreadableFolder = "无法读取客户方案目录";

// The text, then the system's reason and errno: "（没有那个文件或目录，错误码 2）".
[[noreturn]] void failure(const std::string& text, int err) {
    throw std::runtime_error(text + platform_errors::reasonAndCode(err));
}

[[noreturn]] void tooLarge() {
    throw std::runtime_error("方案为空或超过 1 MiB");
}

// Microseconds since the epoch, a dash and a counter. The counter keeps two tokens of one process
// apart even when both are made within the same microsecond.
std::string token() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    return std::to_string(micros) + "-" + std::to_string(sequence.fetch_add(1) + 1);
}

// The native text of a scheme as this system writes it.
std::string canonical(const Scheme& scheme) {
    Model model;
    // Going through a model brings older formats up to the current one, so two texts compare equal
    // when they hold the same scheme, whatever their spacing or member order.
    model.restore(scheme);
    return serialize(model, scheme.name, scheme.association, scheme.savedAt);
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

} // namespace

fs::path customerDirectory() {
    const auto appData = platform_folders::userAppData();
    if (!appData)
        throw std::runtime_error("无法获取当前用户应用数据目录");
    return *appData / "Orvane" / "Prismo" / "客户方案";
}

Scheme readScheme(const fs::path& path) {
    int err = 0;
    const platform_files::File file = platform_files::openRegularForRead(path, err);
    if (!file.valid())
        failure("无法读取方案文件", err);
    uint64_t size = 0;
    if (!platform_files::sizeOf(file, size, err))
        failure("无法读取方案大小", err);
    // The size is bounded before the buffer is allocated: 1048576 bytes are accepted, 1048577 are
    // not.
    if (size == 0 || size > kSchemeFileMaxBytes)
        tooLarge();
    std::string bytes(static_cast<size_t>(size), '\0');
    const size_t got = platform_files::readUpTo(file, bytes.data(), bytes.size(), err);
    if (err != 0)
        failure("方案读取失败", err);
    // Fewer bytes than the size just measured means the file shrank in between.
    if (got < bytes.size())
        throw std::runtime_error("方案读取不完整");
    return decode(bytes);
}

void writeSchemeNew(const fs::path& target, const std::string& text) {
    if (text.empty() || text.size() > kSchemeFileMaxBytes)
        tooLarge();
    // Decoding comes first, so text that is not a valid scheme throws before anything touches the
    // disk.
    const std::string expected = canonical(decode(text));

    std::error_code statusError;
    fs::path folder = target.parent_path();
    // A bare file name has an empty parent path, which stands for the current directory.
    if (folder.empty())
        folder = ".";
    if (!target.has_filename() || !fs::is_directory(folder, statusError))
        throw std::runtime_error("保存目录不存在或不是文件夹");

    // Staying in the target's folder lets the final move be a rename within one file system. The
    // .tmp extension keeps a leftover file out of Store::list.
    const fs::path temporary = folder / (".orvane-" + token() + ".tmp");
    int err = 0;
    platform_files::File file = platform_files::createNew(temporary, err);
    if (!file.valid())
        failure("无法新建方案临时文件", err);
    try {
        const size_t written = platform_files::writeAll(file, text.data(), text.size(), err);
        if (err != 0)
            failure("写入方案文件失败", err);
        if (written < text.size())
            throw std::runtime_error("方案写入不完整");
        // Flushing and closing come before the move, so the target name does not appear until the
        // data has been written out without a reported error.
        if (!platform_files::flush(file, err))
            failure("刷新方案文件失败", err);
        if (const int closeError = file.close())
            failure("刷新方案文件失败", closeError);
        if (!platform_files::moveNoReplace(temporary, target, err))
            failure("无法另存新方案（同名文件已存在或无权限）", err);
    } catch (...) {
        file.close();
        // Errors of the removal are ignored so that the caller gets the original exception.
        removeQuietly(temporary);
        throw;
    }

    // This runs after the cleanup block on purpose: a file that fails the comparison stays at the
    // target, as the message tells the user.
    if (canonical(readScheme(target)) != expected)
        throw std::runtime_error("方案磁盘读回校验失败，请保留文件并检查磁盘");
}

fs::path Store::save(const std::string& text) {
    // The result is dropped; the call is here so that invalid text throws before the folder is
    // created.
    decode(text);
    std::error_code error;
    fs::create_directories(folder, error);
    std::error_code statusError;
    if (!error && !fs::is_directory(folder, statusError))
        error = std::make_error_code(std::errc::not_a_directory);
    if (error)
        throw std::runtime_error("客户方案目录不可写：" + error.message());
    const fs::path target = folder / ("scheme-" + token() + ".json");
    writeSchemeNew(target, text);
    return target;
}

StoreList Store::list() const {
    StoreList result;
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (error == std::errc::no_such_file_or_directory)
        return result;
    if (error)
        failure(kUnreadableFolder, error.value());
    if (!fs::is_directory(status))
        throw std::runtime_error("客户方案路径不是文件夹");
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (path.extension() != ".json")
            continue;
        // One bad file must not hide the others. readScheme throws before push_back runs, so no
        // partial entry is left behind.
        try {
            result.entries.push_back({path, readScheme(path)});
        } catch (const std::exception&) {
            ++result.skipped;
        }
    }
    // An error while opening or advancing the iterator ends the loop, and is reported here instead
    // of returning a shortened list as if it were whole.
    if (error)
        failure(kUnreadableFolder, error.value());
    // Times are compared as text, which matches time order for the form utcNowText writes. decode
    // accepts other texts too, and those sort by their bytes; entries with equal times come in no
    // fixed order.
    std::sort(result.entries.begin(), result.entries.end(),
              [](const StoreEntry& a, const StoreEntry& b) { return a.scheme.savedAt > b.scheme.savedAt; });
    return result;
}

} // namespace orvane
