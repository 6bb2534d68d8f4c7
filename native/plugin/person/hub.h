#pragma once
// The process-wide hub of per-filter person observations, as the filter core uses it: each filter
// registers as an owner at create and leaves at destroy. Publication of people per frame comes with
// the render road and the person layer.

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ov::base {

struct PersonInfo {
    int32_t id = 0;
    std::string name;
    int32_t faces = 0;
};

namespace impl {

class Hub {
public:
    using PersonProvider = std::function<std::vector<PersonInfo>()>;

    static Hub& instance();

    // Registers the owner (nothing when already there); a non-empty provider becomes the hub's
    // single enrolled-person provider.
    void attach(const void* owner, PersonProvider provider);
    // Removes the owner and forgets it as the last publisher.
    void detach(const void* owner);

    size_t owners() const;
    std::vector<PersonInfo> enrolled() const;

private:
    mutable std::mutex mutex_; // guards everything below
    std::set<const void*> owners_;
    const void* lastPublisher_ = nullptr;
    PersonProvider provider_;
};

} // namespace impl
} // namespace ov::base
