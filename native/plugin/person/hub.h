#pragma once
// The process-wide meeting point between the filters and the person layer's engine adapters:
// each filter registers at create, publishes one observation snapshot per rendered frame and
// leaves at destroy; the adapters read the snapshot of the filter that published last. The hub
// also holds the single provider of the enrolled-person list and counts the live adapters, so
// render fills only the parts of a snapshot somebody reads.

#include "person/person_types.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace ov::base::impl {

// One recognised face as the face geometry worker tags it (box in pixels).
struct FaceIn {
    std::uint32_t track = 0;
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    std::int32_t person = 0; // meaningful when the faces carry their own identities
    double similarity = 0.0; // NaN when unknown
    bool vouched = false;
};

struct AnchorIn {
    double time = -1.0;                // frame the faces were recognised on, -1 without a result
    bool multi = false;                // each face carries its own identity
    float width = 0.0f, height = 0.0f; // pixels of the frame the boxes refer to, 0 when unknown
    std::vector<FaceIn> faces;
    // The profile runtime's last person of the main face: a profile id, -1 stranger, -9 none,
    // 0 after a frame without a face.
    std::int32_t person = 0;
    bool vouched = false;
};

// One body's 33 landmarks in pixels.
struct BodyPersonIn {
    std::int32_t id = 0; // track id of the multi-person tracker, 0 from the single-person worker
    std::array<float, kBodyLandmarks> x{}, y{}, visibility{};
};

struct BodyIn {
    double time = -1.0;
    float width = 0.0f, height = 0.0f;
    float score = -1.0f; // the single-person worker's confidence; -1 from the multi-person worker
    std::vector<BodyPersonIn> people;
};

struct Snapshot {
    double time = 0.0; // render time of the frame
    bool hasFaces = false;
    bool hasBodies = false;
    AnchorIn anchor;
    BodyIn body;
};

class Hub {
public:
    using PersonProvider = std::function<std::vector<PersonInfo>()>;

    static Hub& instance();

    // Registers the owner (an existing entry keeps its snapshot); a non-empty provider replaces
    // the hub's provider.
    void attach(const void* owner, PersonProvider provider);
    // Copies the snapshot into the owner's entry and makes the owner the newest publisher; dropped
    // for an owner that is not registered. The entry keeps its storage between publications, so a
    // publisher that reuses its own snapshot allocates nothing once warm.
    void publish(const void* owner, const Snapshot& snapshot);
    // Removes the owner and its snapshot.
    void detach(const void* owner);

    // Copies the newest publisher's snapshot into out, reusing its storage; false (out untouched)
    // when there is none or it has not published yet. The copy is the reader's own: later
    // publications never touch it, and a reader that keeps its own snapshot allocates nothing once
    // warm (the adapters read on the render thread).
    bool newestInto(Snapshot& out) const;
    // The same as a new snapshot, null when there is none.
    std::shared_ptr<const Snapshot> newest() const;
    // The enrolled people; empty without a provider or when the provider throws.
    std::vector<PersonInfo> people() const;
    std::size_t owners() const;

    // Live engine adapters of each kind, read without the lock.
    std::atomic<std::int32_t> recognizers{0};
    std::atomic<std::int32_t> bodyTrackers{0};

private:
    struct Entry {
        Snapshot snapshot;
        bool published = false;
    };

    mutable std::mutex mutex_; // guards everything below
    std::map<const void*, Entry> snapshots_;
    const void* newest_ = nullptr;
    PersonProvider provider_;
};

} // namespace ov::base::impl
