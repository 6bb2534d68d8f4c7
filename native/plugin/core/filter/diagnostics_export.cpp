/*
 * Asks for a path, builds the runtime report, writes it to a new file and tells the user the
 * outcome in a box. The two steps that need a desktop, choosing the path and showing the folder,
 * go through replaceable functions guarded by a mutex. Each export copies them once at its start,
 * so a replacement made meanwhile affects only later exports. Exceptions end in a box or, if that
 * fails too, in the log.
 */
#include "core/filter/diagnostics_export.h"

#include "core/module/log_exception.h"
#include "core/session/session.h"
#include "core/session/session_report.h"
#include "core/ui/dialog.h"
#include "core/ui/ui_box.h"
#include "platform/new_file_writer.h"
#include "platform/qt_file_dialog.h"
#include "platform/qt_message_box.h"
#include "platform/system_error.h"
#include "shared/diagnostics/report_file_name.h"

#include <mutex>

namespace orvane {
namespace {

// Reported when the report is empty or too large and no write was tried; it leads to the general
// failure text.
constexpr int kInvalidData = 13;
constexpr const char* kSavedCaption = "诊断已保存";

ExportSeams qtSeams() {
    return {[](const std::string& name) {
                // Over the window whose button was pressed (the filter's properties), modal to it alone.
                return platform_qt::chooseSaveFile({"保存诊断（不包含账号、密钥或个人路径）", "诊断文件 (*.json)",
                                                    platform_qt::desktopFolder(), name, "json",
                                                    platform_qt::windowInUse()});
            },
            platform_qt::revealInFileManager};
}

std::mutex seamsMutex; // guards seams
ExportSeams seams = qtSeams();

// Returns a copy so that the lock is not held while a dialog is open.
ExportSeams currentSeams() {
    std::lock_guard lock(seamsMutex);
    return seams;
}

} // namespace

ExportSeams setExportSeams(ExportSeams replacement) {
    std::lock_guard lock(seamsMutex);
    std::swap(seams, replacement);
    return replacement;
}

std::string exportFailureText(int code, int err) {
    std::string text = (code == 80 || code == 183) ? "同名文件已存在，未覆盖。请重新导出并换一个文件名。"
                                                   : "诊断文件未完整保存。请重新导出并换一个文件名。";
    return err == 0 ? text : text + "\n" + platform_errors::errnoDetail(err);
}

void exportDiagnostics(const std::shared_ptr<Session>& session) noexcept {
    try {
        const ExportSeams current = currentSeams();
        const std::string name = orvane_diagnostic::fileName("运行诊断", orvane_diagnostic::localNow());
        // An unset chooser counts as a cancelled dialog, and the export ends without a box.
        const std::optional<std::string> path = current.choosePath ? current.choosePath(name) : std::nullopt;
        if (!path || path->empty())
            return;
        const std::string text = orvane_diagnostic::runtimeReport(session);
        platform_files::NewFileResult result{false, kInvalidData};
        if (!text.empty() && text.size() <= kMaxReportBytes)
            result = platform_files::writeNewFileVerified(*path, text);
        if (!result.ok) {
            uiBox(exportFailureText(result.code, result.err), "诊断未保存", orvane_dialog::kIconError);
            return;
        }
        const int answer = uiBox("诊断文件已保存并核对完整。可将此文件发给售后排查。\n\n是否打开文件所在文件夹？",
                                 kSavedCaption, orvane_dialog::kIconInformation | orvane_dialog::kYesNo);
        // An unset reveal function is treated like one that failed, since the user asked for the
        // folder and did not get it.
        if (answer == orvane_dialog::kIdYes && !(current.reveal && current.reveal(*path)))
            uiBox("文件已保存，但无法打开所在文件夹。请在刚才选择的位置查找。", kSavedCaption,
                  orvane_dialog::kIconInformation);
    } catch (...) {
        // The box can throw as well, and an exception leaving this noexcept function would
        // terminate the process.
        try {
            uiBox("诊断未完整保存，请稍后重试。", "运行诊断", orvane_dialog::kIconError);
        } catch (...) {
            logException("export runtime diagnostics");
        }
    }
}

} // namespace orvane
