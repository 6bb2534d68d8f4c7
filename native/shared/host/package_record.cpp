// Reads the package database's status and digest lists, bounded and strictly, for the host check.
#include "shared/host/package_record.h"

#include "shared/host/elf_image.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvane_host {
namespace {

// Upper bounds in bytes for what readBounded takes in: 64 MiB for the status file and 16 MiB for
// one digest list. A larger file is refused, not cut short.
constexpr std::uintmax_t kMaxStatus = 64u << 20;
constexpr std::uintmax_t kMaxDigestList = 16u << 20;

// Every failed check in this file ends here with the same text, so a caller can't tell from the
// message which check failed.
[[noreturn]] void refuse() {
    throw std::runtime_error(kImageRefused);
}

// Returns the whole file or refuses. A file that is missing or can't be opened is refused; an
// empty one gives an empty string, which the later searches then refuse because they find nothing
// in it.
std::string readBounded(const std::filesystem::path& path, std::uintmax_t limit) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > limit)
        refuse();
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The size is checked again on what was really read, because the file may have grown after
    // file_size was asked.
    if (!in || text.str().size() > limit)
        refuse();
    return text.str();
}

// Gives 32 lowercase hex digits, high half of each byte first: the byte 0x4f becomes "4f".
// listedDigest's result is compared with this as plain text, so a list written in capitals would
// not match.
std::string md5Hex(const std::vector<uint8_t>& bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_md5(), nullptr) != 1 || size != 16)
        refuse();
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// The installed version of the package from the status file's paragraph for it.
std::string installedVersion(const std::string& status, const std::string& package) {
    // Collects the three fields paragraph by paragraph and judges them at each blank line. The
    // first paragraph that has the exact name, the exact state and a version wins; one with the
    // right name but another state is passed over and the search goes on.
    std::istringstream lines(status);
    std::string line, name, state, version;
    const auto finish = [&]() -> bool {
        return name == package && state == "install ok installed" && !version.empty();
    };
    while (std::getline(lines, line)) {
        if (line.empty()) {
            if (finish())
                return version;
            // Without this, a field missing from the next paragraph would be filled by the value
            // of the one before.
            name.clear(), state.clear(), version.clear();
        } else if (line.rfind("Package: ", 0) == 0) {
            name = line.substr(9);
        } else if (line.rfind("Status: ", 0) == 0) {
            state = line.substr(8);
        } else if (line.rfind("Version: ", 0) == 0) {
            version = line.substr(9);
        }
    }
    // The last paragraph may end with the file instead of a blank line, so it is judged here.
    if (finish())
        return version;
    refuse();
}

// The digest the package's list records for the absolute path.
std::string listedDigest(const std::filesystem::path& database, const std::string& package,
                         const std::filesystem::path& file) {
    // The list named with the architecture is preferred; the plain name is used only when that one
    // isn't a regular file.
    std::filesystem::path list = database / "info" / (package + ":amd64.md5sums");
    std::error_code error;
    if (!std::filesystem::is_regular_file(list, error))
        list = database / "info" / (package + ".md5sums");
    // List entries have no leading slash: "/usr/bin/obs" is looked up as "usr/bin/obs". This needs
    // a non-empty absolute path, which packagedVersion checks first.
    const std::string wanted = file.string().substr(1);
    std::istringstream lines(readBounded(list, kMaxDigestList));
    std::string found;
    for (std::string line; std::getline(lines, line);) {
        // A line is 32 digest characters, two spaces and the path, so 35 characters is the
        // shortest that names anything. The path must match to the end of the line, not just begin
        // alike.
        if (line.size() < 35 || line.compare(32, 2, "  ") != 0 || line.compare(34, std::string::npos, wanted) != 0)
            continue;
        if (!found.empty())
            refuse(); // listed twice
        found = line.substr(0, 32);
    }
    if (found.size() != 32)
        refuse();
    return found;
}

} // namespace

const char* rolePackage(Role role) {
    return role == kProgram ? "obs-studio" : "libobs0";
}

Version4 upstreamVersion(const std::string& debianVersion) {
    std::string text = debianVersion;
    // For "1:30.0.2-3" the first colon ends the epoch, leaving "30.0.2-3", and the last dash
    // starts the Debian revision, leaving "30.0.2".
    if (const size_t colon = text.find(':'); colon != std::string::npos)
        text = text.substr(colon + 1);
    if (const size_t dash = text.rfind('-'); dash != std::string::npos)
        text = text.substr(0, dash);
    std::array<uint32_t, 4> parts{};
    size_t count = 0;
    size_t at = 0;
    for (;;) {
        // Each group must begin with a digit, which refuses an empty text, "30..2" and "30.0."; a
        // fifth group is refused here too.
        if (at >= text.size() || text[at] < '0' || text[at] > '9' || count == parts.size())
            refuse();
        uint32_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + static_cast<uint32_t>(text[at++] - '0');
            // Checked after each digit, so value is at most 65535 before the next multiplication
            // and can't overflow, and the casts to uint16_t below lose nothing.
            if (value > 0xFFFF)
                refuse();
        }
        parts[count++] = value;
        if (at >= text.size() || text[at] != '.')
            break;
        ++at;
    }
    // A repack of the same upstream release may follow ("+dfsg"); a pre-release ("~rc1") or any
    // other suffix is not that release.
    if (count < 3 || (at < text.size() && text[at] != '+'))
        refuse();
    return Version4::of(static_cast<uint16_t>(parts[0]), static_cast<uint16_t>(parts[1]),
                        static_cast<uint16_t>(parts[2]), static_cast<uint16_t>(parts[3]));
}

Version4 packagedVersion(const std::filesystem::path& database, const std::string& package,
                         const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    // Also the precondition for cutting off the first character in listedDigest.
    if (!file.is_absolute())
        refuse();
    // The digest is taken over the bytes the caller passed in, not a new read of the file, so the
    // version returned belongs to exactly those bytes.
    if (listedDigest(database, package, file) != md5Hex(bytes))
        refuse();
    return upstreamVersion(installedVersion(readBounded(database / "status", kMaxStatus), package));
}

} // namespace orvane_host
