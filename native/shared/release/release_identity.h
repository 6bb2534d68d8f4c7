#pragma once
// The identity of the release this build makes: its version and the digest of every payload file
// it ships, in target-table order. The digests are computed by the build from the payload itself.

#include "shared/ledger/payload_targets.h"

namespace orvane_install {

const ReleaseIdentity& currentReleaseIdentity();

} // namespace orvane_install
