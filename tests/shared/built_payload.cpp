// Reads the payload this build ships from the build's staged payload folder.
#include "built_payload.h"

#include "shared/ledger/payload_targets.h"
#include "shared/ledger/read_bytes.h"

namespace orvane::test {

namespace fs = std::filesystem;

fs::path builtFile(size_t row) {
    return fs::path(ORVANE_PAYLOAD_FOLDER) / orvane_install::targetPath(row);
}

std::vector<orvane_install::Bytes> builtPayload() {
    std::vector<orvane_install::Bytes> payload;
    for (size_t row = 0; row < orvane_install::targets.size(); ++row) {
        const fs::path file = builtFile(row);
        payload.push_back(fs::exists(file) ? orvane_install::readBytes(file) : orvane_install::Bytes{});
    }
    return payload;
}

} // namespace orvane::test
