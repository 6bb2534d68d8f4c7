// Writes the project's own makeup material. The face layout is the real face mesh measured on a
// frontal photo (face_layout.txt): levelled, mirrored into a symmetric face and fitted into the
// 256 x 256 material square. On it the generator lays the mesh (the 478 landmarks and the outline
// widened by 1.3, Delaunay-triangulated), the colour stamps of the seven channels at four amount
// stages (lipstick on the lips, brows on the brows, lashes on the upper lids, shadow between lids
// and brows, foundation on the skin, blush on the cheeks, contour under the cheekbones and along
// the jaw), the face and skin mask map, twelve colour looks and the tuning numbers. It writes the
// material file and a C++ source that compiles the same bytes into the plug-in.
//
// usage: make_makeup_material FACE_LAYOUT OUTPUT_MATERIAL OUTPUT_SOURCE
#include "geometry/makeup/material_format.h"
#include "geometry/makeup/material_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace format = makeup::format;

struct P {
    double x = 0.0, y = 0.0;
};
P operator+(P a, P b) {
    return {a.x + b.x, a.y + b.y};
}
P operator-(P a, P b) {
    return {a.x - b.x, a.y - b.y};
}
P operator*(P a, double k) {
    return {a.x * k, a.y * k};
}
double dist(P a, P b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

constexpr std::size_t kLandmarks = 478;
constexpr int kSide = format::kSide;
constexpr std::array<int, 36> kOval = {10,  338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288,
                                       397, 365, 379, 378, 400, 377, 152, 148, 176, 149, 150, 136,
                                       172, 58,  132, 93,  234, 127, 162, 21,  54,  103, 67,  109};
constexpr std::array<int, 20> kOuterLips = {61,  146, 91,  181, 84,  17, 314, 405, 321, 375,
                                            291, 409, 270, 269, 267, 0,  37,  39,  40,  185};
constexpr std::array<int, 20> kInnerLips = {78,  95,  88,  178, 87,  14, 317, 402, 318, 324,
                                            308, 415, 310, 311, 312, 13, 82,  81,  80,  191};
constexpr std::array<int, 16> kEyeA = {33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246};
constexpr std::array<int, 16> kEyeB = {362, 382, 381, 380, 374, 373, 390, 249, 263, 466, 388, 387, 386, 385, 384, 398};
constexpr std::array<int, 9> kLidA = {33, 246, 161, 160, 159, 158, 157, 173, 133};
constexpr std::array<int, 9> kLidB = {263, 466, 388, 387, 386, 385, 384, 398, 362};
constexpr std::array<int, 10> kBrowA = {70, 63, 105, 66, 107, 55, 65, 52, 53, 46};
constexpr std::array<int, 10> kBrowB = {300, 293, 334, 296, 336, 285, 295, 282, 283, 276};
constexpr std::array<int, 5> kBrowLowA = {46, 53, 52, 65, 55};
constexpr std::array<int, 5> kBrowLowB = {276, 283, 282, 295, 285};

// ------------------------------------------------------------------------------------------------
// Face layout

std::vector<P> readLayout(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read the face layout " + path);
    std::vector<P> points;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        P p;
        if (!(fields >> p.x >> p.y) || !std::isfinite(p.x) || !std::isfinite(p.y))
            throw std::runtime_error("bad face layout line: " + line);
        points.push_back(p);
    }
    if (points.size() != kLandmarks)
        throw std::runtime_error("the face layout must hold 478 points");
    return points;
}

