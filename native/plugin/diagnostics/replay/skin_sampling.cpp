/*
 * Measures how a filter changes skin, from RGBA crops and a mask that marks cheek, skin and ring
 * pixels. skinModel() learns the cheek's colour and brightness from the input crop, and
 * passesSkin() then uses that model to leave out pixels that do not look like it. flicker()
 * compares two frames of the same crop, while ringSample() compares input with output and relates
 * the ring to the cheek. Both need a valid model and buffers whose sizes match the mask, and
 * otherwise return a sample they have not filled.
 */
#include "diagnostics/replay/skin_sampling.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orvane::replay {

namespace {

// One mask byte stands for one RGBA pixel, which is what keeps the index i * 4 in range in the
// loops below.
bool fitsMask(const Bytes& image, const Regions& regions) {
    return image.size() == regions.mask.size() * 4;
}

const std::array<double, 256>& linearTable() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (size_t v = 0; v < t.size(); ++v) {
            const double c = static_cast<double>(v) / 255.0;
            t[v] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

// The two branches meet at the threshold, where both give about 0.2069. Zero gives 16 / 116, which
// lab() turns into L = 0.
double labF(double t) {
    return t > 0.008856451679035631 ? std::cbrt(t) : (903.2962962962963 * t + 16.0) / 116.0;
}

// The element at index n/2 of the ordered list, found by selection.
double upperMedian(std::vector<double>& values) {
    // The list must not be empty, and it is reordered. Four values give the third smallest.
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

struct RegionSums {
    uint64_t count = 0;
    double q = 0, yIn = 0, yOut = 0, tIn = 0, tOut = 0;
    void add(double Q, double yi, double yo, double ti, double to) {
        ++count;
        q += Q;
        yIn += yi;
        yOut += yo;
        tIn += ti;
        tOut += to;
    }
    // Texture loss corrected for a change in brightness; sums suffice because the pixel counts
    // cancel. With tIn 10, tOut 6, yIn 100 and yOut 120 it is 1 - 0.6 * 0.833 = 0.5. Output with
    // more texture than the input gives a negative value.
    double textureRemoved() const { return tIn > 0 && yOut > 0 ? 1.0 - (tOut / tIn) * (yIn / yOut) : 0.0; }
};

// |luma - mean luma of the 3x3 block| at an interior pixel.
double fineTexture(const uint8_t* image, size_t width, size_t row, size_t column) {
    double sum = 0;
    for (size_t i = row - 1; i <= row + 1; ++i)
        for (size_t j = column - 1; j <= column + 1; ++j)
            sum += luma(image + (i * width + j) * 4);
    return std::abs(luma(image + (row * width + column) * 4) - sum / 9.0);
}

} // namespace

double luma(const uint8_t* p) {
    return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
}

// The alpha byte is ignored. (10, 20, 30) against (13, 20, 24) gives (3 + 0 + 6) / 3 = 3.
double pixelChange(const uint8_t* p, const uint8_t* q) {
    return static_cast<double>(std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2])) / 3.0;
}

bool passesSkin(const SkinModel& model, const uint8_t* p) {
    const double sum = static_cast<double>(p[0]) + p[1] + p[2] + 1.0;
    const double dr = p[0] / sum - model.mean[0], dg = p[1] / sum - model.mean[1];
    // This is a squared Mahalanobis distance, so the limit of 16 means four standard deviations.
    // With a median luma of 100, luma from 40 to 188 passes.
    const double distance = model.inverse[0] * dr * dr + 2.0 * model.inverse[1] * dr * dg + model.inverse[2] * dg * dg;
    const double y = luma(p);
    return distance <= 16.0 && y >= 0.4 * model.medianLuma && y <= 1.8 * model.medianLuma + 8.0;
}

SkinModel skinModel(const Bytes& input, const Regions& regions) {
    SkinModel model;
    if (!fitsMask(input, regions))
        return model;
    double sr = 0, sg = 0, srr = 0, sgg = 0, srg = 0;
    std::array<uint64_t, 256> histogram{};
    uint64_t n = 0;
    for (size_t i = 0; i < regions.mask.size(); ++i) {
        if (!(regions.mask[i] & kCheekBit))
            continue;
        const uint8_t* p = input.data() + i * 4;
        const double sum = static_cast<double>(p[0]) + p[1] + p[2] + 1.0;
        const double r = p[0] / sum, g = p[1] / sum;
        sr += r;
        sg += g;
        srr += r * r;
        sgg += g * g;
        srg += r * g;
        ++histogram[static_cast<size_t>(std::lround(std::min(luma(p), 255.0)))];
        ++n;
    }
    if (n < 64)
        return model;
    const double count = static_cast<double>(n);
    model.mean = {sr / count, sg / count};
    // The floor equals a standard deviation of 0.008. Without it a cheek of one flat colour would
    // have zero variance and no inverse.
    const double varR = std::max(srr / count - model.mean[0] * model.mean[0], 6.4e-5);
    const double varG = std::max(sgg / count - model.mean[1] * model.mean[1], 6.4e-5);
    const double cov = srg / count - model.mean[0] * model.mean[1];
    const double det = varR * varG - cov * cov;
    if (!(det > 0))
        return model;
    // The matrix is symmetric, so three entries hold it, in the order passesSkin() reads them:
    // red, mixed, green.
    model.inverse = {varG / det, -cov / det, varR / det};
    uint64_t running = 0;
    for (size_t bin = 0; bin < histogram.size(); ++bin) {
        running += histogram[bin];
        if (static_cast<double>(running) >= count / 2.0) {
            model.medianLuma = static_cast<double>(bin);
            break;
        }
    }
    // A cheek this dark leaves the model invalid, although its other fields are filled in.
    model.valid = model.medianLuma > 8;
    return model;
}

