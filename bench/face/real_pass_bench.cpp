// The whole analysis of 1280 x 720 frames on the real models and photos kept beside the project
// (../shared, or ORVANE_SHARED_DIR): one large face (woman_portrait.jpg), two faces (laos.jpg),
// four faces of different sizes, and a picture without a face. Skipped when the models are not
// there. Two rhythms: a 30 fps stream (the detection schedule rests the detector between its
// runs) and frames 300 ms apart (every frame runs the detector).
//
// Counters are ms per frame: every stage of the analysis, "model_ms" (detector and mesh runs and
// the wait for the face-atlas segmentation), "own_ms" (the rest of the analysis: the project's own
// work), "inference_ms" (the whole analysis) and "own_share" (own_ms / inference_ms).
#include "face/face_runtime.h"

#include "face_test_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

namespace {

using namespace orvane;
using namespace std::chrono_literals;

enum Scene : int { kOneFace, kTwoFaces, kFourFaces, kNoFace };

FaceInput photo(const char* name) { return test::loadPhoto(*test::sharedDir() / "photos" / name); }

// Copies `tile` into `frame` with its top-left corner at (x, y).
void place(FaceInput& frame, const FaceInput& tile, std::uint32_t x, std::uint32_t y) {
  for (std::uint32_t row = 0; row < tile.height && y + row < frame.height; ++row)
    std::memcpy(&frame.pixels[(static_cast<std::size_t>(y + row) * frame.width + x) * 4],
                &tile.pixels[static_cast<std::size_t>(row) * tile.width * 4],
                static_cast<std::size_t>(std::min(tile.width, frame.width - x)) * 4);
}

FaceInput scene(Scene which) {
  switch (which) {
    case kOneFace: return test::letterbox(photo("woman_portrait.jpg"), 1280, 720); // a face ~400 px wide
    case kTwoFaces: return test::letterbox(photo("laos.jpg"), 1280, 720);
    case kFourFaces: {
      // A 2 x 2 grid: laos (two faces), the portrait, the close-up; faces 120..200 px wide.
      FaceInput frame = test::blackFrame(1280, 720);
      place(frame, test::letterbox(photo("laos.jpg"), 640, 360), 0, 0);
      place(frame, test::letterbox(photo("woman_portrait.jpg"), 640, 360), 640, 0);
      place(frame, test::letterbox(photo("model_face.jpg"), 640, 360), 0, 360);
      return frame;
    }
    case kNoFace: {
      // The lower part of the close-up: shoulder, hand and background, no face.
      const FaceInput close = photo("model_face.jpg");
      FaceInput lower = close;
      const std::uint32_t top = close.height * 3 / 5;
      lower.height = close.height - top;
      lower.pixels.assign(close.pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(top) * close.width * 4),
                          close.pixels.end());
      return test::letterbox(lower, 1280, 720);
    }
  }
  return {};
}

const char* sceneName(Scene which) {
  switch (which) {
    case kOneFace: return "one_face_400px";
    case kTwoFaces: return "laos_two_faces";
    case kFourFaces: return "four_faces";
    case kNoFace: return "no_face";
  }
  return "";
}

std::uint32_t expectedFaces(Scene which) {
  switch (which) {
    case kOneFace: return 1;
    case kTwoFaces: return 2;
    case kFourFaces: return 4;
    case kNoFace: return 0;
  }
  return 0;
}

void BM_RealPass(benchmark::State& state) {
  const std::optional<std::filesystem::path> shared = test::sharedDir();
  if (!shared) {
    state.SkipWithError("real models and photos not present");
    return;
  }
  const auto which = static_cast<Scene>(state.range(0));
  const auto step = std::chrono::milliseconds(state.range(1));
  state.SetLabel(std::string(sceneName(which)) + (state.range(1) < 100 ? " stream" : " detector_every_frame"));
  FaceRuntime runtime(*shared / "models", ORVANE_BENCH_ORT_PATH);
  FaceInput in = scene(which);
  in.generation = 1;
  in.captureTime = SteadyTime{} + 10s;
  // Warm-up: the sessions' first runs, the whole-frame segmentation and the orientation settle.
  for (int k = 0; k < 12; ++k) {
    in.captureTime += step;
    ++in.frameNumber;
    runtime.infer(in);
  }
  std::array<double, face_timing::kStageCount> total{};
  double inference = 0.0;
  std::uint32_t faces = 0, frames = 0, wrongCount = 0;
  for (auto _ : state) {
    in.captureTime += step;
    ++in.frameNumber;
    const FaceResult r = runtime.infer(in);
    for (std::size_t k = 0; k < total.size(); ++k) total[k] += r.stageMs[k];
    inference += r.inferenceMs;
    faces = static_cast<std::uint32_t>(r.tracks.size());
    wrongCount += faces != expectedFaces(which) ? 1u : 0u;
    ++frames;
  }
  if (wrongCount != 0) state.SkipWithError("the analysis did not find the scene's faces on every frame");
  const double n = static_cast<double>(frames);
  double model = 0.0;
  for (std::size_t k = 0; k < total.size(); ++k) {
    const bool modelStage = k == face_timing::DetectRun || k == face_timing::MeshRun || k == face_timing::SemanticWait;
    if (modelStage) model += total[k];
    state.counters[face_timing::stageNames[k]] = benchmark::Counter(total[k] / n);
  }
  state.counters["model_ms"] = benchmark::Counter(model / n);
  state.counters["own_ms"] = benchmark::Counter((inference - model) / n);
  state.counters["inference_ms"] = benchmark::Counter(inference / n);
  state.counters["own_share"] = benchmark::Counter(inference > 0.0 ? (inference - model) / inference : 0.0);
  state.counters["faces"] = benchmark::Counter(static_cast<double>(faces));
}
BENCHMARK(BM_RealPass)
    ->ArgsProduct({{kOneFace, kTwoFaces, kFourFaces, kNoFace}, {33, 300}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