// Levels the eyes, mirrors the face about its midline (each landmark averaged with the mirror of
// its mutual nearest partner, which takes out a slight turn of the photographed head) and fits the
// outline into the material square.
std::vector<P> normalise(std::vector<P> points) {
    const P eyeA = points[33], eyeB = points[263];
    const double angle = std::atan2(eyeB.y - eyeA.y, eyeB.x - eyeA.x);
    const double c = std::cos(-angle), s = std::sin(-angle);
    for (P& p : points)
        p = {p.x * c - p.y * s, p.x * s + p.y * c};

    // The midline: the mean of the midpoints of mirror pairs spread over the face.
    constexpr std::array<std::array<std::size_t, 2>, 6> pairs = {
        {{33, 263}, {133, 362}, {61, 291}, {234, 454}, {70, 300}, {172, 397}}};
    double midline = 0.0;
    for (const auto& [a, b] : pairs)
        midline += (points[a].x + points[b].x) / (2.0 * pairs.size());
    auto mirror = [&](P p) { return P{2.0 * midline - p.x, p.y}; };
    std::vector<std::size_t> partner(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < points.size(); ++j) {
            const double d = dist(mirror(points[i]), points[j]);
            if (d < best) {
                best = d;
                partner[i] = j;
            }
        }
    }
    std::vector<P> symmetric = points;
    std::size_t paired = 0;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (partner[partner[i]] == i) {
            symmetric[i] = (points[i] + mirror(points[partner[i]])) * 0.5;
            ++paired;
        }
    std::printf("face layout: %zu of %zu landmarks mirrored\n", paired, points.size());

    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const int k : kOval) {
        const P p = symmetric[static_cast<std::size_t>(k)];
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const double scale = 228.0 / (maxY - minY); // the outline spans rows 14..242
    const P centre{midline, (minY + maxY) / 2.0};
    for (P& p : symmetric)
        p = (p - centre) * scale + P{128.0, 128.0};
    return symmetric;
}

// The 36 outline points widened by 1.3 about their mean, as the tile widens a face's outline.
std::vector<P> withOuterRing(std::vector<P> points) {
    P mean;
    for (const int k : kOval)
        mean = mean + points[static_cast<std::size_t>(k)];
    mean = mean * (1.0 / static_cast<double>(kOval.size()));
    for (const int k : kOval)
        points.push_back(mean + (points[static_cast<std::size_t>(k)] - mean) * static_cast<double>(1.3f));
    return points;
}

// ------------------------------------------------------------------------------------------------
// Delaunay triangulation (Bowyer-Watson), counter-clockwise in material space.

using Tri = std::array<int, 3>;

bool inCircumcircle(const std::vector<P>& v, const Tri& t, P q) {
    const P a = v[static_cast<std::size_t>(t[0])] - q, b = v[static_cast<std::size_t>(t[1])] - q,
            c = v[static_cast<std::size_t>(t[2])] - q;
    const double det = (a.x * a.x + a.y * a.y) * (b.x * c.y - c.x * b.y) -
                       (b.x * b.x + b.y * b.y) * (a.x * c.y - c.x * a.y) +
                       (c.x * c.x + c.y * c.y) * (a.x * b.y - b.x * a.y);
    const double orient = (v[static_cast<std::size_t>(t[1])].x - v[static_cast<std::size_t>(t[0])].x) *
                              (v[static_cast<std::size_t>(t[2])].y - v[static_cast<std::size_t>(t[0])].y) -
                          (v[static_cast<std::size_t>(t[2])].x - v[static_cast<std::size_t>(t[0])].x) *
                              (v[static_cast<std::size_t>(t[1])].y - v[static_cast<std::size_t>(t[0])].y);
    return orient > 0 ? det > 0 : det < 0;
}

