// The native panel's view of a filter's session.
#include "core/session/session_native_panel.h"

#include "core/session/session.h"
#include "core/ui/dialog.h"
#include "native_panel/panel_registry.h"

#include <cstdio>

namespace orvane {

namespace {

// Stages without samples are left out, so the list can be shorter than kPerfStages or empty. A
// line longer than the buffer is cut off by snprintf.
std::vector<std::string> timingLinesOf(Session& session) {
    std::vector<std::string> lines;
    for (std::size_t stage = 0; stage < kPerfStages; ++stage) {
        const PerfStageSummary s = session.perf.summary(PerfStage(stage));
        if (s.samples == 0)
            continue;
        char line[192];
        std::snprintf(line, sizeof line, "%s n=%zu total=%llu p50=%.3f p95=%.3f max=%.3f ms", kPerfStageNames[stage],
                      std::size_t(s.samples), static_cast<unsigned long long>(s.total), s.p50, s.p95, s.max);
        lines.emplace_back(line);
    }
    return lines;
}

} // namespace

// Most callbacks hold a bare pointer, so they may be called only while the subject's owner is
// held; a callback copied out on its own does not keep the session alive.
panelui::PanelSubject nativePanelSubjectOf(const std::shared_ptr<Session>& session) {
    panelui::PanelSubject subject;
    if (!session)
        return subject;
    Session* s = session.get(); // kept alive by the owner for as long as the subject exists
    subject.owner = session;
    subject.alive = [s] { return s->alive(); };
    // Only the scheme is taken from the snapshot. The matching apply passes no extra grade block,
    // and the revision read here is the one it has to hand back.
    subject.snapshot = [s](uint64_t& revision) { return s->studioSnapshot(&revision).scheme; };
    subject.apply = [s](const Model& model, uint64_t revision) {
        return applySession(*s, model, std::nullopt, revision);
    };
    subject.association = [s] { return s->association(); };
    // This callback holds a weak reference instead. Once the session is gone, lock() gives null
    // and displayIdentity throws its error rather than touching freed memory.
    subject.identity = [weak = std::weak_ptr<Session>(session)] {
        const DisplayIdentity identity = displayIdentity(weak.lock());
        return panelui::SubjectIdentity{identity.sourceName, identity.filterName, identity.filterEnabled};
    };
    subject.renderStatus = [s] {
        const RenderStatus status = s->renderStatus();
        return panelui::SubjectRenderStatus{status.publication, status.outcome};
    };
    subject.requestFrame = [s] { return s->requestFrame(); };
    subject.cancelFrame = [s] { s->cancelFrame(); };
    // The mutex covers only the copying of the pointer. The caller then shares ownership of the
    // frame, so a later request or cancel that resets the slot does not take it away.
    subject.stillFrame = [s] {
        std::lock_guard lock(s->mutex);
        return std::shared_ptr<const Frame>(s->frame);
    };
    subject.timingLines = [s] { return timingLinesOf(*s); };
    subject.showBox = [](const std::string& text, const std::string& caption, uint32_t flags) {
        return orvane_dialog::show(text, caption, flags);
    };
    return subject;
}

// Only a null session is turned away here; the liveness test and the raising of an existing panel
// are left to panelui::openPanel.
bool openPanel(const std::shared_ptr<Session>& session) {
    if (!session)
        return false;
    return panelui::openPanel(nativePanelSubjectOf(session));
}

} // namespace orvane
