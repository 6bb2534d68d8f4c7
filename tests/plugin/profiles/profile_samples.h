/*
 * Builds profiles and face samples whose content depends only on the arguments, so two calls with
 * the same numbers give equal data. sampleFaces numbers its seeds upwards from the first one,
 * which makes neighbouring samples differ.
 */
#pragma once
// Profiles and face samples the profile tests build from a few numbers.

#include "profiles/profile.h"

#include <string>
#include <vector>

namespace orvane::test {

inline anchor::Profile sampleProfile(const std::string& name, double smooth = 40) {
    anchor::Profile profile;
    profile.name = name;
    profile.settings = {{"face_smooth_enabled", 1}, {"face_smooth_strength", smooth}, {"look_mode", 2},
                        {"look_enabled", 1},        {"cool_strength", 35.5},          {"makeup_lip", 12.25},
                        {"face_shape_bust", 10},    {"waist_strength", -20}};
    return profile;
}

inline anchor::FaceSample sampleFace(int seed) {
    anchor::FaceSample sample;
    // For seed 1 the bytes run 31, 38, 45 and wrap past 255. Seeds 256 apart would give the same
    // crop.
    for (size_t i = 0; i < sample.crop.size(); ++i)
        sample.crop[i] = static_cast<uint8_t>((i * 7 + size_t(seed) * 31) & 0xFF);
    for (size_t i = 0; i < sample.mesh.size(); ++i)
        sample.mesh[i] = static_cast<float>(seed) * 0.5f + static_cast<float>(i) * 0.25f - 100.0f;
    return sample;
}

inline std::vector<anchor::FaceSample> sampleFaces(int count, int seed = 1) {
    std::vector<anchor::FaceSample> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back(sampleFace(seed + i));
    return samples;
}

} // namespace orvane::test
