// Verdict sentences, file and request checks, and the sample-sharing rules of screenshot
// enrolment and live grabs.
#include "profiles/shots/shot_rules.h"

#include "profiles/shots/shot_packing.h"
#include "shared/picture/picture_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <stdexcept>

namespace orvane::anchor::shots {

namespace {

// Indexed by Verdict, so the order must follow the enum and a new verdict needs its sentence at
// the same place. The last two entries serve kReserved and kFailed.
constexpr std::array<const char*, 13> kSentences{
    "能用",
    "读不出这张图：只收 jpg、png，宽高至少 64",
    "文件太大：一张不超过 40MB",
    "没找到脸（背面、全侧脸、脸太小、太暗都会这样）：背面不用截",
    "画面里不止一个人：只留她一个人再截",
    "脸太小：人靠近一点或截大一点",
    "太糊：等她站稳、对好焦再截",
    "脸被挡住了（手、话筒、口罩、头发）：露出脸再截",
    "侧得太多（快成全侧脸）：转回到能看见两只眼睛再截",
    "抬头或低头太多：收一点再截",
    "看不太清（多半是角度太大或被挡）：换一张",
    "这张没处理成功",
    "这张没处理成功",
};

// The position of a key is its Angle value; angleKey() and angleFromKey() both depend on this
// order.
constexpr std::array<std::string_view, 5> kAngleKeys{"front", "left", "right", "up", "down"};

// Positions kept out of m in a class: floor((j + 0.5) * m / k) for j < k, capped at m - 1.
std::vector<size_t> evenPlaces(size_t m, size_t k) {
    // For m = 10 and k = 4 the places are 1, 3, 6 and 8. As long as k is not above m the steps are
    // at least 1 wide, so no place repeats. m must not be 0 when k is above 0, because m - 1 would
    // wrap.
    std::vector<size_t> places;
    for (size_t j = 0; j < k; ++j) {
        auto place =
            static_cast<size_t>((static_cast<double>(j) + 0.5) * static_cast<double>(m) / static_cast<double>(k));
        places.push_back(std::min(place, m - 1));
    }
    return places;
}

// Only the meshes are compared, not the crops. A mesh holding a NaN differs even from an exact
// copy, so such samples are never taken for repeats.
bool sameMesh(const FaceSample& a, const FaceSample& b) {
    for (size_t i = 0; i < a.mesh.size(); ++i)
        if (!(a.mesh[i] == b.mesh[i])) // a NaN never equals
            return false;
    return true;
}

} // namespace

const char* verdictSentence(int32_t verdict) {
    if (verdict < 0 || verdict > kFailed)
        return kSentences[kFailed];
    return kSentences[static_cast<size_t>(verdict)];
}

std::string_view angleKey(int32_t angle) {
    return angle >= 0 && angle < 5 ? kAngleKeys[static_cast<size_t>(angle)] : std::string_view{};
}

std::optional<Angle> angleFromKey(std::string_view key) {
    for (size_t i = 0; i < kAngleKeys.size(); ++i)
        if (key == kAngleKeys[i])
            return static_cast<Angle>(i);
    return std::nullopt;
}

std::vector<int32_t> checkSkip(const std::vector<int64_t>& requested, int32_t shots) {
    if (requested.size() > 24)
        throw std::invalid_argument("不要的张数太多");
    std::set<int64_t> seen;
    std::vector<int32_t> out;
    for (int64_t entry : requested) {
        // The range is tested on the 64-bit value, before the cast below could cut it down.
        // insert() reports a repeat through its second member, and the result keeps the order of
        // the request.
        if (entry < 0 || entry >= shots || !seen.insert(entry).second)
            throw std::invalid_argument("不要的截图编号不对");
        out.push_back(static_cast<int32_t>(entry));
    }
    return out;
}

std::string displayName(std::string_view path) {
    const size_t separator = path.find_last_of("/\\");
    const std::string_view last = separator == std::string_view::npos ? path : path.substr(separator + 1);
    std::string name;
    for (char c : last) {
        // Control bytes are dropped so that a file name cannot break the line it is shown on;
        // bytes of multi-byte UTF-8 characters pass.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F)
            name.push_back(c);
    }
    if (name.size() > 60) {
        size_t cut = 0;
        // Walks back from byte 60 to the nearest byte that starts a character, since 0x80 to 0xBF
        // only continue one. For one ASCII letter followed by twenty 3-byte characters (61 bytes),
        // bytes 60 and 59 continue a character, so the cut falls at 58 and 20 whole characters
        // remain.
        for (size_t at = 60; at >= 1; --at) {
            const auto byte = static_cast<unsigned char>(name[at]);
            if (byte < 0x80 || byte > 0xBF) {
                cut = at;
                break;
            }
        }
        name = name.substr(0, cut) + "…";
    }
    return name.empty() ? "（没有名字）" : name;
}

bool acceptedExtension(std::string_view path) {
    return orvane_picture::acceptedExtension(path);
}

// Shrinks the list to limit samples, giving up the least informative first, and keeps the
// survivors in their original order. A list already within the limit comes back unchanged.
std::vector<FaceSample> thinOld(const std::vector<FaceSample>& samples, uint64_t limit) {
    const size_t n = samples.size();
    if (limit >= n)
        return samples;
    std::array<std::vector<size_t>, 3> classes; // repeats, singles, heads: the order of removal
    // For meshes A A B C C the repeats are 1 and 4, the single is 2 and the heads are 0 and 3. A
    // limit of 3 removes both repeats and leaves A B C; a limit of 2 also removes the single B.
    // Only neighbours are compared, so equal meshes further apart do not count as repeats.
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && sameMesh(samples[i], samples[i - 1]))
            classes[0].push_back(i);
        else if (i + 1 < n && sameMesh(samples[i + 1], samples[i]))
            classes[2].push_back(i);
        else
            classes[1].push_back(i);
    }
    std::vector<bool> removed(n, false);
    size_t r = n - static_cast<size_t>(limit);
    for (const auto& positions : classes) {
        const size_t m = positions.size();
        // r is what still has to go. A class is used up completely before the next is touched; the
        // class where r runs out keeps m - a samples spread evenly instead of losing one end.
        const size_t a = std::min(r, m);
        if (a == 0)
            continue;
        std::vector<bool> keep(m, false);
        for (size_t place : evenPlaces(m, m - a))
            keep[place] = true;
        for (size_t j = 0; j < m; ++j)
            if (!keep[j])
                removed[positions[j]] = true;
        r -= a;
    }
    std::vector<FaceSample> out;
    for (size_t i = 0; i < n; ++i)
        if (!removed[i])
            out.push_back(samples[i]);
    return out;
}

