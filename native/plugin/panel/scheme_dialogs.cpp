// Scheme import and export and the diagnostics export through the panel window's file dialogs.
#include "panel/scheme_dialogs.h"

#include "panel/embedded_scheme.h"
#include "panel/panel_host_fields.h"
#include "panel/scheme_files.h"
#include "platform/known_folders.h"
#include "platform/new_file_writer.h"
#include "platform/system_error.h"
#include "shared/diagnostics/report_file_name.h"
#include "studio/schemes/protected_scheme.h"

#include <filesystem>
#include <stdexcept>

namespace orvane {
namespace {

// Runs file dialogs for the panel and finishes each request in the dialog's callback, which may
// come long after the request. Scheme import and export share one wrapper that turns a cancel, a
// dialog failure or an exception into the answer, while the diagnostics export has its own
// callback because it also shows message boxes. The callbacks hold the panel weakly and give up
// silently once it is gone or closed. Content is read or built only after a file is chosen, so
// exports reflect the settings at that moment.
constexpr size_t kMaxDiagnosticsBytes = 262144;
constexpr int kInvalidData = 13;
constexpr const char* kSavedCaption = "诊断已保存";
// Message box flags and answers, as the dialog layer takes them.
constexpr uint32_t kYesNo = 0x4, kIconError = 0x10, kIconInformation = 0x40;
constexpr int kIdYes = 6;

// Shows the dialog; `chosen` runs with the chosen path on the panel thread. A cancel answers
// cancelText, a dialog that could not be shown throws failure text with its code; nothing runs or
// answers when the panel has closed meanwhile.
void afterChoice(const std::shared_ptr<Panel>& shared, PanelActionHost& host, uint64_t id, const FileChoice& choice,
                 const char* cancelText, std::function<void(Panel&, const std::string&)> chosen) {
    // Thrown straight to the caller, before any callback exists that could answer the request.
    if (!host.chooseFiles)
        throw std::runtime_error("方案文件对话框失败（错误码 0）");
    // Weak, so that an open dialog does not keep a closed panel alive. cancelText is captured as a
    // bare pointer and must outlive the dialog; the callers pass string literals.
    std::weak_ptr<Panel> weak = shared;
    host.chooseFiles(*shared, choice, [weak, id, cancelText, chosen](const FileChoiceAnswer& answer) {
        const std::shared_ptr<Panel> panel = weak.lock();
        if (!panel || panel->lifetime.closed)
            return;
        try {
            // Checked before the empty path list, so a failed dialog is not reported as a cancel.
            if (answer.failure != 0)
                throw std::runtime_error("方案文件对话框失败（错误码 " + std::to_string(answer.failure) + "）");
            if (answer.paths.empty()) {
                postSnapshot(*panel, id, cancelText, "ok");
                return;
            }
            chosen(*panel, answer.paths.front());
        } catch (const std::exception& error) {
            // Checked again because the panel may have been closed while the chosen action ran.
            if (!panel->lifetime.closed)
                postSnapshot(*panel, id, error.what(), "rejected");
        }
    });
}

void importScheme(Panel& panel, uint64_t id, const std::filesystem::path& file) {
    // The filter can be removed while the dialog is open, so this is tested when the file arrives.
    if (!panel.subject.alive())
        throw std::runtime_error("当前滤镜已移除或来源关联已改变");
    std::string text = readPanelFile(file);
    // The content decides whether the file is protected; the extension is then only checked
    // against that finding.
    const bool isProtected = isProtectedScheme(text);
    if (!schemeImportFormatAllowed(file.extension().string(), isProtected))
        throw std::runtime_error("保护方案格式无效：.norlite必须通过容器认证；旧明文方案请以.json导入");
    if (isProtected) {
        std::string plain, error;
        if (!openProtectedScheme(text, plain, error))
            throw std::runtime_error(error);
        text = std::move(plain);
    }
    // Decoding comes before the restore, so a text that fails to decode throws while the current
    // settings are still untouched.
    const StudioSnapshot snapshot = decodeEmbeddedScheme(text);
    panel.bridge->restoreStudio(snapshot);
    // A scheme without a name takes the file's: "evening.json" becomes "evening".
    panel.currentSchemeName = snapshot.scheme.name.empty() ? file.stem().string() : snapshot.scheme.name;
    postSnapshot(panel, id, "方案已读入；原客户文件保持原样", "ok", true);
}

void exportScheme(Panel& panel, uint64_t id, const std::string& name, const std::filesystem::path& file) {
    if (!panel.subject.alive())
        throw std::runtime_error("当前滤镜已移除或来源关联已改变");
    std::string container, error;
    // The container is complete before the file is touched, so a failure here leaves nothing on
    // disk.
    if (!protectScheme(schemeTextOf(panel, name), container, error))
        throw std::runtime_error(error);
    writeNewScheme(file, container);
    // Set after the write, so an export that throws keeps the previous scheme name.
    panel.currentSchemeName = name;
    postSnapshot(panel, id, "保护方案已导出并从磁盘读回验证：" + file.string(), "ok", false);
}

} // namespace

std::string schemeTextOf(Panel& panel, const std::string& name) {
    const StudioSnapshot snapshot = panel.subject.read(nullptr);
    const Association association = panel.subject.association();
    return serializeEmbeddedScheme(snapshot, name, association, utcNowText());
}

void importSchemeByDialog(const std::shared_ptr<Panel>& panel, PanelActionHost& host, uint64_t id) {
    FileChoice choice;
    choice.kind = FileChoice::Kind::Open;
    choice.filterLabel = "Orvane方案";
    choice.patterns = "*.norlite;*.json";
    afterChoice(panel, host, id, choice, "已取消文件操作",
                [id](Panel& p, const std::string& path) { importScheme(p, id, path); });
}

void exportSchemeByDialog(const std::shared_ptr<Panel>& panel, PanelActionHost& host, uint64_t id,
                          const std::string& name) {
    FileChoice choice;
    choice.kind = FileChoice::Kind::Save;
    choice.filterLabel = "Orvane保护方案";
    choice.patterns = "*.norlite";
    choice.fileName = schemeExportFilename(name);
    // The name is captured by value, since the caller's string may be gone when the dialog
    // answers.
    afterChoice(panel, host, id, choice, "已取消文件操作",
                [id, name](Panel& p, const std::string& path) { exportScheme(p, id, name, path); });
}

void exportDiagnosticsByDialog(const std::shared_ptr<Panel>& shared, PanelActionHost& host, uint64_t id) {
    // The window's corner facts are taken now, while the panel is certainly there; the report that
    // includes them is built after the choice.
    const nlohmann::json nativeWindow{{"corner_mode", shared->corners.modeName()},
                                      {"corner_result", shared->corners.result}};
    FileChoice choice;
    choice.kind = FileChoice::Kind::Save;
    choice.title = "保存诊断（不包含账号、密钥或个人路径）";
    choice.filterLabel = "诊断文件 (*.json)";
    choice.patterns = "*.json";
    choice.fileName = orvane_diagnostic::fileName("运行诊断", orvane_diagnostic::localNow());
    if (const auto desktop = platform_folders::userDesktopOrHome())
        choice.folder = desktop->string();
    // Answers the request itself, where the scheme dialogs throw to their caller.
    if (!host.chooseFiles) {
        postSnapshot(*shared, id, "诊断未完整保存，请重新导出", "rejected");
        return;
    }
    std::weak_ptr<Panel> weak = shared;
    // The callbacks are copied because the dialog, and later the message box, can answer after the
    // host reference has ceased to be valid.
    const auto report = shared->subject.runtimeReport;
    const auto box = shared->subject.box;
    const auto reveal = host.openFolder;
    host.chooseFiles(*shared, choice, [weak, id, nativeWindow, report, box, reveal](const FileChoiceAnswer& answer) {
        const std::shared_ptr<Panel> panel = weak.lock();
        if (!panel || panel->lifetime.closed)
            return;
        if (answer.failure != 0 || answer.paths.empty()) {
            postSnapshot(*panel, id, answer.failure != 0 ? "诊断未完整保存，请重新导出" : "已取消导出，未保存文件",
                         answer.failure != 0 ? "rejected" : "ok");
            return;
        }
        const std::string& path = answer.paths.front();
        // Starts as a failure, so a missing, empty or oversized report takes the failure path
        // without a write. Code 13 differs from the two same-name codes tested below, so the user
        // gets the general text.
        platform_files::NewFileResult written{false, kInvalidData};
        try {
            const std::string text = report ? report(nativeWindow) : std::string();
            // The limit is inclusive: 262144 bytes are written, 262145 are not.
            if (!text.empty() && text.size() <= kMaxDiagnosticsBytes)
                written = platform_files::writeNewFileVerified(path, text);
        } catch (...) {
            written = {false, kInvalidData};
        }
        if (!written.ok) {
            // Codes 80 and 183 are the Windows errors for a file that already exists; they get
            // their own text because another file name solves it.
            const std::string reason = (written.code == 80 || written.code == 183)
                                           ? "同名文件已存在，未覆盖。请重新导出并换一个文件名。"
                                           : "诊断文件未完整保存。请重新导出并换一个文件名。";
            if (box)
                box(written.err == 0 ? reason : reason + "\n" + platform_errors::errnoDetail(written.err), "诊断未保存",
                    kIconError, nullptr);
            postSnapshot(*panel, id, "诊断未完整保存，请重新导出", "rejected");
            return;
        }
        // The box waits on OBS's UI thread; the folder opens there when the answer is yes.
        if (box) {
            const std::string folder = std::filesystem::path(path).parent_path().string();
            // The answer handler captures the callbacks and the folder but not the panel, so
            // opening the folder works even after the panel has closed.
            box("诊断文件已保存并核对完整。可将此文件发给售后排查。\n\n是否打开文件所在文件夹？", kSavedCaption,
                kIconInformation | kYesNo, [box, reveal, folder](int answered) {
                    // A missing reveal callback is treated like a failed one: the user is told to
                    // look in the chosen place.
                    if (answered == kIdYes && !(reveal && reveal(folder)))
                        box("文件已保存，但无法打开所在文件夹。请在刚才选择的位置查找。", kSavedCaption,
                            kIconInformation, nullptr);
                });
        }
        if (!panel->lifetime.closed)
            postSnapshot(*panel, id, "诊断已保存并核对完整", "ok");
    });
}

} // namespace orvane
