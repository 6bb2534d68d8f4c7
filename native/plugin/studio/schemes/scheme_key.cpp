/*
 * Finds and reads the 32-byte key that seals scheme containers. applicationKey asks schemeKeyFile
 * for the place and passes it to loadSchemeKey, which checks the open file before decoding its
 * digits. The folder is shared state under a mutex and, unless the build names a key file, must be
 * set before a key can be found. Failures come back as an empty result without a reason.
 */
#include "studio/schemes/scheme_key.h"

#include "platform/file_io.h"

#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

namespace orvane {

namespace {

constexpr size_t kHexDigits = 64;

std::mutex shippedLock; // guards shippedFolder
std::filesystem::path shippedFolder;

// Wipes the text read from the key file whatever way the reader leaves.
struct WipedText {
    std::string text;
    ~WipedText() { OPENSSL_cleanse(text.data(), text.size()); }
};

bool ownerOnly(const platform_files::File& file) {
    // Asks the open descriptor, not the path, so the answer concerns the very file that is read
    // afterwards. Mode 0600 passes; 0640 leaves a group bit in the mask and fails.
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0)
        return false;
    return status.st_uid == ::geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

} // namespace

void setShippedSchemeKeyFolder(const std::filesystem::path& folder) {
    std::lock_guard guard(shippedLock);
    shippedFolder = folder;
}

std::optional<std::filesystem::path> schemeKeyFile() {
#ifdef ORVANE_SCHEME_KEY_FILE
    return std::filesystem::path(ORVANE_SCHEME_KEY_FILE);
#else
    std::lock_guard guard(shippedLock);
    if (shippedFolder.empty())
        return std::nullopt;
    return shippedFolder / "scheme.key";
#endif
}

std::optional<SchemeKey> loadSchemeKey(const std::filesystem::path& path) {
    int err = 0;
    const platform_files::File file = platform_files::openRegularForRead(path, err);
    if (!file.valid() || !ownerOnly(file))
        return std::nullopt;
    WipedText content;
    // One byte more than the longest accepted content of 65, so an overlong file shows up as 66
    // bytes read and is refused.
    content.text.assign(kHexDigits + 2, '\0');
    const size_t got = platform_files::readUpTo(file, content.text.data(), content.text.size(), err);
    if (err != 0)
        return std::nullopt;
    const bool finalNewline = got == kHexDigits + 1 && content.text[kHexDigits] == '\n';
    if (got != kHexDigits && !finalNewline)
        return std::nullopt;
    SchemeKey key{};
    for (size_t i = 0; i < key.size(); ++i) {
        const int high = OPENSSL_hexchar2int(static_cast<unsigned char>(content.text[2 * i]));
        const int low = OPENSSL_hexchar2int(static_cast<unsigned char>(content.text[2 * i + 1]));
        if (high < 0 || low < 0) {
            OPENSSL_cleanse(key.data(), key.size());
            return std::nullopt;
        }
        // Two digits make one byte, in either letter case: "a7" gives 10 * 16 + 7 = 167.
        key[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return key;
}

std::optional<SchemeKey> applicationKey() {
    const auto path = schemeKeyFile();
    if (!path)
        return std::nullopt;
    return loadSchemeKey(*path);
}

} // namespace orvane
