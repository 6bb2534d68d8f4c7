#pragma once
// The face-sample file ("脸.bin"): a 16-byte little-endian header ("OVAF", version 1, count,
// record size 18,024) followed by one fixed-size record per sample (crop bytes, mesh floats).

#include "profiles/profile.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::anchor {

inline constexpr size_t kFaceHeaderBytes = 16;
inline constexpr size_t kFaceRecordBytes = sizeof(FaceSample);
inline constexpr size_t kFaceFileMaxBytes = kFaceHeaderBytes + kFaceRecordBytes * kMaxFaceSamples;

// Throws std::invalid_argument "登记脸太多" for more than 64 samples and "脸部登记点位无效" for a
// mesh value the reader would refuse, before any byte is produced.
std::string encodeFaces(const std::vector<FaceSample>& samples);

// Throws std::invalid_argument with the reason the bytes are not a face file.
std::vector<FaceSample> decodeFaces(std::string_view bytes);

} // namespace orvane::anchor
