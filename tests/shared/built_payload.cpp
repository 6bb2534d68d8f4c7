// Reads the payload this build ships from the build's own files.
#include "built_payload.h"

#include "shared/ledger/payload_targets.h"
#include "shared/ledger/read_bytes.h"

namespace orvane::test {

namespace fs = std::filesystem;

fs::path builtFile(size_t row) {
    const fs::path path = orvane_install::targetPath(row);
    if (*path.begin() == "bin")
        return fs::path(ORVANE_MODULE_DIR) / path.filename();
    // Programs the build makes for the data folder (the maintenance program) are in the build's.
    const fs::path inData = path.lexically_relative("data");
    const fs::path built = fs::path(ORVANE_BUILT_DATA_DIR) / inData;
    return fs::exists(built) ? built : fs::path(ORVANE_DATA_DIR) / inData;
}

std::vector<orvane_install::Bytes> builtPayload() {
    std::vector<orvane_install::Bytes> payload;
    for (size_t row = 0; row < orvane_install::targets.size(); ++row)
        payload.push_back(orvane_install::readBytes(builtFile(row)));
    return payload;
}

} // namespace orvane::test
