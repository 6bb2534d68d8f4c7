#pragma once
// Command line of the headless OBS soak: which filters to compare, how long each phase runs, the
// video format, the grade the filter runs with and whether an output takes every frame.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::soak {

// A filter the soak can put on the source.
enum class FilterKind {
    None,        // the source without any filter
    PassThrough, // a minimal filter that draws its input through OBS's default effect
    Prismo,      // this project's filter, with the chosen settings preset
};

struct SoakOptions {
    std::vector<FilterKind> filters{FilterKind::PassThrough, FilterKind::Prismo};
    double warmupSeconds = 3.0;
    double phaseSeconds = 60.0; // each of the phases before and after the settings update
    uint32_t width = 1920;
    uint32_t height = 1080;
    uint32_t fps = 30;
    std::string preset = "grade"; // settings of the project's filter, see soak_settings.h
    bool settingsUpdate = true;   // a second phase after one settings update
    bool rawOutput = true;        // a raw video output takes (and downloads) every frame
    std::string faceModels;       // the face model folder the filter's face worker runs on (empty: none)
    std::string picture;          // a photo to show, scaled to the frame's height (empty: the ramps)
    bool help = false;            // print the usage and run nothing
};

// The options of argv; fails with std::invalid_argument naming the bad option.
SoakOptions parseSoakOptions(int argc, char** argv);
std::string usage();
const char* filterName(FilterKind kind);

} // namespace orvane::soak
