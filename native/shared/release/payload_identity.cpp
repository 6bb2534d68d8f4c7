/*
 * Compares the payload held in memory with the current release's digests, matching entries by
 * their position in the target table. The receipt is built only after that comparison returns, so
 * a mismatch throws before any receipt text is made. Reordering the payload therefore fails like
 * changed content would.
 */
#include "shared/release/payload_identity.h"

#include "shared/ledger/install_receipt.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/sha256.h"
#include "shared/release/release_identity.h"

#include <stdexcept>

namespace orvane_install {

void validateCurrentPayloadIdentity(const std::vector<Bytes>& payload) {
    if (payload.size() != targets.size())
        throw std::runtime_error("V4.4 安装资源数量与当前发布身份不符");
    const ReleaseIdentity& current = currentReleaseIdentity();
    for (size_t row = 0; row < payload.size(); ++row)
        if (sha256(payload[row]) != current.digests.at(row))
            throw std::runtime_error("V4.4 安装资源身份不符（资源 " + std::to_string(targets[row].resourceId) + "）");
}

bool shippedAsNoFile(size_t row) {
    const ReleaseIdentity& current = currentReleaseIdentity();
    // A row past the digests answers false instead of throwing as at() does above.
    return row < current.digests.size() && current.digests[row] == noFileDigest;
}

Bytes makeReceipt(const std::filesystem::path& root, const std::filesystem::path& backup,
                  const std::vector<Bytes>& payload, const std::string& version) {
    validateCurrentPayloadIdentity(payload);
    return bytesOf(receiptText(root, backup, version, receiptFiles(payload)));
}

} // namespace orvane_install
