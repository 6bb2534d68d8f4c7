// libFuzzer target: a profile backup file the user picked, imported into an empty store. The
// cryptography is a test provider: the digest is all zeros and sealing is the identity, so that
// both the plain and the encrypted form reach the manifest and face readers behind them. Import
// adds all or nothing and never crashes; what it added is wiped before the next input.
#include "profiles/backup_crypto.h"
#include "profiles/profile_backup.h"
#include "profiles/profile_store.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

using namespace orvane::anchor;

class OpenCrypto final : public backup::Crypto {
public:
    bool random(unsigned char* out, size_t length) override {
        std::memset(out, 0x5a, length);
        return true;
    }
    bool sha256(const unsigned char*, size_t, unsigned char* out) override {
        std::memset(out, 0, backup::kDigestBytes);
        return true;
    }
    bool pbkdf2(std::string_view, const unsigned char*, size_t, uint32_t, unsigned char* out) override {
        std::memset(out, 0x11, backup::kKeyBytes);
        return true;
    }
    bool seal(const unsigned char*, const unsigned char*, std::string_view, std::string_view plaintext,
              std::string& ciphertext, unsigned char* tag) override {
        ciphertext.assign(plaintext);
        std::memset(tag, 0, backup::kTagBytes);
        return true;
    }
    bool open(const unsigned char*, const unsigned char*, std::string_view, std::string_view ciphertext,
              const unsigned char*, std::string& plaintext) override {
        plaintext.assign(ciphertext);
        return true;
    }
};

const std::filesystem::path& storeRoot() {
    static const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("orvane-fuzz-backup-" + std::to_string(::getpid())) / "主播档案";
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static OpenCrypto crypto;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Store store(storeRoot());
    try {
        const backup::ImportResult result = backup::importBackup(store, bytes, "fuzz passphrase", crypto, "");
        if (result.imported < 0 || result.withFaces > result.imported ||
            result.names.size() != static_cast<size_t>(result.imported))
            std::abort();
    } catch (const std::exception&) {
        // a refusal with its reason; nothing was added
    }
    std::error_code ignored;
    std::filesystem::remove_all(storeRoot(), ignored);
    return 0;
}
