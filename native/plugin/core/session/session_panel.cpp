// The panel's view of a session: its liveness, the studio read and apply, and what the panel
// resets when it hides or goes away.
#include "core/session/session_panel.h"

#include "core/module/module_files.h"
#include "core/session/session.h"

namespace orvane {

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
    subject.released = [session] { session->panelLease.store(0); };
    subject.teardown = [session] {
        session->panelLease.store(0);
        session->previewMode.store(0);
        session->previewUntil.store(0);
        session->cancelFrame();
    };
    if (std::string folder = moduleDataFile(""); !folder.empty())
        subject.dataFolder = std::move(folder);
    subject.programFolder = moduleBinaryDirectory();
    return subject;
}

} // namespace orvane
