/*
 * Builds the install receipt in two steps: receiptFiles pairs payload bytes with target rows, and
 * receiptText writes the resulting elements, with the folders and version, as JSON.
 */
#include "shared/ledger/install_receipt.h"

#include "shared/ledger/payload_targets.h"
#include "shared/ledger/root_key.h"
#include "shared/ledger/sha256.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace orvane_install {

std::vector<ReceiptFile> receiptFiles(const std::vector<Bytes>& payload) {
    // Fewer entries than rows are accepted; 39 entries against the 38 rows throw before anything
    // is hashed.
    if (payload.size() > targets.size())
        throw std::runtime_error("V4.4 安装资源数量与当前发布身份不符");
    std::vector<ReceiptFile> files;
    files.reserve(payload.size());
    // An empty entry is still listed, with size 0 and the digest of no bytes, so element numbers
    // stay equal to row numbers.
    for (size_t row = 0; row < payload.size(); ++row)
        files.push_back({std::string(targets[row].path), sha256(payload[row]), payload[row].size()});
    return files;
}

std::string receiptText(const std::filesystem::path& root, const std::filesystem::path& backup,
                        const std::string& version, const std::vector<ReceiptFile>& files) {
    nlohmann::json list = nlohmann::json::array();
    // Elements keep the order of files, which carries the row pairing.
    for (const ReceiptFile& file : files)
        list.push_back({{"path", file.path}, {"size", file.size}, {"sha256", file.sha256}});
    const nlohmann::json receipt{
        {"schema", 3},        {"product", "orvane-prismo"},       {"root", normalRootText(root)},
        {"version", version}, {"backup", normalRootText(backup)}, {"success", true},
        {"files", list},
    };
    return receipt.dump(2, ' ', false, nlohmann::json::error_handler_t::strict) + "\n";
}

} // namespace orvane_install
