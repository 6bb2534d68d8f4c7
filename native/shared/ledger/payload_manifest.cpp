/*
 * Hashes the payload entries, sets the digests beside their target paths as text, and hashes that
 * text, so one digest covers paths, order and contents.
 */
#include "shared/ledger/payload_manifest.h"

#include "shared/ledger/payload_targets.h"
#include "shared/ledger/sha256.h"

#include <stdexcept>

namespace orvane_install {

std::string payloadManifestText(const std::vector<std::string>& digests) {
    if (digests.size() > targets.size())
        throw std::runtime_error("V4.4 安装资源数量与当前发布身份不符");
    std::string text = "norlite.payload.v1\n";
    // A shorter list just ends the text early; digests are appended as given, with no format
    // check.
    for (size_t row = 0; row < digests.size(); ++row)
        text.append(targets[row].path).append(" ").append(digests[row]).append("\n");
    return text;
}

std::string payloadManifest(const std::vector<Bytes>& payload) {
    std::vector<std::string> digests;
    digests.reserve(payload.size());
    for (const Bytes& entry : payload)
        digests.push_back(sha256(entry));
    return sha256(payloadManifestText(digests));
}

} // namespace orvane_install
