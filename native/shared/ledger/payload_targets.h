#pragma once
// What one installation consists of: the payload target table (the files written below the
// install root, in a fixed order, each carried by the installer under a resource id), the paths
// of the two record files, and the release identity records naming a release's files by digest.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_install {

struct Target {
    std::string_view path; // relative to the install root, "/" separators
    uint32_t resourceId;   // the installer's resource carrying this row's bytes
};

// The rows in their fixed order; the row number is the index everywhere (receipt files, release
// digests, payload list). The module and the panel's browser program sit in OBS's per-user module
// folder bin/64bit, where OBS loads the module; data/ is the module's data folder, with the panel
// page in data/app, the maintenance and update programs, which run outside OBS, in data itself,
// and the face folder data/face holding the models, ONNX Runtime and the depth helper, which
// finds its runtime and its model beside itself. The Windows payload's DirectML library and its
// two texts have no counterpart here and have no rows. The CMake build reads these rows from
// this table (one row a line, as written here) to lay out the payload it ships.
//
// A row the build did not carry (a model that was not beside the project when it was built, the
// depth model, which cannot be had here, the scheme key of a build that reads its key from a file
// of its own) is shipped as "no file": an empty payload entry whose digest is that of no bytes;
// the install leaves no file at its path.
//
// data/scheme.key is the application key of exported schemes that a build without a configured
// key made for itself; it is the one row written readable by its owner alone.
inline constexpr std::array<Target, 38> targets{{
    {"bin/64bit/orvane-prismo.so", 101},
    {"data/orvane.effect", 102},
    {"data/capture.effect", 103},
    {"data/app/index.html", 104},
    {"data/app/app.js", 105},
    {"bin/64bit/orvane-panel-view", 106},
    {"data/QtWebEngine-LICENSE.txt", 107},
    {"data/JSON-LICENSE.txt", 108},
    {"data/orvane-care", 109},
    {"data/orvane-renew", 114},
    {"data/face/face_detector.onnx", 115},
    {"data/face/face_mesh.onnx", 116},
    {"data/face/selfie_multiclass_256.onnx", 117},
    {"data/face/libonnxruntime.so.1", 118},
    {"data/face/YuNet-MIT.txt", 119},
    {"data/face/FaceMesh-APACHE2.txt", 120},
    {"data/face/SelfieSegmenter-APACHE2.txt", 121},
    {"data/face/ONNXRuntime-LICENSE", 122},
    {"data/face/ONNXRuntime-ThirdPartyNotices.txt", 123},
    {"data/face/NOTICE.txt", 124},
    {"data/face/source-lock.json", 125},
    {"data/face/orvane-gauge", 129},
    {"data/face/depth_anything_v2_small.onnx", 130},
    {"data/face/yolox_s.onnx", 131},
    {"data/face/body_pose_detection.onnx", 132},
    {"data/face/body_pose_landmarks_full.onnx", 133},
    {"data/face/BlazePose-APACHE2.txt", 134},
    {"data/face/anchor_ruler/meta.txt", 135},
    {"data/face/anchor_ruler/ref.bin", 136},
    {"data/face/anchor_ruler/r_P.bin", 137},
    {"data/face/anchor_ruler/r_mu.bin", 138},
    {"data/face/anchor_ruler/r_sd.bin", 139},
    {"data/face/anchor_ruler/ru_P.bin", 140},
    {"data/face/anchor_ruler/ru_mu.bin", 141},
    {"data/face/anchor_ruler/ru_sd.bin", 142},
    {"data/face/gender_model_fp16.onnx", 143},
    {"data/face/GenderMiniXception-MIT.txt", 144},
    {"data/scheme.key", 145},
}};

// The rows of the two programs that check their own file against the install receipt, and of the
// depth helper.
inline constexpr size_t moduleRow = 0;
inline constexpr size_t maintenanceRow = 8;
inline constexpr size_t depthHelperRow = 21;
inline constexpr size_t schemeKeyRow = 37;

// Whether the file at `relative` (from the install root) is readable by its owner alone (mode
// 0600); every other file of the installation is readable by everybody.
bool ownerOnlyTarget(const std::filesystem::path& relative);

// The digest of no bytes: the recorded digest of a row this build ships as "no file".
inline constexpr std::string_view noFileDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Row `row`'s relative path as a filesystem path.
std::filesystem::path targetPath(size_t row);

// The install receipt (two names for one path) and the installation epoch.
inline constexpr std::string_view installationReceiptTarget = "data/install-receipt.json";
inline constexpr std::string_view receiptTarget = installationReceiptTarget;
inline constexpr std::string_view epochTarget = "data/installation-epoch.json";

// One published release named by the digests of its files: digest k is target row k as that
// release shipped it (rows 0 to fileCount - 1). A program cannot carry its own digest, nor the
// digest of a program that carries its digest, so in the release this build ships such a row's
// digest is empty: it is not carried here, and the install receipt's digest stands for it (the
// program checks its own file against that digest itself).
struct ReleaseIdentity {
    std::string version;
    uint32_t fileCount = 0;
    std::vector<std::string> digests;
};

// Whether a release's digest of a row admits the digest found for it: equal, or the row is one the
// release identity does not carry (empty), where the receipt's own digest stands.
inline bool carriedDigestMatches(const std::string& carried, const std::string& found) {
    return carried.empty() || carried == found;
}

// The published releases whose receipts ownership inspection matches, oldest first, ending with
// the release this build ships. Defined with the current release identity, by the programs that
// carry the payload.
const std::vector<ReleaseIdentity>& knownReleases();

} // namespace orvane_install
