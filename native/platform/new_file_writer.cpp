#include "platform/new_file_writer.h"

#include "platform/file_io.h"
#include "platform/system_error.h"

#include <string>

namespace platform_files {
namespace {

constexpr int kWriteFault = 29;
constexpr int kReadFault = 30;

NewFileResult failure(int err) {
    return {false, err == 0 ? kWriteFault : platform_errors::windowsCode(err, platform_errors::ExistsAs::FileExists),
            err};
}

} // namespace

NewFileResult writeNewFileVerified(const std::string& path, std::string_view bytes) {
    int error = 0;
    // Created exclusively: an existing name, or a link in its place, is refused and never followed.
    File file = createNew(path, error);
    if (!file.valid())
        return failure(error);
    if (writeAll(file, bytes.data(), bytes.size(), error) != bytes.size())
        return failure(error);
    if (!flush(file, error))
        return failure(error);
    if (const int closeError = file.close(); closeError != 0)
        return failure(closeError);

    // Read back through a fresh descriptor: one byte more than written shows a longer file.
    const File reread = openRegularForRead(path, error);
    if (!reread.valid())
        return {false, kReadFault, error};
    std::string back(bytes.size() + 1, '\0');
    back.resize(readUpTo(reread, back.data(), back.size(), error));
    if (error != 0 || back != bytes)
        return {false, kReadFault};
    return {true, 0};
}

} // namespace platform_files
