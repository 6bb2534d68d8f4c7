#pragma once
// The install receipt (data/install-receipt.json) as the installer first builds it: a JSON
// object, keys in byte order, pretty-printed with two-space indentation, raw UTF-8, and one line
// feed at the end.

#include "shared/ledger/bytes.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane_install {

// One "files" element: the target row's path ("/" separators), the digest and size of its bytes.
struct ReceiptFile {
    std::string path;
    std::string sha256;
    uint64_t size = 0;
};

// One element per payload entry, paired with the target rows in order (at most one per row).
std::vector<ReceiptFile> receiptFiles(const std::vector<Bytes>& payload);

// The schema 3 receipt: "backup", "files", "product" "orvane-prismo", "root", "schema" 3,
// "success" true and "version". Root and backup are stored in their normal form (normalRootText).
// A text that is not valid UTF-8 fails with the JSON writer's own error.
std::string receiptText(const std::filesystem::path& root, const std::filesystem::path& backup,
                        const std::string& version, const std::vector<ReceiptFile>& files);

} // namespace orvane_install
