#pragma once
// The panel's screenshot batches: the thread that decodes and judges the chosen files and hands
// back one record per file and a closing record after the review, what the panel makes of those
// records (the "anchor.shots" item and review pushes, the batch kept for saving), and dropping or
// stopping batches. Panel thread only, except for the batch thread's own work.

#include "panel/panel_actions.h"
#include "panel/panel_record.h"

#include <memory>

namespace orvane {

// Starts the batch's thread. Throws "没法开后台线程读截图，请重试" when no thread can be made, and
// passes on the batch owner's refusal ("OBS 正在退出，不能再导入截图").
void startShotWorker(const std::weak_ptr<Panel>& panel, const std::shared_ptr<ShotJob>& job, ShotDelivery deliver,
                     ShotEngineMaker makeEngine);

// One record from the batch thread; records of a batch that is no longer the running one are
// ignored.
void shotArrived(Panel& panel, const ShotMsg& message);

// Drops the reviewed batch waiting to be saved.
void shotDiscard(Panel& panel);
// Stops the running batch (no further record, no review) and drops both batches.
void shotStopAll(Panel& panel);

} // namespace orvane
