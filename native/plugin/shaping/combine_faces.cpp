// Overlapping faces: the wider face counts as in front, and every later face's displacement
// fades out inside (and just outside) the ring of each face in front of it.
#include "shaping/face_shaping.h"
#include "shaping/plane_geometry.h"

#include <algorithm>

namespace face_shape {

void combine(std::vector<Result>& results) {
    // Pointers are sorted, so results keeps its own order; equal widths keep input order because
    // the sort is stable.
    std::vector<Result*> order;
    for (Result& r : results)
        if (r.hasWarp)
            order.push_back(&r);
    std::stable_sort(order.begin(), order.end(), [](const Result* a, const Result* b) { return a->fw > b->fw; });
    for (std::size_t k = 1; k < order.size(); ++k) {
        Result& back = *order[k];
        const int N = back.n;
        // A grid whose arrays are shorter than n by n is left unfaded, since the indexing below
        // would run past the end.
        if (N <= 0 || back.dx.size() < static_cast<std::size_t>(N) * static_cast<std::size_t>(N) ||
            back.dy.size() < back.dx.size())
            continue;
        const auto& g = back.gf;
        for (int j = 0; j < N; ++j)
            for (int i = 0; i < N; ++i) {
                const double u = (i + 0.5) / N, v = (j + 0.5) / N;
                // gf maps the cell centre from the unit square to frame pixels: origin, u edge, v
                // edge.
                const double X = g[0] + g[2] * u + g[4] * v, Y = g[1] + g[3] * u + g[5] * v;
                double w = 0.0;
                for (std::size_t e = 0; e < k; ++e) {
                    const Result& front = *order[e];
                    const double d = polyDist(front.ring, X, Y, false);
                    const double t = std::clamp(d / (0.05 * front.fw), 0.0, 1.0);
                    // w is 1 up to the ring and eases to 0 at 5 percent of the front face's width;
                    // halfway, t = 0.5 gives w = 0.5. The maximum keeps several front faces from
                    // adding up beyond 1.
                    w = std::max(w, 1.0 - t * t * (3.0 - 2.0 * t));
                }
                if (w > 0.0) {
                    const std::size_t q =
                        static_cast<std::size_t>(j) * static_cast<std::size_t>(N) + static_cast<std::size_t>(i);
                    back.dx[q] = static_cast<float>(static_cast<double>(back.dx[q]) * (1.0 - w));
                    back.dy[q] = static_cast<float>(static_cast<double>(back.dy[q]) * (1.0 - w));
                }
            }
    }
}

} // namespace face_shape
