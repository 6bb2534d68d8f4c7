#pragma once
// The owning file handle diagnostics exports keep their file in: closed on destruction unless it
// holds no file.

#include "platform/file_io.h"

namespace orvane_diagnostic {

using FileHandle = platform_files::File;

} // namespace orvane_diagnostic
