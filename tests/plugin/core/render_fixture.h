#pragma once
// The plug-in library run in-process inside the headless OBS host with the project's real effect
// files, and a picture source with the filter attached, so render tests reach the filter object.

#include "obs_host.h"

#include "core/filter/filter.h"
#include "core/render/feeds/face_gpu.h"

#include <gtest/gtest.h>

#include <obs.h>

#include <map>
#include <string>

namespace orvane::test {

// Starts the host and loads the plug-in in-process once, with the project's data folder.
void loadPluginWithProjectData();

// Setting values by key; written by kind as the schema declares them.
using SettingValues = std::map<std::string, double>;
obs_data_t* filterSettings(const SettingValues& values, const std::string& extraText = {});

struct FilteredPicture {
    obs_source_t* source = nullptr;
    obs_source_t* filter = nullptr;
    Picture picture;

    // extraText, when given, is the extra grade block's JSON text.
    FilteredPicture(const Picture& picture, const SettingValues& values, const std::string& extraText = {});
    ~FilteredPicture();
    FilteredPicture(const FilteredPicture&) = delete;
    FilteredPicture& operator=(const FilteredPicture&) = delete;

    orvane::Filter& object() const { return *static_cast<orvane::Filter*>(obs_obj_get_data(filter)); }
    Picture render() const { return ObsHost::instance().render(source, picture.width, picture.height); }
};

// A picture of a hue sweep across and lightness down, a grey strip at the bottom.
Picture sweepPicture(uint32_t width, uint32_t height);

// Renders `frames` frames; fails when the worker input ring copied or mapped anything meanwhile (a
// busy worker's input must cost the render thread nothing).
::testing::AssertionResult nothingStagedOrReadOver(const FilteredPicture& f,
                                                   const orvane::face_gpu::AsyncReadback& readback, int frames);

} // namespace orvane::test