std::vector<Tri> triangulate(std::vector<P> v) {
    const int n = static_cast<int>(v.size());
    v.push_back({-10000.0, -10000.0});
    v.push_back({10000.0, -10000.0});
    v.push_back({0.0, 10000.0});
    std::vector<Tri> tris = {{n, n + 1, n + 2}};
    for (int i = 0; i < n; ++i) {
        const P q = v[static_cast<std::size_t>(i)];
        std::vector<Tri> kept;
        std::vector<std::array<int, 2>> edges;
        for (const Tri& t : tris) {
            if (!inCircumcircle(v, t, q)) {
                kept.push_back(t);
                continue;
            }
            for (int e = 0; e < 3; ++e)
                edges.push_back({t[static_cast<std::size_t>(e)], t[static_cast<std::size_t>((e + 1) % 3)]});
        }
        for (std::size_t a = 0; a < edges.size(); ++a) {
            bool shared = false;
            for (std::size_t b = 0; b < edges.size() && !shared; ++b)
                shared = a != b && edges[a][0] == edges[b][1] && edges[a][1] == edges[b][0];
            if (!shared)
                kept.push_back({edges[a][0], edges[a][1], i});
        }
        tris = std::move(kept);
    }
    std::vector<Tri> out;
    for (const Tri& t : tris)
        if (t[0] < n && t[1] < n && t[2] < n)
            out.push_back(t);
    return out;
}

// ------------------------------------------------------------------------------------------------
// Regions in material space as weights 0..1 per texel.

using Field = std::vector<double>; // 256 x 256

template <std::size_t N>
std::vector<P> polygon(const std::vector<P>& layout, const std::array<int, N>& indices) {
    std::vector<P> out;
    for (const int i : indices)
        out.push_back(layout[static_cast<std::size_t>(i)]);
    return out;
}

double segmentDistance(P q, P a, P b) {
    const P e = b - a;
    const double len2 = e.x * e.x + e.y * e.y;
    const double t = len2 > 0 ? std::clamp(((q.x - a.x) * e.x + (q.y - a.y) * e.y) / len2, 0.0, 1.0) : 0.0;
    return dist(q, a + e * t);
}

// Distance to the outline, negative inside (even-odd).
double signedDistance(const std::vector<P>& poly, P q) {
    double best = 1e9;
    bool inside = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        best = std::min(best, segmentDistance(q, poly[j], poly[i]));
        if ((poly[j].y > q.y) != (poly[i].y > q.y) &&
            poly[j].x + (q.y - poly[j].y) / (poly[i].y - poly[j].y) * (poly[i].x - poly[j].x) > q.x)
            inside = !inside;
    }
    return inside ? -best : best;
}

double polylineDistance(const std::vector<P>& line, P q) {
    double best = 1e9;
    for (std::size_t i = 1; i < line.size(); ++i)
        best = std::min(best, segmentDistance(q, line[i - 1], line[i]));
    return best;
}

double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

Field field(const std::function<double(P)>& weight) {
    Field f(static_cast<std::size_t>(kSide * kSide));
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            f[static_cast<std::size_t>(y * kSide + x)] = std::clamp(weight({x + 0.5, y + 0.5}), 0.0, 1.0);
    return f;
}

// Inside a polygon with a soft edge `feather` texels wide, centred on the outline.
double insideSoft(const std::vector<P>& poly, P q, double feather) {
    return 1.0 - smoothstep(-feather, feather, signedDistance(poly, q));
}

struct Regions {
    Field face, skin, lips, brows, lashes, shadow, cheeks, contour;
};

