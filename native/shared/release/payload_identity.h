#pragma once
// The installer's own checks of its payload against the current release, and the receipt it
// builds from that payload.

#include "shared/ledger/bytes.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orvane_install {

// Returns only when there is exactly one entry per target row and each entry's SHA-256 is the
// current release's digest of that row. Throws "V4.4 安装资源数量与当前发布身份不符" for a wrong
// count and "V4.4 安装资源身份不符（资源 <id>）" naming the first entry that differs.
void validateCurrentPayloadIdentity(const std::vector<Bytes>& payload);

// Whether the current release ships row `row` as no file (its digest is that of no bytes).
bool shippedAsNoFile(size_t row);

// Checks the payload, then returns the bytes of the schema 3 receipt for it.
Bytes makeReceipt(const std::filesystem::path& root, const std::filesystem::path& backup,
                  const std::vector<Bytes>& payload, const std::string& version);

} // namespace orvane_install
