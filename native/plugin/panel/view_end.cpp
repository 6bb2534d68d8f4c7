// The log line and the streamer's text for a panel whose browser ended on its own.
#include "panel/view_end.h"

#include <csignal>

namespace orvane {
namespace {

// Turns the facts about an ended panel process into a log line and a notice. Both texts use the
// same memory test, so they agree on that cause, and otherwise rest on the exit code, or on a
// plain statement when it is unknown. A code above 128 is read as a signal only for the browser
// process.
bool endedBySignal(const ViewEnd& end, int signal) {
    return !end.pageOnly && end.codeKnown && end.code == 128 + signal;
}

// The kernel's out-of-memory killer ends a process with SIGKILL.
bool likelyOutOfMemory(const ViewEnd& end) {
    // For the page the engine's killed flag decides, even when no code was read; for the browser,
    // code 137 is 128 + 9, SIGKILL.
    return end.pageOnly ? end.killed : endedBySignal(end, SIGKILL);
}

std::string how(const ViewEnd& end) {
    if (!end.codeKnown)
        return "status unknown";
    // This must come before the signal test, since a page's code is the engine's own and not 128
    // plus a signal.
    if (end.pageOnly)
        return std::string(end.killed ? "killed" : "abnormally") + ", exit code " + std::to_string(end.code);
    // 139 gives signal 11, while 128 itself is still shown as an exit code.
    if (end.code > 128)
        return "killed by signal " + std::to_string(end.code - 128);
    return "exit code " + std::to_string(end.code);
}

} // namespace

std::string viewEndLogLine(pid_t browser, const ViewEnd& end) {
    const std::string what = end.pageOnly ? "the page's process in panel browser process " + std::to_string(browser)
                                          : "panel browser process " + std::to_string(browser);
    std::string line = "[Norlite window] " + what + " ended unexpectedly (" + how(end) + ")";
    if (likelyOutOfMemory(end))
        line += ", as the kernel does when memory runs out";
    return line + "; the panel was closed, the filter keeps its settings and the next open starts a new panel";
}

std::string viewEndNotice(const ViewEnd& end) {
    std::string why;
    if (likelyOutOfMemory(end))
        why = end.pageOnly ? "面板页面的进程被系统强制结束了，多半是电脑内存不够。"
                           : "它的浏览器进程被系统强制结束了，多半是电脑内存不够。";
    else if (end.pageOnly)
        why = "面板页面的进程异常退出了。";
    else if (end.codeKnown && end.code > 128)
        why = "它的浏览器进程异常退出了（信号 " + std::to_string(end.code - 128) + "）。";
    else if (end.codeKnown)
        why = "它的浏览器进程异常退出了（退出码 " + std::to_string(end.code) + "）。";
    else
        why = "它的浏览器进程异常退出了。";
    return "调色面板意外关闭了：" + why +
           "\n\n在面板里做过的调整都已经在滤镜里，不会丢。再点一次滤镜属性里的“打开调色面板”，会打开一个新的面板。";
}

std::string notOpenedNotice(NotOpened why) {
    if (why == NotOpened::maintenance)
        return "调色面板现在打不开：插件维护助手正在工作（卸载或修复插件）。\n\n等它做完、关掉它的窗口后，再点一次滤镜"
               "属性里的“打开调色面板”。滤镜本身照常工作。";
    return "调色面板没能打开：它的窗口（浏览器进程）没有启动起来。\n\n再点一次滤镜属性里的“打开调色面板”试试；"
           "还是打不开，请关闭 OBS 后重新运行一键安装器修复。具体原因已写入 OBS 日志。";
}

} // namespace orvane
