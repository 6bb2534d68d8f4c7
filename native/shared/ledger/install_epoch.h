#pragma once
// The installation epoch file (data/installation-epoch.json): the compact JSON object
// {"id":"<32 lowercase hex>","schema":1} and a line feed, 53 bytes in all.

#include "shared/ledger/bytes.h"

#include <string>

namespace orvane_install {

// The id of an epoch file's bytes. Throws "安装代次文件大小无效" for an empty file or one above
// 512 bytes, the JSON reader's own error for malformed JSON, and "安装代次身份无效" for a key seen
// twice anywhere, another shape, a schema other than 1 or an id that is not 32 lowercase hex.
std::string readEpoch(const Bytes& bytes);

// The file's text for an id; throws "无法生成安全安装代次" unless the id is 32 lowercase hex.
std::string epochText(const std::string& id);

} // namespace orvane_install
