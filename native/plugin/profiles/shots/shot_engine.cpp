// The screenshot batch engine: analysis and rejection records, review, and the sample budget of
// a save.
#include "profiles/shots/shot_engine.h"

#include "profiles/anchor_library.h"
#include "profiles/profile_store.h"
#include "profiles/shots/shot_packing.h"
#include "profiles/shots/shot_review.h"

#include <algorithm>
#include <set>

namespace orvane::anchor::shots {

// Keeps the results of a batch in one list and derives the rest from it. analyze and reject append
// an entry and return the consumer's view of it; review, usedShots, shareSamples and pack only
// read, so a save can be worked out again with other shots dropped. Entries are not removed or
// reordered here, because dropped, used and flagged refer to shots by index.
int32_t verdictOf(const ShotResult& result) {
    if (result.ok)
        return result.samples.empty() ? kFailed : kUsable;
    // Indexed by the ShotCode value, so the order must follow that enum: HeadTilted is 8 and picks
    // kTilted.
    static constexpr std::array<int32_t, 10> kMap{kUsable,  kUnreadable, kNoFace,     kSeveralPeople, kTooSmall,
                                                  kBlurred, kCovered,    kTurnedAway, kTilted,        kUnclear};
    const auto code = static_cast<size_t>(result.code);
    return code < kMap.size() ? kMap[code] : kFailed;
}

Engine::Engine(const std::filesystem::path& modelDir, const std::filesystem::path& runtimePath)
    : detector_(std::make_unique<StillFaceDetector>(modelDir, runtimePath)) {
    // The raw pointer stays good because the engine owns the detector and cannot be copied, and
    // detector_ is declared before finder_, so it outlives the lambda.
    finder_ = [detector = detector_.get()](const uint8_t* rgba, uint32_t width, uint32_t height) {
        return detector->detect(rgba, width, height);
    };
}

Engine::Engine(FaceFinder finder) : finder_(std::move(finder)) {}

Engine::~Engine() = default;

Item Engine::analyze(const uint8_t* rgba, uint32_t width, uint32_t height) {
    const std::vector<StillShotFace> faces = finder_(rgba, width, height);
    // Detection and analysis both finish before push_back, so a throw from either leaves the
    // numbering untouched.
    shots_.push_back(analyzeShot(ShotImage{rgba, width, height}, faces));
    const ShotResult& result = shots_.back();
    Item item;
    item.verdict = verdictOf(result);
    item.angle = static_cast<int32_t>(result.angle) < 5 ? static_cast<int32_t>(result.angle) : kFront;
    item.text = result.text;
    item.notes = result.notes;
    item.faces = result.faces;
    return item;
}

Item Engine::reject(int32_t verdict) {
    ShotResult result;
    // The code is Unreadable whatever the verdict, so the record tells causes apart only by its
    // sentence. With ok left false it holds its number but does not count as used.
    result.code = ShotCode::Unreadable;
    result.text = verdictSentence(verdict);
    shots_.push_back(std::move(result));
    Item item;
    item.verdict = verdict;
    return item;
}

Review Engine::review(const std::string& rulerFolder, const Gallery* gallery, int32_t profile) const {
    const ShotSetReport report = reviewShots(shots_, rulerFolder, gallery, profile);
    Review review;
    review.accepted = report.accepted;
    review.angleCounts = report.angleCounts;
    for (ShotAngle bucket : report.missing)
        if (static_cast<int32_t>(bucket) <= 4)
            review.missing.push_back(static_cast<Angle>(bucket));
    review.canSave = report.canSave;
    review.text = report.text;
    for (int32_t number : report.flagged)
        if (number >= 0 && static_cast<size_t>(number) < shots_.size())
            review.flagged.push_back(number);
    review.similarProfile = report.similarProfile;
    review.similarity = report.similarity;
    return review;
}

std::vector<int32_t> Engine::usedShots(const std::vector<int32_t>& dropped) const {
    const std::set<int32_t> skip(dropped.begin(), dropped.end());
    std::vector<int32_t> used;
    // packShots applies the same test. The two must agree, since pack budgets by this one and
    // stores by that one.
    for (size_t i = 0; i < shots_.size(); ++i)
        if (shots_[i].ok && !shots_[i].samples.empty() && !skip.count(static_cast<int32_t>(i)))
            used.push_back(static_cast<int32_t>(i));
    return used;
}

int32_t Engine::usable(const std::vector<int32_t>& dropped) const {
    return static_cast<int32_t>(usedShots(dropped).size());
}

std::vector<uint64_t> Engine::shareSamples(const std::vector<int32_t>& used, uint64_t budget) const {
    std::vector<size_t> counts(shots_.size(), 0);
    size_t given = 0;
    const auto limit = static_cast<size_t>(budget);
    std::vector<size_t> valid;
    for (int32_t number : used)
        if (number >= 0 && static_cast<size_t>(number) < shots_.size())
            valid.push_back(static_cast<size_t>(number));
    // One sample for each used shot comes first, in the order given, and only then extra ones by
    // angle. With two front shots and one left shot of four samples each and a budget of 5, this
    // gives 1, 1, 1 and the levels below make it 2, 1, 2.
    for (size_t shot : valid) {
        if (given >= limit)
            break;
        counts[shot] = 1;
        ++given;
    }
    for (size_t level = 1; given < limit; ++level) {
        std::array<std::deque<size_t>, 5> queues;
        for (size_t shot : valid)
            if (counts[shot] == level && shots_[shot].samples.size() > level)
                queues[static_cast<size_t>(shots_[shot].angle) % 5].push_back(shot);
        if (shot_detail::takeInTurns(queues, counts, given, limit) == 0)
            break;
    }
    return {counts.begin(), counts.end()};
}

std::vector<FaceSample> Engine::pack(const std::vector<int32_t>& dropped,
                                     const std::vector<FaceSample>& current) const {
    std::vector<FaceSample> result;
    if (current.empty()) {
        result = packShots(shots_, dropped, current);
    } else {
        const std::vector<int32_t> used = usedShots(dropped);
        // Compared before subtracting, as the unsigned difference would wrap for an oversized
        // profile.
        size_t budget = current.size() > kMaxProfileSamples ? 0 : kMaxProfileSamples - current.size();
        // Raised so that, within the overall limit, each used shot can keep a sample even when the
        // profile is full: three used shots then get a budget of 3, and the old samples are
        // thinned below to make room.
        budget = std::min(std::max(budget, used.size()), kMaxProfileSamples);
        const std::vector<uint64_t> counts = shareSamples(used, budget);
        std::vector<ShotResult> copy = shots_;
        // Trimming a copy leaves shots_ whole for the next call. resize cuts from the end, so the
        // base sample is kept longest.
        for (int32_t number : used) {
            auto& samples = copy[static_cast<size_t>(number)].samples;
            samples.resize(std::min<size_t>(samples.size(), counts[static_cast<size_t>(number)]));
        }
        result = packShots(copy, dropped, {});
        const std::vector<FaceSample> old =
            thinOld(current, result.size() > kMaxProfileSamples ? 0 : kMaxProfileSamples - result.size());
        result.insert(result.end(), old.begin(), old.end());
    }
    if (result.size() > kMaxProfileSamples)
        result.resize(kMaxProfileSamples);
    return result;
}

std::shared_ptr<const Gallery> galleryCopy(const Store& store) {
    return std::make_shared<const Gallery>(galleryOf(store));
}

} // namespace orvane::anchor::shots
