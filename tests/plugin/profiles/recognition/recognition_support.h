#pragma once
// Test support of face recognition: a frontal synthetic face mesh, and a writer of ruler folders
// (meta.txt, the reference shape and both rulers) that tests can bend into every malformed form.

#include "profiles/recognition/features.h"
#include "profiles/recognition/ruler.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orvane::test {

// A frontal face mesh (478 x 3 floats, pixels) whose outer eye corners are `width` * 0.5 apart,
// centred at (cx, cy): eye contours, nose tip, mouth corners, chin and cheeks where a face has
// them, the other points spread over the face. `yaw` shifts the nose sideways (in face widths).
std::vector<float> frontalMesh(double cx, double cy, double width, double yaw = 0.0);

struct RulerFiles {
    std::string use; // the block list
    int64_t D = 0, K = 0;
    std::vector<float> P; // D x K
    std::vector<double> mu, sd;
};

struct RulerFolderSpec {
    std::vector<double> ref; // 1,404 values
    RulerFiles r, ru;
    std::string extraMeta; // appended lines
};

// The blocks and weights of a block list (no matrix), for concatenating records as a ruler would.
rr::Ruler blocksOf(const std::string& use);
// Length of the listed blocks of `use` for a model with reference `ref`.
int64_t blockLength(const std::string& use, const std::vector<double>& ref);
// A usable folder: the reference shape of frontalMesh, "r" over texture, colour and shape blocks,
// "ru" over their upper parts, mean 0, spread 1 and a seeded random projection of K outputs.
RulerFolderSpec usableRuler(int64_t K = 48, uint32_t seed = 7);
// Fills P (seeded normal values), mu (0) and sd (1) for the ruler's D and K.
void fillRuler(RulerFiles& ruler, uint32_t seed);
// The meta.txt text of a spec.
std::string metaText(const RulerFolderSpec& spec);
void writeRulerFolder(const std::filesystem::path& folder, const RulerFolderSpec& spec);
// Standardises each ruler's input (mean and spread) on the given faces, each an aligned crop and
// its mesh; the projection stays the generator's. Then the differences between these faces count.
void standardise(RulerFolderSpec& spec, const std::vector<std::pair<const uint8_t*, const float*>>& faces);
void writeBytes(const std::filesystem::path& file, const std::string& bytes);
std::string bytesOf(const void* data, size_t size);

} // namespace orvane::test
