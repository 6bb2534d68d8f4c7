#pragma once
// Script-driven stand-ins for the person layer's interfaces: one script frame per submission, the
// people, faces and bodies reported exactly as the script lists them.

#include "person/fake_script.h"
#include "person/person_types.h"

#include <memory>
#include <mutex>

namespace ov::base::fake {

class FakeRegistry final : public IPersonRegistry {
public:
    explicit FakeRegistry(std::shared_ptr<const Script> script);
    EnrollResult enroll(const std::string& name, const std::vector<FrameView>& frames) override;
    bool remove(std::int32_t person) override;
    std::vector<PersonInfo> list() const override;

private:
    std::shared_ptr<const Script> script_;
    std::vector<PersonInfo> people_;
};

class FakeRecognizer final : public IPersonRecognizer {
public:
    explicit FakeRecognizer(std::shared_ptr<const Script> script);
    void submit(const FrameView& view) override;
    FrameIdentity latest() const override;

private:
    std::shared_ptr<const Script> script_;
    mutable std::mutex mutex_; // guards everything below
    std::int32_t submitted_ = 0;
    std::int64_t timeNs_ = 0;
    std::vector<PersonObs> people_;
};

class FakeBodyTracker final : public IBodyTracker {
public:
    explicit FakeBodyTracker(std::shared_ptr<const Script> script);
    void submit(const FrameView& view) override;
    FrameBody latest() const override;
    void setMaxPeople(std::int32_t n) override;

private:
    std::shared_ptr<const Script> script_;
    mutable std::mutex mutex_; // guards everything below
    std::int32_t submitted_ = 0;
    std::int32_t maxPeople_ = 2;
    std::int64_t timeNs_ = 0;
    std::vector<BodyObs> bodies_;
};

} // namespace ov::base::fake
