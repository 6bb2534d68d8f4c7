// libFuzzer target: a profile backup file the user picked, imported into an empty store. The
// cryptography is a test provider: the digest is all zeros and sealing is the identity, so that
// both the plain and the encrypted form reach the manifest and face readers behind them. Import
// adds all or nothing and never crashes; what it added is wiped before the next input.
#include "profiles/backup_crypto.h"
#include "profiles/profile_backup.h"
#include "profiles/profile_store.h"

#include "open_crypto.h"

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

const std::filesystem::path& storeRoot() {
    static const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("orvane-fuzz-backup-" + std::to_string(::getpid())) / "主播档案";
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static orvane::fuzz::OpenCrypto crypto;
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
