#pragma once
// Stand-in for creating a file with CREATE_NEW, writing, flushing and reading it back: the file is
// created new (an existing name, or a link in its place, is refused and never followed), flushed
// to disk and compared with what was meant to be written.

#include <string>
#include <string_view>

namespace platform_files {

struct NewFileResult {
    bool ok = false;
    // Windows-style code of the failure: the mapped errno of the failing call (80 for an existing
    // name), 29 for a write that failed without an errno, 30 when the read-back differs.
    int code = 0;
    // The errno of the failing call; 0 when the failure has none (a short write, a read-back).
    int err = 0;
};

NewFileResult writeNewFileVerified(const std::string& path, std::string_view bytes);

} // namespace platform_files
