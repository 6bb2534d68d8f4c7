// The panel's scheme files: bounded reading, create-new writing with read-back, listing of the
// scheme folder, and the export name and import rules.
#include "panel/scheme_files.h"

#include "panel/embedded_scheme.h"
#include "studio/schemes/protected_scheme.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Moves scheme text between disk and memory and reports its own failures as std::runtime_error.
// Reads by path and by folder entry meet in readOpened, which enforces the size limits. A write
// decodes the text first, then creates, writes, flushes and closes the entry, and reads it back
// through the same bounded reader to compare bytes and decoded content. Listing uses that reader
// too and skips a file it cannot decode. The name and extension rules at the end touch no file.
constexpr const char* kSchemeDiskFull =
    "磁盘满了，方案没有导出，也没有留下写了一半的文件。请清出一些空间，或换个位置再导出。";
using platform_files::File;
using platform_files::Folder;

// Accepts an invalid handle, so both callers pass the result of their open straight in and the
// first check reports it.
std::string readOpened(const File& file, int error) {
    if (!file.valid())
        throw std::runtime_error("无法读取方案文件");
    uint64_t size = 0;
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    // Exactly kPanelFileMaxBytes still passes.
    if (!platform_files::sizeOf(file, size, error) || size == 0 || size > kPanelFileMaxBytes)
        throw std::runtime_error("方案为空或超过允许大小");
    std::string text(size_t(size), '\0');
    // A file that shrank after the size query yields fewer bytes and is refused instead of ending
    // in zero bytes.
    if (platform_files::readUpTo(file, text.data(), text.size(), error) != text.size() || error != 0)
        throw std::runtime_error("方案读取不完整");
    return text;
}

// The plain scheme text of text, opening a protected container.
std::string plainOf(const std::string& text) {
    if (!isProtectedScheme(text))
        return text;
    std::string plain;
    std::string error;
    // The opener's own error text becomes the exception text.
    if (!openProtectedScheme(text, plain, error))
        throw std::runtime_error(error);
    return plain;
}

// Only these parts decide; another difference between the snapshots does not fail a write.
bool sameContent(const StudioSnapshot& a, const StudioSnapshot& b) {
    return a.scheme.values == b.scheme.values && a.scheme.occupied == b.scheme.occupied &&
           sameStudioExtra(a.extra, b.extra);
}

// Changes ASCII letters only and ignores the locale, so the bytes of a UTF-8 character pass
// unchanged.
char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

} // namespace

std::string readPanelFile(const fs::path& path) {
    int error = 0;
    const File file = platform_files::openRegularForRead(path, error);
    return readOpened(file, error);
}

std::string readPanelFileAt(const Folder& folder, std::string_view name) {
    int error = 0;
    const File file = folder.openForRead(name, error);
    return readOpened(file, error);
}

void writeNewSchemeAt(const Folder& folder, std::string_view name, const std::string& text) {
    const bool sealed = isProtectedScheme(text);
    // Decoding comes before the file is created, so a text that cannot be decoded throws here and
    // leaves no empty entry behind.
    const StudioSnapshot expected = decodeEmbeddedScheme(plainOf(text));
    int error = 0;
    {
        File file = folder.createNew(name, error);
        if (!file.valid())
            throw std::runtime_error(error == ENOSPC || error == EDQUOT ? kSchemeDiskFull
                                                                        : "无法另存方案：同名文件已存在或目录无权限");
        // A short write skips the flush, so error still holds the cause of the write failure.
        const bool written = platform_files::writeAll(file, text.data(), text.size(), error) == text.size() &&
                             platform_files::flush(file, error);
        // Kept apart because removeFile below is given the same error variable.
        const int writeError = error;
        // Closed whether or not the write succeeded, so the file is no longer open when it is
        // removed.
        const bool closed = file.close() == 0;
        if (!written && (writeError == ENOSPC || writeError == EDQUOT)) {
            // Nothing of a scheme that did not fit stays behind to take the space or be mistaken for it.
            folder.removeFile(name, error);
            throw std::runtime_error(kSchemeDiskFull);
        }
        // Failures other than a full disk or quota leave the partial file in place, as the message
        // tells the user; a retry needs another name because createNew replaces nothing.
        if (!written || !closed)
            throw std::runtime_error("写入方案不完整，请保留失败文件并另存重试");
    }
    const std::string back = readPanelFileAt(folder, name);
    if (back != text)
        throw std::runtime_error("方案磁盘字节读回不一致，请检查磁盘");
    const StudioSnapshot reread = decodeEmbeddedScheme(sealed ? plainOf(back) : back);
    // The bytes already match here, so this checks that decoding them again, for a sealed text
    // after opening the container once more, gives the same scheme.
    if (!sameContent(reread, expected))
        throw std::runtime_error("方案磁盘读回不一致，请检查磁盘");
}

