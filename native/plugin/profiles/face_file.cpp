/*
 * Converts face samples to and from one binary blob of a header and fixed-size records. Both
 * directions apply the same limits to the sample count and the mesh values, and decoding also ties
 * the blob's size to its count.
 */
#include "profiles/face_file.h"

#include "profiles/little_endian.h"
#include "studio/settings/fail.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace orvane::anchor {

namespace {

constexpr char kMagic[4] = {'O', 'V', 'A', 'F'};
constexpr uint32_t kVersion = 1;
constexpr float kMeshLimit = 100000.0f;

bool usableMeshValue(float value) {
    return std::isfinite(value) && std::fabs(value) <= kMeshLimit;
}

} // namespace

std::string encodeFaces(const std::vector<FaceSample>& samples) {
    if (samples.size() > size_t(kMaxFaceSamples))
        fail("登记脸太多");
    // A value the reader would refuse is refused here, so a written file always reads back.
    for (const FaceSample& sample : samples)
        for (const float value : sample.mesh)
            if (!usableMeshValue(value))
                fail("脸部登记点位无效");
    std::string out;
    // This is the exact final size, so the appends need no further allocation: two samples take 16
    // + 2 * 18024 = 36064 bytes.
    out.reserve(kFaceHeaderBytes + samples.size() * kFaceRecordBytes);
    out.append(kMagic, sizeof kMagic);
    putU32(out, kVersion);
    putU32(out, static_cast<uint32_t>(samples.size()));
    putU32(out, static_cast<uint32_t>(kFaceRecordBytes));
    for (const FaceSample& sample : samples) {
        out.append(reinterpret_cast<const char*>(sample.crop.data()), sample.crop.size());
        // Little-endian machines already hold the floats in file order and copy them as one block;
        // the other branch produces the same bytes one value at a time.
        if constexpr (std::endian::native == std::endian::little) {
            out.append(reinterpret_cast<const char*>(sample.mesh.data()), sizeof sample.mesh);
        } else {
            for (const float value : sample.mesh)
                putU32(out, std::bit_cast<uint32_t>(value));
        }
    }
    return out;
}

std::vector<FaceSample> decodeFaces(std::string_view bytes) {
    // The size test must come first, because the reads after it reach up to byte 15 of the header.
    if (bytes.size() < kFaceHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
        getU32(bytes.data() + 4) != kVersion || getU32(bytes.data() + 12) != kFaceRecordBytes)
        fail("脸部登记文件无效");
    const uint32_t count = getU32(bytes.data() + 8);
    // The count is capped before it is multiplied or used to allocate, so a corrupt header cannot
    // ask for a huge vector. The size must match exactly: one sample needs 16 + 18024 = 18040
    // bytes, and trailing bytes are refused too.
    if (count > uint32_t(kMaxFaceSamples) || bytes.size() != kFaceHeaderBytes + size_t(count) * kFaceRecordBytes)
        fail("脸部登记文件大小不对");
    std::vector<FaceSample> samples(count);
    const char* in = bytes.data() + kFaceHeaderBytes;
    for (FaceSample& sample : samples) {
        std::memcpy(sample.crop.data(), in, sample.crop.size());
        in += sample.crop.size();
        if constexpr (std::endian::native == std::endian::little) {
            // Copied with memcpy because the input bytes need not be aligned for float.
            std::memcpy(sample.mesh.data(), in, sizeof sample.mesh);
            in += sizeof sample.mesh;
        } else {
            for (float& value : sample.mesh) {
                value = std::bit_cast<float>(getU32(in));
                in += 4;
            }
        }
        for (const float value : sample.mesh)
            if (!usableMeshValue(value))
                fail("脸部登记点位无效");
    }
    return samples;
}

} // namespace orvane::anchor
