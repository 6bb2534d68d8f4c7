/*
 * Runs the plug-in inside the headless OBS host and gives render tests pictures to draw through
 * its filter. The plug-in has to be loaded before a FilteredPicture is built, since that attaches
 * the filter by its id. Setting values go through the schema into OBS data, which is handed over
 * when the filter is attached; each render then draws the source with the filter on it. The host
 * is one shared instance, while each FilteredPicture holds its own source and filter references
 * and gives them back when destroyed.
 */
#include "render_fixture.h"

#include "core/filter/filter_settings.h"
#include "core/filter/filter_source.h"
#include "core/module/module.h"
#include "core/module/module_files.h"
#include "gates/host_check.h"
#include "studio/settings/schema.h"

#include <algorithm>
#include <cmath>

#ifndef ORVANE_TEST_DATA_DIR
#error "ORVANE_TEST_DATA_DIR must be set by the build"
#endif

namespace orvane::test {

void loadPluginWithProjectData() {
    // A function-local static runs its initialiser once per process, so each test may call this
    // freely. The data folder and the program image are set before moduleLoad runs.
    static const bool loaded = [] {
        ObsHost::instance().runUiTasks();
        orvane::setDataDirectory(ORVANE_TEST_DATA_DIR);
        // This test program stands in for the OBS executable of the installed OBS.
        orvane_host::setProgramImageForTestHost("/usr/bin/obs");
        return orvane::moduleLoad();
    }();
    (void)loaded;
}

// The caller owns the returned data and must release it.
obs_data_t* filterSettings(const SettingValues& values, const std::string& extraText) {
    obs_data_t* data = obs_data_create();
    for (const auto& [key, value] : values)
        orvane::writeSetting(data, orvane::spec(key), value);
    if (!extraText.empty())
        obs_data_set_string(data, orvane::kExtraKey, extraText.c_str());
    return data;
}

FilteredPicture::FilteredPicture(const Picture& p, const SettingValues& values, const std::string& extraText)
    : picture(p) {
    ObsHost& host = ObsHost::instance();
    source = host.createPictureSource(picture);
    obs_data_t* settings = filterSettings(values, extraText);
    filter = host.attachFilter(source, orvane::kFilterId, settings);
    obs_data_release(settings);
}

FilteredPicture::~FilteredPicture() {
    // The filter is null when attaching failed. Otherwise it is detached while the source still
    // exists, and the source reference goes last.
    if (filter) {
        obs_source_filter_remove(source, filter);
        obs_source_release(filter);
    }
    obs_source_release(source);
}

Picture sweepPicture(uint32_t width, uint32_t height) {
    Picture p = Picture::filled(width, height, 0, 0, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* px = p.at(x, y);
            // The bottom eighth is the grey ramp: rows 35 to 39 at height 40, and no row below
            // height 8. The width must be at least 2, as the ramp divides by width - 1.
            if (y >= height - height / 8) {
                const auto grey = static_cast<uint8_t>(255 * x / (width - 1));
                px[0] = px[1] = px[2] = grey;
                continue;
            }
            const double hue = 6.0 * x / width;
            const double light = 0.25 + 0.6 * y / height;
            // Each channel is a clamped triangle wave over a hue circle of six, shifted by its
            // offset. At hue 0 red gets |0 - 3| - 1 = 2, clamped to 1, while green and blue get 0.
            // The 0.4 share is common to all channels, so at light 0.25 red is 64 and the others
            // are 40 percent of that.
            const auto channel = [&](double offset) {
                const double d = std::fabs(std::fmod(hue + offset, 6.0) - 3.0) - 1.0;
                const double c = std::clamp(d, 0.0, 1.0);
                return static_cast<uint8_t>(std::lround(255.0 * (light * 0.4 + c * light * 0.6)));
            };
            px[0] = channel(0.0);
            px[1] = channel(4.0);
            px[2] = channel(2.0);
        }
    return p;
}

::testing::AssertionResult nothingStagedOrReadOver(const FilteredPicture& f,
                                                   const orvane::face_gpu::AsyncReadback& readback, int frames) {
    // Counts taken before the loop, so copies and reads from earlier frames are not held against
    // these.
    const uint64_t stages = readback.stages();
    const uint64_t reads = readback.reads();
    for (int i = 0; i < frames; ++i)
        f.render();
    if (readback.stages() == stages && readback.reads() == reads)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "over " << frames << " frames " << readback.stages() - stages
                                         << " inputs were drawn and copied and " << readback.reads() - reads
                                         << " read back";
}

} // namespace orvane::test
