// The geometry worker's recognition link over the profile runtime and its recognizer.
#include "core/session/profile_recognition.h"

#include "geometry/anchor_feed.h"
#include "profiles/anchor_library.h"
#include "profiles/anchor_runtime.h"
#include "profiles/recognition_throttle.h"
#include "profiles/recognizer.h"

#include <algorithm>
#include <cstring>

namespace orvane {
namespace {

class ProfileThrottle final : public geometry::StepThrottle {
public:
    bool take(double t) override { return throttle_.take(t); }
    std::uint32_t held() const override { return static_cast<std::uint32_t>(throttle_.held()); }
    void clear() override { throttle_.clear(); }

private:
    anchor::Throttle throttle_;
};

// The four box values are passed on by position, so both sides must agree on the order of the
// elements.
anchor::FaceBox boxOf(const geometry::RecognitionFace& face) {
    return {face.box[0], face.box[1], face.box[2], face.box[3]};
}

// Each instance owns its own anchor::Recognizer, so the lease and streak kept there are not shared
// between instances. Only the gallery comes from the process-wide library, through followGallery.
class ProfileRecognizer final : public geometry::FaceRecognizer {
public:
    bool load(const std::filesystem::path& rulerDir) override { return recognizer_.load(rulerDir.string()); }

    // Compares the stamp of the library's current gallery with the one the recognizer was built
    // from and rebuilds only when they differ, so repeated calls without a change do no rebuild. A
    // null gallery, like a failed listing, leaves the recognizer as it is.
    void followGallery() override {
        std::shared_ptr<const anchor::Gallery> gallery;
        try {
            gallery = anchor::Library::instance().gallery();
        } catch (...) {
            return; // the profiles could not be listed: keep matching against the gallery we have
        }
        if (gallery && gallery->stamp != recognizer_.stamp())
            recognizer_.rebuild(*gallery);
    }

    std::int32_t step(double t, const geometry::RecognitionFace& face, double& similarity) override {
        return recognizer_.step(t, boxOf(face), face.points, face.meshScore, face.crop, face.scale, nullptr,
                                &similarity, nullptr);
    }

    bool supports(std::int32_t person, const geometry::RecognitionFace& face) const override {
        return recognizer_.supports(person, boxOf(face), face.points, face.meshScore, face.crop, face.scale);
    }

    void noFace(double t) override { recognizer_.noFace(t); }
    void clearLease() override { recognizer_.clearLease(); }
    void clearStreak() override { recognizer_.clearVerifier(); }
    void resetSession() override { recognizer_.resetSession(); }

    // A lease counts only for the person it was given to. If person 3 holds it until 12.5, asking
    // for 3 gives 12.5 and asking for 4 gives -1e18, a time so far in the past that comparing it
    // with a clock value reads as expired.
    double leaseUntil(std::int32_t person) const override {
        const anchor::NameLease& lease = recognizer_.lease();
        return lease.leaseHeld && lease.leased == person ? lease.holdUntil : -1e18;
    }

private:
    anchor::Recognizer recognizer_;
};

// Shares ownership of the runtime, so the runtime lives at least as long as this link. The link
// keeps no other state: recognizers and throttles are made new on each request and belong to the
// caller.
class ProfileRecognition final : public geometry::RecognitionLink {
public:
    explicit ProfileRecognition(std::shared_ptr<anchor::Runtime> runtime) : runtime_(std::move(runtime)) {}

    std::unique_ptr<geometry::FaceRecognizer> makeRecognizer() const override {
        return std::make_unique<ProfileRecognizer>();
    }
    std::unique_ptr<geometry::StepThrottle> makeThrottle() const override {
        return std::make_unique<ProfileThrottle>();
    }
    bool align(const FaceInput& input, const float* points, double scale, std::uint8_t* crop) const override {
        return anchor::alignFromRgba(input.pixels.data(), input.width, input.height, points, scale, crop);
    }

    bool wantRecognition() const override { return runtime_->wantRecognition(); }
    bool wantEnroll() const override { return runtime_->wantEnroll(); }
    bool pairMode() const override { return runtime_->status().pairMode; }
    std::int32_t currentPerson(double t) const override { return runtime_->status(t).applied; }
    std::uint64_t appliedCount() const override { return runtime_->status().switches; }

    void noteRate(double t, std::uint32_t steps) override { runtime_->noteRate(t, steps); }
    void setAvailable(bool available) override { runtime_->setAvailable(available); }

    // A face that fails the enrollable check is dropped without notice. The others are copied into
    // a sample of their own, so the runtime is never handed pointers into the face's buffers.
    void offerEnrolment(const geometry::RecognitionFace& face, double t) override {
        if (!anchor::enrollable(face.points, face.meshScore, face.scale, face.crop))
            return;
        anchor::FaceSample sample;
        // The copy lengths come from the sample's arrays, so face.crop and face.points must hold
        // at least that much. The mesh size counts floats and is multiplied up to bytes.
        std::memcpy(sample.crop.data(), face.crop, sample.crop.size());
        std::memcpy(sample.mesh.data(), face.points, sample.mesh.size() * sizeof(float));
        runtime_->addEnrollSample(sample, t);
    }

    void live(const anchor::FeedFrame& frame) override {
        anchor::LiveFrame live;
        live.presence = frame.state;
        live.time = frame.time;
        // Negative values are raised to 0 before the cast, because -1 converted to an unsigned
        // 32-bit number would become 4294967295. An absent track therefore arrives as 0.
        live.mainTrack = static_cast<std::uint32_t>(std::max(frame.mainTrack, 0));
        live.generation = static_cast<std::uint32_t>(std::max(frame.transitions, 0));
        live.tracks = frame.tracks;
        live.recognised = frame.recognized;
        live.person = frame.person;
        live.leaseUntil = frame.until;
        runtime_->live(live);
    }

    void sourceReset() override { runtime_->sourceReset(); }

    // Copies the tags one by one into the runtime's own type. The initialiser is positional, so
    // its order has to follow the fields of anchor::PairTag.
    void publishPair(double t, std::vector<geometry::PairFaceTag> tags) override {
        std::vector<anchor::PairTag> out;
        out.reserve(tags.size());
        for (const geometry::PairFaceTag& tag : tags)
            out.push_back({tag.track, tag.x, tag.y, tag.w, tag.h, tag.person, tag.vouched});
        runtime_->publishPair(t, out);
    }

    void setDoubt(bool doubt) override { runtime_->setVouchFailed(doubt); }

private:
    std::shared_ptr<anchor::Runtime> runtime_;
};

} // namespace

// A null runtime gives a null link, which lets the methods above use runtime_ without checking it.
// Callers have to test the result.
std::shared_ptr<geometry::RecognitionLink> profileRecognition(std::shared_ptr<anchor::Runtime> runtime) {
    if (!runtime)
        return nullptr;
    return std::make_shared<ProfileRecognition>(std::move(runtime));
}

} // namespace orvane