Regions regions(const std::vector<P>& L) {
    const double faceWidth = dist(L[234], L[454]);
    const auto oval = polygon(L, kOval), lips = polygon(L, kOuterLips);
    const auto eyeA = polygon(L, kEyeA), eyeB = polygon(L, kEyeB);
    const auto browA = polygon(L, kBrowA), browB = polygon(L, kBrowB);
    const auto lidA = polygon(L, kLidA), lidB = polygon(L, kLidB);
    const auto browLowA = polygon(L, kBrowLowA), browLowB = polygon(L, kBrowLowB);
    // The shadow zone: between an upper lid and the lower edge of its brow.
    auto zone = [](std::vector<P> lid, std::vector<P> browLow) {
        std::reverse(browLow.begin(), browLow.end());
        if (dist(lid.front(), browLow.front()) < dist(lid.front(), browLow.back()))
            std::reverse(browLow.begin(), browLow.end());
        lid.insert(lid.end(), browLow.begin(), browLow.end());
        return lid;
    };
    const auto shadowA = zone(lidA, browLowA), shadowB = zone(lidB, browLowB);

    // Everything tied to the face fades in over a band inside the outline rather than stopping at
    // it: the outline lies on the side of the head, and where a turned face folds it behind the
    // cheek a hard edge there would cut the cheek along the mesh's straight edges.
    const double edge = 0.05 * faceWidth;
    const auto inFace = [&](P q, double band) { return smoothstep(0.0, band, -signedDistance(oval, q)); };

    Regions r;
    r.face = field([&](P q) { return inFace(q, edge); });
    r.skin = field([&](P q) {
        double w = inFace(q, edge);
        for (const auto* feature : {&eyeA, &eyeB})
            w *= smoothstep(1.0, 5.0, signedDistance(*feature, q));
        for (const auto* feature : {&browA, &browB, &lips})
            w *= smoothstep(0.0, 3.0, signedDistance(*feature, q));
        return w;
    });
    r.lips = field([&](P q) { return insideSoft(lips, q, 1.2); });
    r.brows = field([&](P q) { return std::max(insideSoft(browA, q, 1.2), insideSoft(browB, q, 1.2)); });
    r.lashes = field([&](P q) {
        const double d = std::min(polylineDistance(lidA, q), polylineDistance(lidB, q));
        const bool above = signedDistance(eyeA, q) > 0 && signedDistance(eyeB, q) > 0;
        return above ? 1.0 - smoothstep(0.6, 2.2, d) : 1.0 - smoothstep(0.0, 0.8, d);
    });
    r.shadow = field([&](P q) {
        double w = 0.0;
        for (const auto& [shadowZone, lid] : {std::pair{&shadowA, &lidA}, std::pair{&shadowB, &lidB}}) {
            const double inside = insideSoft(*shadowZone, q, 2.0);
            const double nearLid = 1.0 - smoothstep(0.0, 0.35 * faceWidth * 0.25, polylineDistance(*lid, q));
            w = std::max(w, inside * (0.35 + 0.65 * nearLid));
        }
        return w * smoothstep(0.5, 2.0, std::min(signedDistance(eyeA, q), signedDistance(eyeB, q)));
    });
    // Blush: soft ovals on the cheek apples, between the lower lid and the mouth corner's height.
    const P cheekA = L[50] * 0.7 + L[116] * 0.3, cheekB = L[280] * 0.7 + L[345] * 0.3;
    const double rx = 0.16 * faceWidth, ry = 0.11 * faceWidth;
    r.cheeks = field([&](P q) {
        double w = 0.0;
        for (const P c : {cheekA, cheekB}) {
            const double dx = (q.x - c.x) / rx, dy = (q.y - c.y) / ry;
            w = std::max(w, std::exp(-2.0 * (dx * dx + dy * dy)));
        }
        return w * inFace(q, 2.0 * edge);
    });
    // Contour: a soft band under each cheekbone (from the side of the face toward the mouth) and
    // along the jaw, inside the outline.
    const std::vector<P> hollowA = {L[234], L[123] * 0.5 + L[147] * 0.5},
                         hollowB = {L[454], L[352] * 0.5 + L[376] * 0.5};
    std::vector<P> jaw;
    for (const int k : {132, 58, 172, 136, 150, 149, 176, 148, 152, 377, 400, 378, 379, 365, 397, 288, 361})
        jaw.push_back(L[static_cast<std::size_t>(k)]);
    const double band = 0.05 * faceWidth;
    r.contour = field([&](P q) {
        const double hollow =
            1.0 - smoothstep(0.0, band, std::min(polylineDistance(hollowA, q), polylineDistance(hollowB, q)));
        const double jawLine = 1.0 - smoothstep(0.0, 1.6 * band, polylineDistance(jaw, q));
        return std::max(hollow, 0.8 * jawLine) * inFace(q, edge);
    });
    return r;
}