std::vector<FaceSample> pickEven(const std::vector<FaceSample>& samples, uint64_t count) {
    const size_t n = samples.size();
    if (count >= n)
        return samples;
    std::vector<FaceSample> out;
    for (uint64_t j = 0; j < count; ++j) {
        // Takes the middle of each of count equal stretches: 3 out of 10 gives positions 1, 5 and
        // 8.
        auto place =
            static_cast<size_t>(static_cast<double>(n) * (static_cast<double>(j) + 0.5) / static_cast<double>(count));
        out.push_back(samples[std::min(place, n - 1)]);
    }
    return out;
}

// New samples get at least 8 places, or all of them if fewer were grabbed, and more when there is
// free room. With 60 current and 20 grabbed, 4 places are free, so 8 are taken, the old ones are
// thinned to 56 and the total is 64.
GrabMerge mergeGrab(const std::vector<FaceSample>& current, const std::vector<FaceSample>& grabbed) {
    // The test avoids an unsigned wrap when the profile already holds more than the cap.
    const size_t free = current.size() > kMaxProfileSamples ? 0 : kMaxProfileSamples - current.size();
    const size_t take = std::min(grabbed.size(), std::max(std::min<size_t>(grabbed.size(), 8), free));
    GrabMerge merge;
    const std::vector<FaceSample> picked = pickEven(grabbed, take);
    // take is at most 64, because free and the minimum of 8 both are, so this subtraction cannot
    // go below 0.
    std::vector<FaceSample> kept = thinOld(current, kMaxProfileSamples - picked.size());
    merge.added = static_cast<int32_t>(picked.size());
    merge.dropped = static_cast<int32_t>(current.size() - kept.size());
    merge.samples = std::move(kept);
    merge.samples.insert(merge.samples.end(), picked.begin(), picked.end());
    return merge;
}

} // namespace orvane::anchor::shots
