// The instance split of the cells between the people and their pairwise contact.

#include "body/body_multi/instance_masks.h"

#include "body/body_multi/body_axis.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace body_multi {

namespace {

// Averages each person's plane down to a shared cell grid, gives each cell one owner and marks the
// cells where two confident bodies meet. Ownership starts from the smallest limb distance and is
// then corrected by the front relation. Contact reads the same probabilities and limb distances
// but not the ownership, so a touching cell can be marked for both people.
constexpr double kNearBody = 1.1;
constexpr double kSameDepth = 0.3;

} // namespace

InstanceMasks instanceMasks(std::span<const std::span<const float>> planes, const std::vector<Skel>& skels,
                            const Front& front, int height, int width) {
    const std::size_t n = planes.size();
    if (n == 0)
        throw std::invalid_argument("instance_no_planes");
    if (width < 1 || height < 1)
        throw std::invalid_argument("instance_frame_size");
    // Rounds up so that a partial cell at the edge is kept: width 1920 gives 480 cells, 1921 gives
    // 481.
    const int gw = (width + 3) / 4;
    const int gh = (height + 3) / 4;
    const std::size_t cells = static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh);

    InstanceMasks out;
    for (const std::span<const float> plane : planes)
        out.probs.push_back(resizeArea(plane, width, height, gw, gh));
    Grid unionProb{gw, gh, std::vector<float>(cells, 0.0f)};
    for (const Grid& p : out.probs)
        for (std::size_t c = 0; c < cells; ++c)
            unionProb.data[c] = std::max(unionProb.data[c], p.data[c]);
    // A lone person owns the whole union. The skeletons and the order are not read, and `pairs`
    // stays empty, so it must not be indexed here.
    if (n == 1) {
        out.owned = {unionProb};
        out.contact = {Grid{gw, gh, std::vector<float>(cells, 0.0f)}};
        return out;
    }
    if (skels.size() != n || front.n != static_cast<std::int32_t>(n) || front.m.size() != n * n)
        throw std::invalid_argument("instance_people_count");

    std::vector<std::vector<double>> limb;
    for (const Skel& skel : skels)
        limb.push_back(limbDist(skel, gw, gh));

    // The strict comparison below leaves a tie with the lower index: distances 2.0, 1.5, 1.5 give
    // owner 1.
    std::vector<std::size_t> owner(cells, 0);
    for (std::size_t c = 0; c < cells; ++c)
        for (std::size_t i = 1; i < n; ++i)
            if (limb[i][c] < limb[owner[c]][c])
                owner[c] = i;
    auto f = [&](std::size_t j, std::size_t k) { return front.m[j * n + k]; };
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t k = 0; k < n; ++k) {
            if (j == k || f(j, k) != 1)
                continue;
            // Person j takes cells only from their current owner k, so a later pair can take the
            // same cell again and the loop order matters.
            for (std::size_t c = 0; c < cells; ++c)
                if (out.probs[j].data[c] > 0.5f && limb[j][c] < kNearBody && owner[c] == k)
                    owner[c] = j;
        }

    for (std::size_t k = 0; k < n; ++k) {
        Grid owned{gw, gh, std::vector<float>(cells, 0.0f)};
        // Stores the union, not the owner's own probability: an owner at 0.2 under another
        // person's 0.9 gets 0.9.
        for (std::size_t c = 0; c < cells; ++c)
            if (owner[c] == k)
                owned.data[c] = unionProb.data[c];
        out.owned.push_back(std::move(owned));
    }

    out.pairs.resize(n * n);
    for (std::size_t j = 0; j < n; ++j) {
        Grid contact{gw, gh, std::vector<float>(cells, 0.0f)};
        for (std::size_t k = 0; k < n; ++k) {
            if (j == k)
                continue;
            Grid pair{gw, gh, std::vector<float>(cells, 0.0f)};
            for (std::size_t c = 0; c < cells; ++c) {
                bool touching = out.probs[j].data[c] > 0.5f && out.probs[k].data[c] > 0.5f && limb[j][c] < kNearBody &&
                                limb[k][c] < kNearBody;
                // Distances 0.9 and 0.4 differ by 0.5, so they count as contact only where f(j, k)
                // is -1. The grids of (j, k) and (k, j) can therefore differ.
                if (touching && f(j, k) != -1)
                    touching = std::fabs(limb[j][c] - limb[k][c]) < kSameDepth;
                if (touching) {
                    pair.data[c] = 1.0f;
                    contact.data[c] = 1.0f;
                }
            }
            out.pairs[j * n + k] = std::move(pair);
        }
        out.contact.push_back(std::move(contact));
    }
    return out;
}

} // namespace body_multi
