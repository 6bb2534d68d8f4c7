#pragma once
// The payload manifest: "norlite.payload.v1\n", then for each payload entry in target-table order
// the row's path, one space, the entry's SHA-256 and "\n". The ledger carries its digest.

#include "shared/ledger/bytes.h"

#include <string>
#include <vector>

namespace orvane_install {

// The manifest text of digest texts paired with the target rows in order. Throws when there are
// more digests than rows.
std::string payloadManifestText(const std::vector<std::string>& digests);

// The SHA-256 of the manifest of the payload entries (entry i is row i).
std::string payloadManifest(const std::vector<Bytes>& payload);

} // namespace orvane_install
