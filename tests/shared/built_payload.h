#pragma once
// The payload this build ships, read from its staged payload folder (the layout the installer
// finds when installed). A row shipped as no file reads as no bytes.

#include "shared/ledger/bytes.h"

#include <filesystem>
#include <vector>

namespace orvane::test {

std::filesystem::path builtFile(size_t row);
std::vector<orvane_install::Bytes> builtPayload();

} // namespace orvane::test
