/*
 * Turns errno values into user-readable Chinese text and into Windows-style codes. Both message
 * builders take their wording from systemText, which looks in a fixed table first and asks the C
 * library only for values not listed there. The table keeps those texts Chinese whatever the
 * process's locale is.
 */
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
        // EEXIST alone cannot tell the two codes apart, so the caller chooses.
        return exists == ExistsAs::FileExists ? 80 : 183;
    case ENOSPC:
        return 112;
    default:
        // Unmapped values pass through unchanged: ENOTDIR stays 20 on Linux.
        return err;
    }
}

namespace {

struct Reason {
    int err;
    const char* text;
};

// The system's own Chinese messages for the errors file operations meet.
constexpr Reason kReasons[] = {
    {EPERM, "不允许的操作"},     {ENOENT, "没有那个文件或目录"}, {EIO, "输入/输出错误"},   {EBADF, "错误的文件描述符"},
    {EAGAIN, "资源暂时不可用"},  {ENOMEM, "无法分配内存"},       {EACCES, "权限不够"},     {EBUSY, "设备或资源忙"},
    {EEXIST, "文件已存在"},      {EXDEV, "无效的跨设备链接"},    {ENOTDIR, "不是目录"},    {EISDIR, "是一个目录"},
    {EINVAL, "无效的参数"},      {EMFILE, "打开的文件过多"},     {ETXTBSY, "文本文件忙"},  {EFBIG, "文件过大"},
    {ENOSPC, "设备上没有空间"},  {EROFS, "只读文件系统"},        {EMLINK, "过多的链接"},   {ENAMETOOLONG, "文件名过长"},
    {ENOTEMPTY, "目录非空"},     {ELOOP, "符号连接的层数过多"},  {EDQUOT, "超出磁盘限额"}, {ESRCH, "没有那个进程"},
    {EINTR, "被中断的系统调用"},
};

} // namespace

std::string systemText(int err) {
    // A linear search is enough for this short table.
    for (const Reason& reason : kReasons)
        if (reason.err == err)
            return reason.text;
    char buffer[256] = {};
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(err, buffer, sizeof buffer);
    // The text is copied into a string because `buffer` ends with this call.
    return text ? std::string(text) : std::string();
}

std::string errnoDetail(int err) {
    if (err == 0)
        return {};
    // For ENOSPC, 28 on Linux, this gives "错误码 28（设备上没有空间）".
    return "错误码 " + std::to_string(err) + "（" + systemText(err) + "）";
}

std::string reasonAndCode(int err) {
    return "（" + systemText(err) + "，错误码 " + std::to_string(err) + "）";
}

} // namespace platform_errors
