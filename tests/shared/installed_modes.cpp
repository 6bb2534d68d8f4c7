/*
 * Lists the entries of an installation with their modes, once as found on disk and once as a fixed
 * table expects them, so that a test can compare the two lists. Both go through the same walk,
 * format and sort and differ only in the callback that supplies the mode. A separate search finds
 * copies of a secret that more than the owner can reach. A root that does not exist gives an empty
 * result.
 */
#include "installed_modes.h"

#include "scratch_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace orvane::test {

namespace fs = std::filesystem;

namespace {

const std::set<std::string> kPrograms = {
    "bin/64bit/orvane-prismo.so", "bin/64bit/orvane-panel-view", "data/orvane-care",
    "data/orvane-renew",          "data/face/orvane-gauge",      "data/face/libonnxruntime.so.1",
};

unsigned installedFileMode(const std::string& relative) {
    if (relative == "data/scheme.key")
        return 0600;
    return kPrograms.count(relative) ? 0755 : 0644;
}

// A file under "original" is judged by the rest of its path:
// "orvane-color-backup-1/original/data/scheme.key" is looked up as "data/scheme.key" and gives
// 0600.
unsigned expectedMode(const fs::path& relative, bool folder) {
    if (folder)
        return 0755;
    auto part = relative.begin();
    if (!part->string().starts_with("orvane-color-backup-"))
        return installedFileMode(relative.generic_string());
    ++part;
    if (part != relative.end() && part->string() == "original") {
        fs::path inner;
        for (++part; part != relative.end(); ++part)
            inner /= *part;
        return installedFileMode(inner.generic_string());
    }
    // The end check covers a plain file whose own name has the backup prefix.
    return part != relative.end() && part->string() == "orvane-care" ? 0755 : 0644;
}

std::string line(const fs::path& relative, bool folder, unsigned mode) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%o", mode);
    return relative.generic_string() + (folder ? "/ " : " ") + octal;
}

template <class Mode>
std::vector<std::string> listing(const fs::path& root, Mode mode) {
    std::vector<std::string> lines;
    if (!fs::exists(root)) // a committed uninstall leaves no folder of its own
        return lines;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // is_directory follows links, so a link to a folder is excluded here and listed as a file.
        const bool folder = entry.is_directory() && !entry.is_symlink();
        const fs::path relative = entry.path().lexically_relative(root);
        lines.push_back(line(relative, folder, mode(entry.path(), relative, folder)));
    }
    // Directory iteration has no fixed order; sorting makes the lists comparable.
    std::sort(lines.begin(), lines.end());
    return lines;
}

unsigned modeOf(const fs::path& path) {
    struct stat status {};
    // A failed lstat gives 07777, which the table never contains, so it shows up as a difference.
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 07777;
}

} // namespace

std::vector<std::string> modeListing(const fs::path& root) {
    return listing(root, [](const fs::path& path, const fs::path&, bool) { return modeOf(path); });
}

std::vector<std::string> expectedModeListing(const fs::path& root) {
    return listing(
        root, [](const fs::path&, const fs::path& relative, bool folder) { return expectedMode(relative, folder); });
}

std::vector<std::string> secretsReadableByOthers(const fs::path& root, const std::string& secret) {
    std::vector<std::string> found;
    if (!fs::exists(root))
        return found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Comparing sizes first avoids reading files that cannot match.
        if (!entry.is_regular_file() || entry.file_size() != secret.size())
            continue;
        // 077 covers every permission of group and others.
        if (readText(entry.path()) == secret && (modeOf(entry.path()) & 077) != 0)
            found.push_back(entry.path().lexically_relative(root).generic_string());
    }
    return found;
}

} // namespace orvane::test
