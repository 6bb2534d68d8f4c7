#pragma once
// The neural-network engine of the face geometry worker, as the worker sees it: a face detector
// pass and the mesh of one face region. The real engine runs "face_detector.onnx" and
// "face_mesh.onnx" of the face model folder (DirectML when asked for and available, else the CPU);
// tests and benchmarks give their own.

#include "face/detection.h"
#include "face/face_records.h"
#include "face/rotated_mesh.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace orvane::geometry {

using Landmarks = face_detail::RegionLandmarks;
using face_detail::RotatedRegion;

enum ProviderMode : std::uint8_t { kDirectMl = 1, kCpuAfterDirectMl = 2, kCpuOnly = 3 };

struct Engine {
    // The detector's faces in frame pixels after suppression (long side at most 1280 analysed, and
    // 640 too when that pass saw no face for sure).
    // Throws "face_detector_shape" for a model of another shape and ONNX Runtime's errors.
    std::function<std::vector<face_detail::Detection>(const FaceInput&)> detect;
    // The mesh of one region; false when the region is too small, holds no face or the mesh is
    // implausible. Throws "face_mesh_shape" and ONNX Runtime's errors.
    std::function<bool(const FaceInput&, const RotatedRegion&, Landmarks&, double&)> mesh;
    std::uint8_t providerMode = kCpuOnly;
};

// Makes an engine; `useGpu` asks for DirectML. Throws when none can be made.
using EngineFactory = std::function<std::unique_ptr<Engine>(bool useGpu)>;

// Engines over the face model folder: ONNX Runtime loaded once per process (the library at
// `runtimePath`, or the folder's own when empty, unless a library is already loaded), environment
// "Norlite smooth face", CPU sessions with two intra-operation threads. DirectML is skipped once
// any face engine of the process has failed on it.
EngineFactory modelEngines(std::filesystem::path modelDir, std::filesystem::path runtimePath);

} // namespace orvane::geometry
