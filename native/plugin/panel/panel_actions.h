#pragma once
// The native half of the page requests the bridge accepted but cannot finish in the colour model:
// window buttons, hold-to-compare, live mode, still-frame requests, face binding, desktop colour
// picks, schemes on disk, the glass level, update notices and uninstalling. Each request ends with
// exactly one snapshot reply (except "window.close" when it closes the panel for good; a panel it
// only hides answers as any other). Panel thread only.

#include "gates/update_notice.h"
#include "panel/embedded_bridge.h"
#include "panel/maintenance_action.h"
#include "panel/panel_record.h"
#include "profiles/shots/shot_engine.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

// What the update-notice service says now.
struct NoticeFacts {
    std::string state;
    std::optional<ov::account::UpdateNotice> notice;
};

// Hands a screenshot record from a batch thread to the panel thread, for the panel if it still
// exists; false when the panel thread takes no more work. Safe on any thread.
using ShotDelivery = std::function<bool(const std::weak_ptr<Panel>&, std::unique_ptr<ShotMsg>)>;
// Makes a batch's analysis engine (on the batch thread); empty: the engine on its face models.
using ShotEngineMaker = std::function<std::unique_ptr<anchor::shots::Engine>(const anchor::shots::Batch&)>;

// The panel host's part in the actions.
struct PanelActionHost {
    // The close button: hides a loaded panel, destroys one that shows a failure.
    std::function<void(const std::shared_ptr<Panel>&)> close;
    // Calls fn for every registered panel.
    std::function<void(const std::function<void(Panel&)>&)> forEachPanel;
    // The update-notice service's state; nothing when no service runs.
    std::function<std::optional<NoticeFacts>()> notice;
    // Snoozes the notice with this id.
    std::function<void(const std::string& id)> dismissNotice;
    // Opens a web address that passed the notice check; false when it could not be opened.
    std::function<bool(const std::string& url)> openUrl;
    // Shows a file dialog over the panel; done runs later on the panel thread with the answer,
    // or never when the panel closes first.
    std::function<void(Panel&, const FileChoice&, FileChoiceDone)> chooseFiles;
    // Opens a folder in the desktop's file manager; false when that failed.
    std::function<bool(const std::string& folder)> openFolder;
    ShotDelivery deliverShot;
    ShotEngineMaker shotEngine;
    // The watch over the maintenance program the panels started (null: uninstalling is not
    // available), and what starts it.
    MaintenanceSlot* maintenance = nullptr;
    MaintenanceServices maintenanceServices;
};

// Carries out one accepted request.
void runPanelAction(const std::shared_ptr<Panel>& panel, PanelActionHost& host, EmbeddedReply reply);

// Opens the download page of the current notice when it is still the one the page showed and its
// address passes the notice check. Throws std::runtime_error with a user text.
void openNotice(const PanelActionHost& host, const std::string& noticeId);

// The panel's process-wide update-notice service slot (none in this build unless one is set).
NoticeFacts noticeFactsOf(const ov::account::UpdateNotice* notice, const std::string& state);

} // namespace orvane