FlickerSample flicker(const Bytes& input, const Bytes& previousInput, const Bytes& output, const Bytes& previousOutput,
                      const Regions& regions, const SkinModel& model) {
    FlickerSample s;
    if (!model.valid || !fitsMask(input, regions) || previousInput.size() != input.size() ||
        output.size() != input.size() || previousOutput.size() != input.size() || regions.mask.empty())
        return s;
    double cropIn = 0, cropOut = 0, skinIn = 0, skinOut = 0;
    for (size_t i = 0; i < regions.mask.size(); ++i) {
        const size_t o = i * 4;
        const double inDelta = pixelChange(&input[o], &previousInput[o]);
        const double outDelta = pixelChange(&output[o], &previousOutput[o]);
        cropIn += inDelta;
        cropOut += outDelta;
        // Only the current input decides what is skin, so input and output changes are averaged
        // over the same pixels.
        if ((regions.mask[i] & kSkinBit) && passesSkin(model, &input[o])) {
            ++s.pixels;
            skinIn += inDelta;
            skinOut += outDelta;
        }
    }
    if (s.pixels) {
        s.inputChange = skinIn / static_cast<double>(s.pixels);
        s.outputChange = skinOut / static_cast<double>(s.pixels);
    }
    const double entries = static_cast<double>(regions.mask.size());
    s.cropInputChange = cropIn / entries;
    s.cropOutputChange = cropOut / entries;
    return s;
}

RingSample ringSample(const Bytes& input, const Bytes& output, const Regions& regions, const SkinModel& model) {
    RingSample s;
    if (!model.valid || input.size() != output.size() || !fitsMask(input, regions) || regions.height == 0 ||
        regions.mask.size() != static_cast<size_t>(regions.width) * regions.height)
        return s;
    const size_t width = regions.width, height = regions.height;
    RegionSums ring, cheek;
    std::array<std::vector<double>, 6> colour; // input L, a, b, output L, a, b
    for (size_t row = 0; row < height; ++row) {
        for (size_t column = 0; column < width; ++column) {
            const size_t i = row * width + column;
            const uint8_t bits = regions.mask[i];
            // Tested on the input alone, so the filter's own effect cannot change which pixels are
            // compared.
            if (!(bits & (kRingBit | kCheekBit)) || !passesSkin(model, &input[i * 4]))
                continue;
            const uint8_t* in = &input[i * 4];
            const uint8_t* out = &output[i * 4];
            // An edge pixel has no full 3x3 block. It adds zero texture to both sums but still
            // counts for change and luma.
            const bool border = row == 0 || column == 0 || row + 1 == height || column + 1 == width;
            const double tIn = border ? 0.0 : fineTexture(input.data(), width, row, column);
            const double tOut = border ? 0.0 : fineTexture(output.data(), width, row, column);
            const double q = pixelChange(in, out);
            // A pixel with both bits counts as ring only.
            if (bits & kRingBit) {
                ring.add(q, luma(in), luma(out), tIn, tOut);
            } else {
                cheek.add(q, luma(in), luma(out), tIn, tOut);
                const Lab a = lab(in), b = lab(out);
                colour[0].push_back(a.L);
                colour[1].push_back(a.a);
                colour[2].push_back(a.b);
                colour[3].push_back(b.L);
                colour[4].push_back(b.a);
                colour[5].push_back(b.b);
            }
        }
    }
    s.ringCount = ring.count;
    s.cheekCount = cheek.count;
    // The minimum count also guarantees upperMedian() lists that are not empty.
    if (cheek.count >= 64) {
        s.cheekProcessing = cheek.q / static_cast<double>(cheek.count);
        s.hasColour = true;
        s.inputLab = {upperMedian(colour[0]), upperMedian(colour[1]), upperMedian(colour[2])};
        s.outputLab = {upperMedian(colour[3]), upperMedian(colour[4]), upperMedian(colour[5])};
        s.cheekTextureRemoved = cheek.textureRemoved();
    }
    if (ring.count >= 32) {
        s.ringProcessing = ring.q / static_cast<double>(ring.count);
        s.ringTextureRemoved = ring.textureRemoved();
        if (cheek.count >= 64) {
            // A cheek that barely changed would inflate the ratio, so none is assigned then. A
            // ring of 3.0 over a cheek of 4.0 gives 0.75.
            if (s.cheekProcessing > 0.25)
                s.ringRatio = s.ringProcessing / s.cheekProcessing;
            if (s.cheekTextureRemoved > 0.05)
                s.textureRatio = s.ringTextureRemoved / s.cheekTextureRemoved;
        }
    }
    return s;
}

Lab lab(const uint8_t* rgb) {
    const auto& t = linearTable();
    const double r = t[rgb[0]], g = t[rgb[1]], b = t[rgb[2]];
    // The divisors are the white point, so white gives x, y and z of about 1 and hence L 100 with
    // a and b near 0. Any grey likewise has a and b near 0.
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.072175 * b;
    const double z = (0.0193339 * r + 0.119192 * g + 0.9503041 * b) / 1.08883;
    const double fx = labF(x), fy = labF(y), fz = labF(z);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

} // namespace orvane::replay
