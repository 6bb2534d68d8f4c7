/*
 * Saves a finished run as a folder of new files and words the message that reports it. writeRun()
 * picks an unused folder name, serialises the metrics and then writes the files one by one, with
 * names reduced by plainName(). Its WrittenRun carries the outcome to savedRunMessage(), which
 * joins the folder path with the head of the summary.
 */
#include "diagnostics/replay/result_files.h"

#include "studio/settings/text_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orvane::replay {

bool writeWholeFile(const std::filesystem::path& path, std::string_view bytes) {
    // O_EXCL makes an existing name fail, a symbolic link included.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    size_t written = 0;
    // write may take only part of the bytes, so the loop continues from written. A return of 0
    // counts as failure, which keeps the loop from spinning.
    while (ok && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            written += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string plainName(std::string_view name) {
    std::string out(name);
    if (firstUtf8Fault(out) == Utf8Fault::Malformed || firstUtf8Fault(out) == Utf8Fault::Forbidden)
        for (char& c : out)
            if (static_cast<unsigned char>(c) >= 0x80)
                c = '_';
    for (char& c : out)
        if (c == '/' || c == '\\' || c == '\0')
            c = '_';
    // So ".." becomes "_..", which names an entry inside the folder.
    if (out.empty() || out == "." || out == "..")
        out.insert(out.begin(), '_');
    return out;
}

std::string summaryHead(const std::string& summary) {
    const size_t at = summary.find("\n最差帧");
    return at == std::string::npos ? summary : summary.substr(0, at);
}

namespace {

// The run folder, newly created: name, then name_2 .. name_50. Empty when none could be made.
std::optional<std::filesystem::path> newRunFolder(const std::filesystem::path& parent, const std::string& name) {
    for (int n = 1; n <= 50; ++n) {
        const std::filesystem::path candidate = parent / (n == 1 ? name : name + "_" + std::to_string(n));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error) && !error)
            return candidate;
        // No error means the name exists as a folder; any failure but an existing name ends the search.
        if (error && error != std::errc::file_exists)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

WrittenRun writeRun(const Export& run, const std::optional<std::filesystem::path>& desktop) {
    WrittenRun out;
    if (!desktop || desktop->empty())
        return out;
    const std::filesystem::path parent = *desktop / kReplayParentFolder;
    std::error_code ignored;
    // The error can be ignored: if the parent is unusable, newRunFolder() fails and saved stays
    // false.
    std::filesystem::create_directory(parent, ignored);
    const auto folder = newRunFolder(parent, plainName(run.folder));
    if (!folder)
        return out;
    out.folder = *folder;
    // Strict UTF-8: a string that is not valid UTF-8 throws before anything is written.
    const std::string document = run.metrics.dump(2);
    out.saved = true;
    bool ok = writeWholeFile(*folder / kMetricsFileName, document);
    // The write stands before "&& ok" so that one failure does not skip the remaining files. Two
    // names that become equal, such as a/b and a_b, make the second write fail.
    for (const ExportFile& file : run.files)
        ok = writeWholeFile(*folder / plainName(file.name), file.bytes) && ok;
    out.everyFile = ok;
    return out;
}

std::string savedRunMessage(const WrittenRun& run, const std::string& summary) {
    std::string text =
        run.everyFile ? "回放自测完成，结果已保存在：\n" : "回放自测完成，但有文件没写成功，已保存的在：\n";
    text += run.folder.string() + "\n\n" + summaryHead(summary) + "\n\n是否打开这个文件夹？";
    return text;
}

} // namespace orvane::replay
