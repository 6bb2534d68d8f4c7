/*
 * Finishes a replay run by adding live session data to its metrics, writing it to disk and telling
 * the user the outcome. deliverReplay reaches the desktop, the message box and the file manager
 * only through the services it is given. A failed write and an exception thrown on the way both
 * end in the same warning box.
 */
#include "core/render/replay/replay_delivery.h"

#include "core/session/session.h"
#include "core/session/session_report.h"
#include "core/ui/dialog.h"
#include "diagnostics/replay/result_files.h"
#include "platform/known_folders.h"
#include "platform/qt_file_dialog.h"

namespace orvane {

namespace {

constexpr const char* kCaption = "Orvane · 回放自测";
constexpr uint32_t kSetForeground = 0x00010000;

} // namespace

ReplayDeliveryServices defaultReplayDeliveryServices() {
    ReplayDeliveryServices s;
    s.desktop = [] { return platform_folders::userDesktopForSaving(); };
    s.post = [](std::string text, std::string caption, uint32_t flags, std::function<void(int)> callback) {
        (void)orvane_dialog::post(std::move(text), std::move(caption), flags, std::move(callback));
    };
    // The file manager shows the folder holding the path given: a name inside the run folder.
    s.openFolder = [](const std::filesystem::path& folder) {
        (void)platform_qt::revealInFileManager((folder / replay::kMetricsFileName).string());
    };
    return s;
}

void deliverReplay(const std::weak_ptr<Session>& weak, replay::Export&& run, const ReplayDeliveryServices& services) {
    try {
        const std::shared_ptr<Session> session = weak.lock();
        // The session may be gone or no longer valid by now; the run is then still written, just
        // without these two entries.
        if (session && session->valid.load()) {
            run.metrics["face_timing"] = session->faceTiming.snapshot();
            run.metrics["face_beauty"] = face_diagnostics::snapshot(*session, steadyMs());
        }
        const replay::WrittenRun written = replay::writeRun(run, services.desktop());
        // Thrown to reach the catch block below, so an unsaved run and an exception share one
        // message.
        if (!written.saved)
            throw std::runtime_error("replay results not saved");
        const std::filesystem::path folder = written.folder;
        // Copied because the callback may run after this function has returned, when the services
        // object, possibly a default argument, no longer exists.
        const auto open = services.openFolder;
        services.post(replay::savedRunMessage(written, run.summary), kCaption,
                      orvane_dialog::kYesNo | orvane_dialog::kIconInformation | kSetForeground,
                      [folder, open](int button) {
                          // Any answer other than Yes leaves the saved folder unopened.
                          if (button == orvane_dialog::kIdYes && open)
                              open(folder);
                      });
    } catch (...) {
        services.post(replay::kNotSavedMessage, kCaption,
                      orvane_dialog::kOk | orvane_dialog::kIconWarning | kSetForeground, {});
    }
}

} // namespace orvane