// ------------------------------------------------------------------------------------------------
// Patches, masks and colour tables

// One stamp: the region's bounding box, each texel's weight times `full` times the stage's share.
makeup::PatchSource stamp(const Field& region, std::array<double, 3> full, double share) {
    int x0 = kSide, y0 = kSide, x1 = -1, y1 = -1;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if (region[static_cast<std::size_t>(y * kSide + x)] > 0.004) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    makeup::PatchSource patch;
    if (x1 < 0)
        return patch;
    const double peak = std::max({std::fabs(full[0]), std::fabs(full[1]), std::fabs(full[2])}) * share;
    patch.x = static_cast<std::uint16_t>(x0);
    patch.y = static_cast<std::uint16_t>(y0);
    patch.w = static_cast<std::uint16_t>(x1 - x0 + 1);
    patch.h = static_cast<std::uint16_t>(y1 - y0 + 1);
    patch.scale = static_cast<float>(peak / 127.0);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            for (const double component : full) {
                const double v = region[static_cast<std::size_t>(y * kSide + x)] * component * share /
                                 static_cast<double>(patch.scale);
                patch.pixels.push_back(static_cast<std::int8_t>(std::clamp(std::lround(v), -127l, 127l)));
            }
    return patch;
}

std::vector<std::uint8_t> maskMap(const Regions& r) {
    std::vector<std::uint8_t> map(format::kMaskMapBytes);
    for (std::size_t i = 0; i < r.face.size(); ++i) {
        map[2 * i] = static_cast<std::uint8_t>(std::lround(255.0 * r.face[i]));
        map[2 * i + 1] = static_cast<std::uint8_t>(std::lround(255.0 * r.skin[i]));
    }
    return map;
}

using Look = std::function<std::array<double, 3>(std::array<double, 3>)>;

double luma(const std::array<double, 3>& c) {
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
}

// The look blended with the identity by `strength`, on the 33-point grid.
std::vector<std::uint8_t> table(const Look& look, double strength) {
    std::vector<std::uint8_t> out;
    out.reserve(format::kTableBytes);
    const std::size_t n = format::kGrid;
    for (std::size_t b = 0; b < n; ++b)
        for (std::size_t g = 0; g < n; ++g)
            for (std::size_t r = 0; r < n; ++r) {
                const std::array<double, 3> in = {static_cast<double>(r) / 32.0, static_cast<double>(g) / 32.0,
                                                  static_cast<double>(b) / 32.0};
                const auto looked = look(in);
                for (std::size_t c = 0; c < 3; ++c) {
                    const double v = in[c] + (looked[c] - in[c]) * strength;
                    out.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0), 0l, 255l)));
                }
            }
    return out;
}

// A soft, warm film look: lifted shadows, a gentle tone curve, warmer and a little richer.
std::array<double, 3> filmLook(std::array<double, 3> c) {
    const double y = luma(c);
    std::array<double, 3> out;
    for (std::size_t k = 0; k < 3; ++k) {
        double v = y + (c[k] - y) * 1.12;
        v = 0.04 + 0.94 * v;
        v = v + 0.08 * v * (1.0 - v) * (v - 0.35);
        out[k] = v;
    }
    out[0] += 0.03;
    out[2] -= 0.03;
    return out;
}

