#pragma once
// The plug-in library run inside the headless OBS host without loading it as a module, so tests
// reach its objects directly: a data folder of its own, a recording message-box presenter.

#include "obs_host.h"

#include "core/filter/filter.h"
#include "core/ui/dialog.h"

#include <obs.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::test {

struct ShownBox {
    orvane_dialog::Box box;
    bool owned = false;
};

// Records every box and answers with a fixed button.
class RecordingPresenter {
public:
    RecordingPresenter();
    ~RecordingPresenter();
    RecordingPresenter(const RecordingPresenter&) = delete;
    RecordingPresenter& operator=(const RecordingPresenter&) = delete;

    std::vector<ShownBox> shown() const;
    void answer(int button) { answer_ = button; }
    size_t closeAllCalls() const { return closeAllCalls_; }

private:
    mutable std::mutex mutex_;
    std::vector<ShownBox> shown_;
    int answer_ = orvane_dialog::kIdOk;
    size_t closeAllCalls_ = 0;
    orvane_dialog::Presenter previous_;
};

// The message of the exception fn throws; empty when it throws none.
std::string errorOf(const std::function<void()>& fn);

// A folder holding the effect files the filter loads; `missing` names an effect parameter left out.
std::filesystem::path effectFolder(const std::string& missing = "");

// Starts the host and runs the plug-in's module load once (in-process).
void loadPluginInProcess();

struct FilterOnPicture {
    obs_source_t* source = nullptr;
    obs_source_t* filter = nullptr;
    FilterOnPicture(obs_data_t* settings = nullptr);
    ~FilterOnPicture();
    FilterOnPicture(const FilterOnPicture&) = delete;
    FilterOnPicture& operator=(const FilterOnPicture&) = delete;
    orvane::Filter* object() const { return static_cast<orvane::Filter*>(obs_obj_get_data(filter)); }
    void remove();
};

} // namespace orvane::test
