#pragma once
// The analysis state of one screenshot batch: its own still-image face detector and the result of
// every shot in processing order (a shot's position is its number everywhere), the review of the
// set and the samples a save stores. Used by one thread at a time; never copied or shared.

#include "face/still_face_detector.h"
#include "profiles/profile_store.h"
#include "profiles/recognizer.h"
#include "profiles/shots/shot_analysis.h"
#include "profiles/shots/shot_rules.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane::anchor::shots {

struct Item {
    int32_t verdict = kFailed;
    int32_t angle = kFront;
    std::string text;
    std::vector<std::string> notes;
    int32_t faces = 0;
};

struct Step {
    int32_t index = 0;
    std::string name;
    Item item;
};

struct Review {
    int32_t accepted = 0;
    std::array<int32_t, 5> angleCounts{};
    std::vector<Angle> missing;
    bool canSave = false;
    std::string text;
    std::vector<int32_t> flagged;
    int32_t similarProfile = 0;
    double similarity = 0.0;
};

// The faces of an RGBA8 picture; the engine's own detector, or a stand-in in tests.
using FaceFinder = std::function<std::vector<StillShotFace>(const uint8_t* rgba, uint32_t width, uint32_t height)>;

class Engine {
public:
    // Creates the detector; its failure propagates and no engine exists.
    Engine(const std::filesystem::path& modelDir, const std::filesystem::path& runtimePath);
    explicit Engine(FaceFinder finder);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Detects, analyses and records one shot; failures propagate and record nothing.
    Item analyze(const uint8_t* rgba, uint32_t width, uint32_t height);
    // Records a shot that was not analysed.
    Item reject(int32_t verdict);
    // Records a result analysed elsewhere (a driver with its own detector, or a test).
    void record(ShotResult result) { shots_.push_back(std::move(result)); }
    Review review(const std::string& rulerFolder, const Gallery* gallery, int32_t profile) const;
    std::vector<int32_t> usedShots(const std::vector<int32_t>& dropped) const;
    int32_t usable(const std::vector<int32_t>& dropped) const;
    std::vector<uint64_t> shareSamples(const std::vector<int32_t>& used, uint64_t budget) const;
    std::vector<FaceSample> pack(const std::vector<int32_t>& dropped, const std::vector<FaceSample>& current) const;

    const std::vector<ShotResult>& shots() const { return shots_; }

private:
    std::unique_ptr<StillFaceDetector> detector_;
    FaceFinder finder_;
    std::vector<ShotResult> shots_;
};

// The verdict of an analysis result (usable without samples counts as failed).
int32_t verdictOf(const ShotResult& result);

// A gallery of every profile the store lists (stamp 0); a profile whose samples cannot be read
// gets none; a listing failure propagates.
std::shared_ptr<const Gallery> galleryCopy(const Store& store);

} // namespace orvane::anchor::shots
