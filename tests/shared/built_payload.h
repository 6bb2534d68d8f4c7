#pragma once
// The payload this build ships, read from where the build keeps each target row's file: the
// module folder for bin/64bit, the project's data folder for data/, and the build's data folder for
// the programs it places there.

#include "shared/ledger/bytes.h"

#include <filesystem>
#include <vector>

namespace orvane::test {

std::filesystem::path builtFile(size_t row);
std::vector<orvane_install::Bytes> builtPayload();

} // namespace orvane::test
