/*
 * Samples tone curves into float tables, packs the tables into texture data and keeps the last set
 * for reuse. The public functions validate a curve once and then rely on curveValue, which does no
 * checks. The cache compares curves exactly, so changes to other fields of the extra block reuse
 * the same tables.
 */
#include "studio/settings/luts.h"

#include "studio/settings/fail.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Steps 2 to 4 of the evaluation, for a valid curve and x within 0..1.
double curveValue(const Curve& curve, double x) {
    // Finds the first point at or right of x. A valid curve ends at x = 1, so there is one. With
    // points (0, 0), (0.5, 0.7), (1, 1), x = 0.25 yields 0.35.
    const auto found =
        std::lower_bound(curve.begin(), curve.end(), x, [](const CurvePoint& p, double value) { return p.x < value; });
    if (found == curve.begin() || found->x == x)
        return found->y;
    const CurvePoint& low = *(found - 1);
    const CurvePoint& high = *found;
    // A segment on the diagonal returns x itself, free of interpolation rounding.
    if (low.x == low.y && high.x == high.y)
        return x;
    const double value = (high.y - low.y) * ((x - low.x) / (high.x - low.x)) + low.y;
    return std::clamp(value, 0.0, 1.0);
}

bool sameCurves(const Curves& a, const Curves& b) {
    for (size_t k = 0; k < kCurveCount; ++k)
        if (!sameCurve(a[k], b[k]))
            return false;
    return true;
}

} // namespace

double evaluateCurve(const Curve& curve, double x) {
    if (!validCurve(curve) || !std::isfinite(x) || x < 0 || x > 1)
        fail("曲线和输入必须为有限归一化数值，x递增且保留端点");
    return curveValue(curve, x);
}

CurveLut makeCurveLut(const Curve& curve) {
    if (!validCurve(curve))
        fail("不能为非法曲线生成LUT");
    CurveLut table;
    for (size_t i = 0; i < kLutSize; ++i)
        table[i] = static_cast<float>(curveValue(curve, static_cast<double>(i) / static_cast<double>(kLutSize - 1)));
    return table;
}

std::vector<float> studioLutTexels(const StudioLuts& luts) {
    // The zero fill supplies the three unused channels of row 1.
    std::vector<float> texels(size_t{kLutTextureWidth} * kLutTextureHeight * 4, 0.0f);
    float* row0 = texels.data();
    float* row1 = texels.data() + size_t{kLutTextureWidth} * 4;
    for (size_t i = 0; i < kLutSize; ++i) {
        for (size_t k = 0; k < 4; ++k)
            row0[i * 4 + k] = luts.tables[k][i];
        row1[i * 4] = luts.tables[4][i];
    }
    return texels;
}

std::shared_ptr<const StudioLuts> StudioLutCache::get(const StudioExtra& extra) {
    validateStudioExtra(extra);
    if (luts_ && sameCurves(curves_, extra.curves))
        return luts_;
    // A new object is built each time, so holders of the previous tables keep them unchanged.
    auto built = std::make_shared<StudioLuts>();
    for (size_t k = 0; k < kCurveCount; ++k)
        built->tables[k] = makeCurveLut(extra.curves[k]);
    curves_ = extra.curves;
    luts_ = std::move(built);
    return luts_;
}

} // namespace orvane
