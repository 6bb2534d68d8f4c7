// The landmark index tables, shape-item flags and refine point set of face shaping.
#include "shaping/shape_model.h"

#include <algorithm>

namespace face_shape {

// Holds the landmark indices that tie mesh points to features, and builds the set of refine points
// from them. The other stages read the tables by position as well as by content, so the order of
// entries matters as much as their values. refinePts joins seven of the tables once, and
// isRefinePoint turns that list into a quick membership test.
const std::vector<std::int32_t> kOval{10,  338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288,
                                      397, 365, 379, 378, 400, 377, 152, 148, 176, 149, 150, 136,
                                      172, 58,  132, 93,  234, 127, 162, 21,  54,  103, 67,  109};
// Both halves run from 10 to 152 and share those two points; kHalfB lists its side in the reverse
// of kOval's order.
const std::vector<std::int32_t> kHalfA{10,  338, 297, 332, 284, 251, 389, 356, 454, 323,
                                       361, 288, 397, 365, 379, 378, 400, 377, 152};
const std::vector<std::int32_t> kHalfB{10,  109, 67,  103, 54,  21,  162, 127, 234, 93,
                                       132, 58,  172, 136, 150, 149, 176, 148, 152};
// This loop starts at the outer corner, while kEyeB starts at the inner one, so equal positions in
// the two are not mirrored points.
const std::vector<std::int32_t> kEyeA{33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246};
const std::vector<std::int32_t> kEyeB{362, 382, 381, 380, 374, 373, 390, 249, 263, 466, 388, 387, 386, 385, 384, 398};
const std::vector<std::int32_t> kLips{61,  146, 91,  181, 84,  17, 314, 405, 321, 375,
                                      291, 409, 270, 269, 267, 0,  37,  39,  40,  185};
const std::vector<std::int32_t> kInner{78,  191, 80,  81,  82,  13, 312, 311, 310, 415,
                                       308, 324, 318, 402, 317, 14, 87,  178, 88,  95};
// Not an outline in order: featureProtection takes a hull of these points.
const std::vector<std::int32_t> kNose{168, 6, 197, 195, 5, 4, 1, 19, 94, 2, 98, 327, 48, 278, 64, 294, 129, 358};
// Entries i and i + 5 must stay paired, and the fifth pair is the pivot end in browShapes.
const std::vector<std::int32_t> kBrowA{70, 63, 105, 66, 107, 46, 53, 52, 65, 55};
const std::vector<std::int32_t> kBrowB{300, 293, 334, 296, 336, 276, 283, 282, 295, 285};
const std::int32_t kIris[2][5] = {{468, 469, 470, 471, 472}, {473, 474, 475, 476, 477}};
// One flag per shape item, in item order; an initialiser that is too short would silently leave
// the last items at 0.
const std::uint8_t kLayerA[kItemCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0};
const double kRefineAutoBrush[2] = {0.26, 0.55};

const std::vector<std::int32_t>& refinePts() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const std::vector<std::int32_t> points = [] {
        std::vector<std::int32_t> all;
        for (const auto* table : {&kOval, &kBrowA, &kBrowB, &kEyeA, &kEyeB, &kNose, &kLips})
            all.insert(all.end(), table->begin(), table->end());
        return all;
    }();
    return points;
}

bool isRefinePoint(std::int32_t point) {
    static const std::vector<bool> member = [] {
        std::vector<bool> m(478, false);
        for (const std::int32_t p : refinePts())
            m[static_cast<std::size_t>(p)] = true;
        return m;
    }();
    // The range test has to come first, as it keeps -1 or 478 from indexing past the flags.
    return point >= 0 && point < 478 && member[static_cast<std::size_t>(point)];
}

} // namespace face_shape
