// The feature record of one face: its blocks, the reference shape with its subsets, and the
// computation from the aligned crop and the face mesh.

#include "profiles/recognition/features.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace rr {
namespace {

constexpr std::array<const char*, 10> kBlockNames{"tex",    "tex2",    "col",    "colr",    "shape",
                                                  "tex_up", "tex2_up", "col_up", "colr_up", "shape_up"};
// Positions in colr without the last patch: 6 to 8 are its colour against the cheeks and 16 its
// spread, so 13 of 17 remain.
constexpr std::array<size_t, 13> kColrUp{0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15};

struct Stats {
    std::array<double, 3> mean{}, sd{};
};

Stats patchStats(const double* lab, const Patch& patch) {
    Stats s;
    const int n = (patch.rowEnd - patch.rowBegin) * (patch.colEnd - patch.colBegin);
    const auto each = [&](auto&& visit) {
        for (int r = patch.rowBegin; r < patch.rowEnd; ++r)
            for (int c = patch.colBegin; c < patch.colEnd; ++c)
                visit(lab + static_cast<size_t>(r * kCropSide + c) * 3);
    };
    each([&](const double* px) {
        for (size_t ch = 0; ch < 3; ++ch)
            s.mean[ch] += px[ch];
    });
    for (double& m : s.mean)
        m /= n;
    // A second pass, since the deviations need the finished means; dividing by n gives the
    // population deviation.
    each([&](const double* px) {
        for (size_t ch = 0; ch < 3; ++ch)
            s.sd[ch] += (px[ch] - s.mean[ch]) * (px[ch] - s.mean[ch]);
    });
    for (double& v : s.sd)
        v = std::sqrt(v / n);
    return s;
}

} // namespace

bool known_block(std::string_view name) {
    for (const char* known : kBlockNames)
        if (name == known)
            return true;
    return false;
}

const std::vector<double>& Feat::block(std::string_view name) const {
    // Static, so the reference handed out for an unknown name outlives the call.
    static const std::vector<double> empty;
    if (name == "tex")
        return tex;
    if (name == "tex2")
        return tex2;
    if (name == "col")
        return col;
    if (name == "colr")
        return colr;
    if (name == "shape")
        return shape;
    if (name == "tex_up")
        return tex_up;
    if (name == "tex2_up")
        return tex2_up;
    if (name == "col_up")
        return col_up;
    if (name == "colr_up")
        return colr_up;
    if (name == "shape_up")
        return shape_up;
    std::fprintf(stderr, "未知特征块 %s\n", std::string(name).c_str());
    return empty;
}

// Must run before feats, which takes the rotation target and the upper subset from here.
void Model::set_ref(const double* values) {
    std::copy(values, values + ref_.size(), ref_.begin());
    const auto point = [this](int k, int axis) { return ref_[static_cast<size_t>(k * 3 + axis)]; };
    upper_.clear();
    const auto& subset = sub_idx();
    for (int i = 0; i < kSubsetSize; ++i) {
        double dot = 0.0;
        for (int axis = 0; axis < 3; ++axis)
            dot += (point(subset[static_cast<size_t>(i)], axis) - point(1, axis)) * (point(152, axis) - point(1, axis));
        // Keeps points on the far side of point 1 from point 152. With 1 at the origin and 152 at
        // (0, 10, 0), (3, -4, 0) gives -40 and stays, (3, 4, 0) gives 40 and goes. upper_ stores
        // places in the subset, not mesh numbers.
        if (dot < 0.0)
            upper_.push_back(i);
    }
}

