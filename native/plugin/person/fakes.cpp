// The scripted registry, recognizer and body tracker.
#include "person/fakes.h"

#include <algorithm>
#include <limits>

namespace ov::base::fake {
namespace {

// The submission counter advances first, so a frame that fails to read is still consumed.
std::int32_t advance(std::int32_t& counter) {
    const std::int32_t n = counter;
    if (counter < std::numeric_limits<std::int32_t>::max())
        ++counter;
    return n;
}

} // namespace

FakeRegistry::FakeRegistry(std::shared_ptr<const Script> script)
    : script_(std::move(script)), people_(script_ ? script_->people : std::vector<PersonInfo>{}) {}

EnrollResult FakeRegistry::enroll(const std::string& name, const std::vector<FrameView>& frames) {
    EnrollResult result;
    if (frames.empty()) {
        result.message = "没有截图";
        return result;
    }
    const auto id = static_cast<std::int32_t>(people_.size());
    people_.push_back({id, name, static_cast<std::int32_t>(frames.size())});
    result.ok = true;
    result.person = id;
    return result;
}

bool FakeRegistry::remove(std::int32_t person) {
    const auto found =
        std::find_if(people_.begin(), people_.end(), [&](const PersonInfo& p) { return p.id == person; });
    if (found == people_.end())
        return false;
    people_.erase(found);
    return true;
}

std::vector<PersonInfo> FakeRegistry::list() const {
    return people_;
}

FakeRecognizer::FakeRecognizer(std::shared_ptr<const Script> script) : script_(std::move(script)) {}

void FakeRecognizer::submit(const FrameView& view) {
    std::lock_guard lock(mutex_);
    const nlohmann::json* frame = script_ ? script_->frameFor(advance(submitted_)) : nullptr;
    people_ = frame ? peopleOf(*frame) : std::vector<PersonObs>{};
    timeNs_ = view.timeNs;
}

FrameIdentity FakeRecognizer::latest() const {
    std::lock_guard lock(mutex_);
    return {timeNs_, people_};
}

FakeBodyTracker::FakeBodyTracker(std::shared_ptr<const Script> script) : script_(std::move(script)) {}

void FakeBodyTracker::submit(const FrameView& view) {
    std::lock_guard lock(mutex_);
    const nlohmann::json* frame = script_ ? script_->frameFor(advance(submitted_)) : nullptr;
    bodies_ = frame ? bodiesOf(*frame, maxPeople_) : std::vector<BodyObs>{};
    timeNs_ = view.timeNs;
}

FrameBody FakeBodyTracker::latest() const {
    std::lock_guard lock(mutex_);
    return {timeNs_, bodies_};
}

void FakeBodyTracker::setMaxPeople(std::int32_t n) {
    std::lock_guard lock(mutex_);
    maxPeople_ = n;
}

} // namespace ov::base::fake
