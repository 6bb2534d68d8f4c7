// The panel's view of a session: its liveness, the studio read and apply, the values the status
// pushes read, the requests the panel's actions make of render, and what the panel resets when it
// hides or goes away.
#include "core/session/session_panel.h"

#include "core/filter/features.h"
#include "core/module/module_files.h"
#include "core/session/session.h"
#include "core/session/session_report.h"
#include "core/ui/anchor_apply.h"
#include "core/ui/dialog.h"
#include "diagnostics/providers.h"
#include "gates/host_check.h"
#include "gates/notice_service.h"
#include "studio/schemes/scheme_store.h"

#include <system_error>

namespace orvane {
namespace {

// The installation folder of the running OBS: the folder that holds the executable's "bin".
std::string runningObsRoot() {
    // Follows the link to the running executable and goes up twice: /opt/obs/bin/obs gives
    // /opt/obs/bin, then /opt/obs. Without a readable link it throws, as there is no folder to
    // fall back on.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || program.empty())
        throw std::runtime_error("无法定位当前OBS宿主");
    return program.parent_path().parent_path().lexically_normal().string();
}

// Reads the same link but reports failure as an empty string, so callers must test for that rather
// than catch an exception.
std::string runningObsProgram() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.lexically_normal().string();
}

// The plug-in's own folder: the one above "bin/64bit", where the module's library sits.
std::string loadedPluginFolder() {
    // This is already a folder, not the library file, so going up twice removes "64bit" and then
    // "bin".
    const std::filesystem::path binary = moduleBinaryDirectory();
    if (binary.empty())
        return {};
    return binary.parent_path().parent_path().lexically_normal().string();
}

// The callbacks that need the session capture the shared pointer by value, so the returned sources
// keep it alive for as long as they or copies of them exist.
StatusSources statusOf(const std::shared_ptr<Session>& session) {
    StatusSources sources;
    sources.faceSnapshot = [session](uint64_t nowMs) { return face_diagnostics::snapshot(*session, nowMs); };
    sources.inferenceMs = [session] { return session->face.inferenceMs.load(); };
    // Four separate atomic loads, not one consistent snapshot: the state and its time can come
    // from different updates.
    sources.live = [session] {
        return LiveInputs{session->liveSolo.load() ? 1 : 0, session->face.liveState.load(),
                          session->face.liveStateAtMs.load(), session->face.detectedCount.load()};
    };
    // The time passed in is ignored; the notice is worked out from the session at the moment of
    // the call.
    sources.renderNotice = [session](uint64_t) {
        return orvane_diagnostic::renderNoticeJson(
            orvane_diagnostic::panelNotice(orvane_diagnostic::currentRenderNotice(session.get())));
    };
    // Without a running notice service: no "update.notice" push, no snapshot field.
    sources.updateNotice = [] { return ov::account::noticePageJson(); };
    // Records the time until which the panel wants face analysis kept on. It has to be renewed
    // before it passes; released and teardown below set it to 0 to end it at once.
    sources.lease = [session](uint64_t until) { session->panelLease.exchange(until); };
    return sources;
}

} // namespace

// Builds the subject from callbacks that own the session, unlike the native panel's bare pointers,
// so each stays usable when copied out alone. A null session gives an empty subject whose
// callbacks are unset.
PanelSubject panelSubjectOf(const std::shared_ptr<Session>& session) {
    PanelSubject subject;
    if (!session)
        return subject;
    subject.owner = session;
    subject.alive = [session] { return session->alive(); };
    subject.read = [session](uint64_t* revision) { return session->studioSnapshot(revision); };
    subject.apply = [session](const Model& model, const StudioExtra& extra, uint64_t revision) {
        return session->applyStudio(model, extra, revision);
    };
    // Hiding gives up only the analysis lease. A running comparison or still-frame request is left
    // as it is, and teardown is what ends those.
    subject.released = [session] { session->panelLease.store(0); };
    // Clears what the panel had asked of render, so that a comparison view does not outlast the
    // panel. cancelFrame also drops the captured still and makes a request still in progress fail.
    subject.teardown = [session] {
        session->panelLease.store(0);
        session->previewMode.store(0);
        session->previewUntil.store(0);
        session->cancelFrame();
    };
    // With no data folder found, the subject keeps its default value.
    if (std::string folder = moduleDataFile(""); !folder.empty())
        subject.dataFolder = std::move(folder);
    subject.programFolder = moduleBinaryDirectory();

    subject.status = statusOf(session);
    subject.setLiveMode = [session](bool solo) { session->setLiveMode(solo); };
    // The mode is written before its deadline. Both are plain requests that render reads later, so
    // the call returns without waiting for a frame.
    subject.previewHold = [session](int32_t mode, uint64_t until) {
        session->previewMode.exchange(mode);
        session->previewUntil.exchange(until);
    };
    subject.grabUntil = [session](uint64_t until) { session->grabUntil.exchange(until); };
    subject.bindFace = [session](int64_t face) { session->boundFace.exchange(face); };
    subject.requestFrame = [session] { return session->requestFrame(); };
    subject.cancelFrame = [session] { session->cancelFrame(); };
    // The lock is held just long enough to copy the pointer, because requestFrame and cancelFrame
    // reset the slot under the same mutex. Null means that no still is there yet.
    subject.stillFrame = [session]() -> std::shared_ptr<const Frame> {
        std::lock_guard lock(session->mutex);
        return session->frame;
    };
    subject.association = [session] { return session->association(); };
    // Passes on the two names and leaves out the enabled flag. displayIdentity throws when the
    // binding check fails, so this callback can throw as well.
    subject.identity = [session] {
        const DisplayIdentity identity = displayIdentity(session);
        return std::pair{identity.sourceName, identity.filterName};
    };
    subject.renderStatus = [session] {
        const RenderStatus status = session->renderStatus();
        return PanelRenderStatus{status.publication, status.outcome};
    };
    subject.hostNotice = [] { return orvane_host::rejectionNotice(orvane_host::verdict()); };
    subject.runtimeReport = [session](const nlohmann::json& nativeWindow) {
        return orvane_diagnostic::runtimeReport(session, nativeWindow);
    };
    // Posts the box and hands over the callback for the answer, in contrast to the native panel's
    // showBox, which returns the answer itself.
    subject.box = [](const std::string& text, const std::string& caption, uint32_t flags,
                     std::function<void(int)> answered) {
        orvane_dialog::post(text, caption, flags, std::move(answered));
    };
    subject.customerFolder = [] { return customerDirectory(); };
    subject.obsRoot = [] { return runningObsRoot(); };
    subject.obsProgram = [] { return runningObsProgram(); };
    subject.pluginFolder = [] { return loadedPluginFolder(); };
    // Hands out shared ownership, so the profile runtime can outlive the session while a caller
    // still holds it.
    subject.profileRuntime = [session] { return session->profileRuntime; };
    subject.applyProfile = [session](int32_t id, std::string& error) {
        return applyAnchorProfile(session, id, "手动切换", true, error);
    };
    subject.featureOn = [](std::string_view name) { return ov::base::featureEnabled(name); };
    return subject;
}

} // namespace orvane