// Makes shapes comparable by removing position, size and rotation in that order; the rotation
// sought is the one that best fits the reference.
void Model::head_coords(const float* mesh, std::vector<double>& out) const {
    std::vector<double> P(kShapePoints * 3);
    for (size_t i = 0; i < P.size(); ++i)
        P[i] = static_cast<double>(mesh[i]);
    const auto at = [&P](int k, int axis) -> double& { return P[static_cast<size_t>(k * 3 + axis)]; };

    std::array<double, 3> centre{};
    for (int k : {33, 263, 1, 152, 168})
        for (int axis = 0; axis < 3; ++axis)
            centre[static_cast<size_t>(axis)] += at(k, axis) / 5.0;
    for (int k = 0; k < kShapePoints; ++k)
        for (int axis = 0; axis < 3; ++axis)
            at(k, axis) -= centre[static_cast<size_t>(axis)];
    // Distance in space between points 33 and 263, taken as the unit of length; 1e-6 keeps a
    // collapsed mesh from dividing by zero.
    const double eye = std::sqrt((at(263, 0) - at(33, 0)) * (at(263, 0) - at(33, 0)) +
                                 (at(263, 1) - at(33, 1)) * (at(263, 1) - at(33, 1)) +
                                 (at(263, 2) - at(33, 2)) * (at(263, 2) - at(33, 2))) +
                       1e-6;
    for (double& v : P)
        v /= eye;

    // Correlation of the mesh points with the reference over REF_IDX; kabsch derives the rotation
    // from it.
    double H[9] = {};
    for (int k : REF_IDX)
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                H[a * 3 + b] += at(k, a) * ref_[static_cast<size_t>(k * 3 + b)];
    double R[9];
    kabsch(H, R);

    out.resize(kSubsetSize * 3);
    const auto& subset = sub_idx();
    for (size_t i = 0; i < kSubsetSize; ++i) {
        const double x = at(subset[i], 0), y = at(subset[i], 1), z = at(subset[i], 2);
        // The point is a row vector times R: (1, 0, 0) comes out as the first row of R.
        for (int c = 0; c < 3; ++c)
            out[i * 3 + static_cast<size_t>(c)] = x * R[c] + y * R[3 + c] + z * R[6 + c];
    }
}

Feat Model::feats(const uint8_t* crop, const float* mesh) const {
    Feat f;
    std::array<uint8_t, kCropPixels> grey{};
    for (size_t i = 0; i < grey.size(); ++i) {
        grey[i] = grey_of(crop[3 * i], crop[3 * i + 1], crop[3 * i + 2]);
    }
    // Pixels outside the mask stay 0, so the mask has to cover whatever patchStats and occ read.
    std::vector<double> lab(kCropPixels * 3, 0.0);
    lab8(crop, lab.data(), kCropPixels, lab_mask().data());

    f.tex.resize(kTexLength);
    f.tex2.resize(kTexLength);
    lbp_hist(grey.data(), 1, f.tex.data());
    lbp_hist(grey.data(), 2, f.tex2.data());

    std::array<Stats, 5> stats;
    f.col.reserve(30);
    // Three means, then three deviations per patch: 5 x 6 = 30 values, with patch p starting at
    // 6p. The upper set relies on this order when it takes the first 24, patches 0 to 3.
    for (size_t p = 0; p < PATCH.size(); ++p) {
        stats[p] = patchStats(lab.data(), PATCH[p]);
        f.col.insert(f.col.end(), stats[p].mean.begin(), stats[p].mean.end());
        f.col.insert(f.col.end(), stats[p].sd.begin(), stats[p].sd.end());
    }
    f.colr.reserve(17);
    std::array<double, 3> cheek{};
    for (size_t ch = 0; ch < 3; ++ch)
        cheek[ch] = (stats[1].mean[ch] + stats[2].mean[ch]) / 2.0;
    // Differences from the mean cheek colour, so a shift shared by the patches cancels; patches 1
    // and 2 form that reference and are left out.
    for (size_t p : {0u, 3u, 4u})
        for (size_t ch = 0; ch < 3; ++ch)
            f.colr.push_back(stats[p].mean[ch] - cheek[ch]);
    for (size_t ch = 0; ch < 3; ++ch)
        f.colr.push_back(stats[1].mean[ch] - stats[2].mean[ch]);
    // The added 1 keeps the divisor from reaching zero: deviations 3 and 5 give 5, so a patch with
    // 10 gets 2.
    const double cheekSpread = (stats[1].sd[0] + stats[2].sd[0]) / 2.0 + 1.0;
    for (size_t p = 0; p < 5; ++p)
        f.colr.push_back(stats[p].sd[0] / cheekSpread);

    head_coords(mesh, f.shape);

    f.tex_up.assign(f.tex.begin(), f.tex.begin() + kTexUpLength);
    f.tex2_up.assign(f.tex2.begin(), f.tex2.begin() + kTexUpLength);
    f.col_up.assign(f.col.begin(), f.col.begin() + 24);
    for (size_t i : kColrUp)
        f.colr_up.push_back(f.colr[i]);
    f.shape_up.reserve(upper_.size() * 3);
    // u = 7 copies values 21 to 23 of shape, which head_coords has filled in subset order.
    for (int32_t u : upper_)
        for (size_t c = 0; c < 3; ++c)
            f.shape_up.push_back(f.shape[static_cast<size_t>(u) * 3 + c]);

    f.occ = occ(lab.data());
    return f;
}

} // namespace rr