void writeNewScheme(const fs::path& path, const std::string& text) {
    int error = 0;
    // A bare file name has no parent path, so the current directory stands in for it.
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const Folder folder = Folder::open(parent, true, error);
    // A path that ends in a separator has no file name and is refused before anything is created.
    if (!folder.valid() || !path.has_filename())
        throw std::runtime_error("无法另存方案：同名文件已存在或目录无权限");
    writeNewSchemeAt(folder, path.filename().string(), text);
}

Folder openSchemeFolder(const fs::path& customer, const char* failText) {
    const fs::path path = customer / kPanelSchemeFolder;
    std::error_code code;
    // A folder that already exists is no error, so the first use and later ones take the same
    // path.
    fs::create_directories(path, code);
    if (code)
        throw std::runtime_error(failText);
    int error = 0;
    Folder folder = Folder::open(path, false, error);
    if (!folder.valid())
        throw std::runtime_error(failText);
    return folder;
}

std::vector<SchemeEntry> listPanelSchemes(const fs::path& customer) {
    const Folder folder = openSchemeFolder(customer, "客户方案目录无法创建");
    int error = 0;
    const std::vector<std::string> names = folder.names(error);
    if (error != 0)
        throw std::runtime_error("客户方案目录无法读取");
    std::vector<SchemeEntry> list;
    for (const std::string& name : names) {
        // The limit counts decoded schemes, not folder entries, so damaged files use up no places.
        if (list.size() >= kSchemeListLimit)
            break;
        platform_files::EntryStatus status;
        if (!folder.statusOf(name, status, error) || status.link || !status.regular)
            continue;
        // The length test keeps the subtraction from wrapping below zero for names shorter than
        // ".json".
        if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0)
            continue;
        try {
            list.push_back({name, decodeEmbeddedScheme(readPanelFileAt(folder, name))});
        } catch (...) {
            // A damaged or foreign file never stops the listing.
        }
    }
    return list;
}

std::string nextSchemeFileName() {
    // The counter keeps names from one process apart even when two saves share a microsecond or
    // the clock is set back.
    static std::atomic<uint64_t> sequence{0};
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return std::to_string(micros) + "-" + std::to_string(++sequence) + ".json";
}

// Replaces reserved characters, trims the end, guards device names and then adds the extension.
// "a/b. " becomes "a_b" and then "a_b.norlite".
std::string schemeExportFilename(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 8);
    for (const char c : name) {
        // Where char is signed, UTF-8 bytes above 0x7F would be negative, compare below 0x20 and
        // be replaced; the cast prevents that.
        const auto byte = static_cast<unsigned char>(c);
        const bool reserved =
            byte < 0x20 || byte == 0x7F || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
        out.push_back(reserved ? '_' : c);
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' '))
        out.pop_back();
    // A name made only of dots and spaces, or an empty one, ends up here.
    if (out.empty())
        out = "调色方案";
    // Windows reserves device names even with an extension, so only the part before the first dot
    // counts: "con.txt" gives "CON" and is exported as "_con.txt.norlite".
    std::string stem = out.substr(0, out.find('.'));
    for (char& c : stem)
        c = upper(c);
    const bool device =
        stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" ||
        (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9');
    if (device)
        out.insert(out.begin(), '_');
    constexpr std::string_view kExtension = ".norlite";
    // The comparison is case-sensitive, so "a.NORLITE" becomes "a.NORLITE.norlite".
    if (!out.ends_with(kExtension))
        out += kExtension;
    return out;
}

bool schemeImportFormatAllowed(std::string_view extension, bool isProtected) {
    if (isProtected)
        return true;
    std::string lower(extension);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower == ".json";
}

} // namespace orvane
