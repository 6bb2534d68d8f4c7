#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace platform_errors {

int windowsCode(int err, ExistsAs exists) {
    switch (err) {
    case ENOENT:
        return 2;
    case EACCES:
    case EPERM:
        return 5;
    case EBUSY:
    case ETXTBSY:
        return 32;
    case EAGAIN:
        return 33;
    case EEXIST:
        return exists == ExistsAs::FileExists ? 80 : 183;
    case ENOSPC:
        return 112;
    default:
        return err;
    }
}

std::string systemText(int err) {
    char buffer[256] = {};
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(err, buffer, sizeof buffer);
    return text ? std::string(text) : std::string();
}

std::string errnoDetail(int err) {
    if (err == 0)
        return {};
    return "错误码 " + std::to_string(err) + "（" + systemText(err) + "）";
}

} // namespace platform_errors
