#pragma once
// Stand-in for reading a whole file through a handle opened earlier (ReadFile from the start of a
// pinned file): the bytes behind the descriptor, whatever its file position, within a bound.

#include "platform/file_io.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform_files {

// Reads the whole file from its start, refusing with EFBIG a file longer than `bound`. False with
// the errno on failure.
bool readWhole(const File& file, size_t bound, std::vector<uint8_t>& bytes, int& error);

} // namespace platform_files
