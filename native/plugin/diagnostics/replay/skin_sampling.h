#pragma once
// Per-crop pixel statistics: which pixels are really skin (a chromaticity model of the cheek), how
// much input and output changed between two adjacent frames on stable skin, and how strongly the
// effect worked in the ring band around the features compared with the cheek, with the cheek's
// CIELAB colour before and after. Pure functions.

#include "diagnostics/replay/face_regions.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orvane::replay {

using Bytes = std::vector<uint8_t>;

struct SkinModel {
    bool valid = false;
    std::array<double, 2> mean{};    // chromaticity r, g
    std::array<double, 3> inverse{}; // inverse covariance: dr^2, dr*dg (used twice), dg^2
    double medianLuma = 0;
};

struct FlickerSample {
    uint64_t pixels = 0;
    double inputChange = 0;
    double outputChange = 0;
    double cropInputChange = 0;
    double cropOutputChange = 0;
};

struct Lab {
    double L = 0;
    double a = 0;
    double b = 0;
};

struct RingSample {
    uint64_t ringCount = 0;
    uint64_t cheekCount = 0;
    double ringProcessing = 0;
    double cheekProcessing = 0;
    double ringRatio = -1;
    double ringTextureRemoved = 0;
    double cheekTextureRemoved = 0;
    double textureRatio = -1;
    bool hasColour = false;
    Lab inputLab;
    Lab outputLab;
};

// Rec. 709 luma of the byte values.
double luma(const uint8_t* rgb);
// Mean absolute channel difference of two pixels, 0..255.
double pixelChange(const uint8_t* p, const uint8_t* q);
bool passesSkin(const SkinModel& model, const uint8_t* rgb);

// The model of the cheek pixels (mask bit 2). Invalid when the image does not hold 4 bytes per
// mask entry, with fewer than 64 cheek pixels, a singular covariance or a median luma of 8 or less.
SkinModel skinModel(const Bytes& input, const Regions& regions);
FlickerSample flicker(const Bytes& input, const Bytes& previousInput, const Bytes& output, const Bytes& previousOutput,
                      const Regions& regions, const SkinModel& model);
RingSample ringSample(const Bytes& input, const Bytes& output, const Regions& regions, const SkinModel& model);
// sRGB (D65) to CIELAB.
Lab lab(const uint8_t* rgb);

} // namespace orvane::replay