// Cream: brighter and softer; inside the face also a touch rosier and less saturated.
Look creamLook(double lift, double rosy, double saturation) {
    return [=](std::array<double, 3> c) {
        const double y = luma(c);
        std::array<double, 3> out;
        for (std::size_t k = 0; k < 3; ++k)
            out[k] = y + (c[k] - y) * saturation + lift * (1.0 - c[k]);
        out[0] += rosy;
        out[2] += rosy * 0.3;
        return out;
    };
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string source(const std::vector<std::uint8_t>& bytes) {
    std::string text = "// Made by the build's makeup material generator; do not edit.\n#include <cstdint>\n\n"
                       "namespace makeup {\n\nextern const std::uint8_t kData[];\nextern const std::uint64_t "
                       "kDataSize;\n\nconst std::uint8_t kData[] = {\n";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text += std::to_string(bytes[i]);
        text += (i % 64 == 63) ? ",\n" : ",";
    }
    text += "};\nconst std::uint64_t kDataSize = " + std::to_string(bytes.size()) + ";\n\n} // namespace makeup\n";
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FACE_LAYOUT OUTPUT_MATERIAL OUTPUT_SOURCE\n", argv[0]);
        return 2;
    }
    try {
        const std::vector<P> layout = normalise(readLayout(argv[1]));
        const std::vector<P> vertices = withOuterRing(layout);
        makeup::MaterialSource m;
        m.version = 2;
        for (const P& v : vertices) {
            m.uv.push_back(static_cast<float>(v.x));
            m.uv.push_back(static_cast<float>(v.y));
        }
        for (const Tri& t : triangulate(vertices))
            m.triangles.push_back(
                {static_cast<std::int16_t>(t[0]), static_cast<std::int16_t>(t[1]), static_cast<std::int16_t>(t[2])});

        const Regions r = regions(layout);
        // Per channel: its region and its full change at amount 100 (Lab deltas; for the lips, log
        // gains of red, green and blue).
        const std::array<std::pair<const Field*, std::array<double, 3>>, format::kChannels> channels = {{
            {&r.lips, {0.12, -0.42, -0.30}}, // lipstick: a rosy red
            {&r.brows, {-16.0, 2.0, 6.0}},   // brows: a warm brown
            {&r.lashes, {-24.0, 0.0, 0.0}},  // lashes: dark
            {&r.shadow, {-7.0, 8.0, -3.0}},  // eye shadow: mauve
            {&r.skin, {4.0, -1.5, 0.5}},     // foundation: brighter, evener
            {&r.cheeks, {1.0, 13.0, 4.0}},   // blush: warm pink
            {&r.contour, {-8.0, 1.5, 4.0}},  // contour: a warm shade
        }};
        constexpr std::array<double, 4> shares = {0.4, 0.65, 0.85, 1.0};
        for (std::size_t c = 0; c < format::kChannels; ++c)
            for (std::size_t s = 0; s < format::kStages; ++s)
                m.patches[c * format::kStages + s] = stamp(*channels[c].first, channels[c].second, shares[s]);
        m.maskMap = maskMap(r);

        const Look creamOutside = creamLook(0.05, 0.0, 0.96), creamInside = creamLook(0.09, 0.015, 0.9);
        for (std::size_t s = 0; s < 4; ++s) {
            const double strength = shares[s];
            m.tables[s] = table(filmLook, strength);
            m.tables[4 + 2 * s] = table(creamOutside, strength);
            m.tables[5 + 2 * s] = table(creamInside, strength);
        }
        m.tuning = {0.017544f, 0.023520f, 0.028731f, 0.084464f, 1.0f,      1.0f,      1.0f,   1.0f,    0.013566f,
                    0.001f,    0.522824f, 0.528915f, 0.530475f, 0.532036f, 0.019979f, 0.002f, 177.692f};
        m.lipContour.assign(kInnerLips.begin(), kInnerLips.end());
        m.lipSoftness = 0.006f;

        const std::vector<std::uint8_t> bytes = makeup::writeMaterial(m);
        writeFile(argv[2], std::string(bytes.begin(), bytes.end()));
        writeFile(argv[3], source(bytes));
        std::printf("makeup material: %zu vertices, %zu triangles, %zu bytes\n", vertices.size(), m.triangles.size(),
                    bytes.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_makeup_material: %s\n", e.what());
        return 1;
    }
    return 0;
}
