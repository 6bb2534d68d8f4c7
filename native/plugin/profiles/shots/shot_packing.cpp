// Packing a screenshot batch into stored face samples, bucket by bucket and shot by shot.
#include "profiles/shots/shot_packing.h"

#include <set>

namespace orvane::anchor {

namespace shot_detail {

// Decides how many leading samples of each shot are stored, so that one head angle cannot use up
// the limit while others wait. packShots fills fresh queues for each level, and takeInTurns deals
// one sample per bucket and pass, popping the shot and raising the caller's counts and total.
size_t takeInTurns(std::array<std::deque<size_t>, 5>& queues, std::vector<size_t>& counts, size_t& total,
                   size_t budget) {
    size_t taken = 0;
    bool tookInPass = true;
    while (tookInPass && total < budget) {
        tookInPass = false;
        for (auto& queue : queues) {
            if (queue.empty() || total >= budget)
                continue;
            ++counts[queue.front()];
            queue.pop_front();
            ++total;
            ++taken;
            tookInPass = true;
        }
    }
    return taken;
}

} // namespace shot_detail

std::vector<FaceSample> packShots(const std::vector<ShotResult>& shots, const std::vector<int32_t>& skip,
                                  const std::vector<FaceSample>& earlier) {
    const std::set<int32_t> skipped(skip.begin(), skip.end());
    std::vector<size_t> kept;
    for (size_t i = 0; i < shots.size(); ++i)
        if (shots[i].ok && !shots[i].samples.empty() && !skipped.count(static_cast<int32_t>(i)))
            kept.push_back(i);
    std::vector<size_t> taken(shots.size(), 0);
    size_t total = 0;
    for (size_t level = 0; total < kMaxProfileSamples; ++level) {
        std::array<std::deque<size_t>, 5> queues;
        // A shot queues for its second sample only after getting its first. With front shots 0 and
        // 1, left shot 2 and two places remaining, 0 and 2 are taken and 1 gets nothing.
        for (size_t position : kept)
            if (taken[position] == level && shots[position].samples.size() > level)
                queues[static_cast<size_t>(shots[position].angle) % 5].push_back(position);
        if (shot_detail::takeInTurns(queues, taken, total, kMaxProfileSamples) == 0)
            break;
    }
    std::vector<FaceSample> out;
    // Counting is finished before copying, so the output runs in shot order with each shot's
    // samples together, base first.
    for (size_t position : kept)
        out.insert(out.end(), shots[position].samples.begin(),
                   shots[position].samples.begin() + static_cast<std::ptrdiff_t>(taken[position]));
    for (const FaceSample& sample : earlier) {
        if (out.size() >= kMaxProfileSamples)
            break;
        out.push_back(sample);
    }
    return out;
}

} // namespace orvane::anchor
