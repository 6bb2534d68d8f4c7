#pragma once
// A scriptable stand-in for the multi-person models: synthetic upright people, each a skeleton
// plus a rectangle mask, found by the detector, the person-box model and the landmark model
// wherever they are not masked out. Tests move people, hide them from single models, lower their
// presence and make one person's landmark run slide onto another.

#include "../multi/standing_person.h"
#include "body/multi_person/model_records.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace body_multi::test {

struct Person {
    int key = 0;    // the test's own name for the person
    double cx = 0;  // head centre x
    double top = 0; // head centre y
    double s = 100; // shoulder width
    double presence = 0.95;
    double sharpness = 100;
    bool detectable = true;       // the pose detector sees them
    bool boxable = true;          // the person-box model sees them
    bool segmented = true;        // landmark results carry a mask
    std::optional<int> slideOnto; // landmark runs on this person answer with that person
    double detectedTilt = 0;      // the pose detector's axis turned about the hips (radians, clockwise)
    // Like the real landmark model on a body the frame cuts off below the shoulders: the points
    // below the head (and the hip alignment point) come out this share of the way towards where
    // they would lie if the person stood in the middle of the run's region; the head is where it is.
    double cropPull = 0;

    Person withSharpness(double v) const {
        Person p = *this;
        p.sharpness = v;
        return p;
    }
    Person withoutMask() const {
        Person p = *this;
        p.segmented = false;
        return p;
    }

    Face face() const { return Face{1.0, cx, top, 0.5 * s, 0.5 * s}; }
    FaceF faceF() const { return FaceF{1.0, static_cast<float>(cx), static_cast<float>(top), 0.5 * s, 0.5 * s}; }
    // The body rectangle in frame pixels: x0, y0, x1, y1.
    std::array<double, 4> rect() const { return {cx - 0.7 * s, top - 0.3 * s, cx + 0.7 * s, top + 3.4 * s}; }
    Pt hips() const { return {cx, top + 1.7 * s}; }

    // The 33 landmarks of an upright person, then the two alignment points (hips and a point
    // above the head) and four unused ones.
    std::vector<Pt> points() const {
        std::vector<Pt> p = standingPoints(cx, s, top);
        p.resize(39, Pt{cx, top + s});
        p[33] = {cx, top + 1.7 * s};
        p[34] = {cx, top - 0.3 * s};
        return p;
    }
};

// An upright person with the head at (cx, top) and shoulders `s` wide.
inline Person standing(int key, double cx, double top, double s = 100) {
    Person p;
    p.key = key;
    p.cx = cx;
    p.top = top;
    p.s = s;
    return p;
}

class ScriptedModels : public FrameModels {
public:
    ScriptedModels(int w, int h) : width(w), height(h) {}

    std::vector<Person> people;
    int width;
    int height;
    bool gpu = false;
    std::string failWith;                  // a landmark run throws this text when set
    std::function<void()> beforeLandmarks; // called at the start of every landmark run
    // Called with the region and the mask (null without one) of every landmark run.
    std::function<void(const Roi&, const std::vector<std::uint8_t>*)> seeLandmarkRun;
    ModelCounters count;
    std::vector<std::uint8_t> lastMask; // the mask of the last landmark run (empty without one)
    const mr::Rgb* frame = nullptr;

    Person& person(int key) {
        for (Person& p : people)
            if (p.key == key)
                return p;
        throw std::logic_error("no such person");
    }

    std::shared_ptr<PRes> landmarks(const Roi& roi, const std::vector<std::uint8_t>* mask) override {
        if (beforeLandmarks)
            beforeLandmarks();
        if (seeLandmarkRun)
            seeLandmarkRun(roi, mask);
        count.landmarkCalls += 1;
        lastMask = mask ? *mask : std::vector<std::uint8_t>{};
        if (!failWith.empty())
            throw std::runtime_error(failWith);
        const Person* best = nullptr;
        double bestDistance = std::numeric_limits<double>::infinity();
        // A region turned more than a quarter turn from upright fits nobody (the real landmark model
        // answers there with a skeleton whose hips lie above its shoulders).
        for (const Person& p : people) {
            if (std::abs(roi.angle) > std::numbers::pi / 2)
                break;
            const double d = std::hypot(p.hips().x - roi.cx, p.hips().y - roi.cy);
            if (d < 0.25 * roi.size && d < bestDistance && !hidden(p, mask)) {
                best = &p;
                bestDistance = d;
            }
        }
        auto r = std::make_shared<PRes>();
        r->id = nextId++;
        if (!best) {
            r->pts.assign(39, Pt{roi.cx, roi.cy});
            r->vis.assign(39, 0.0);
            r->presence = 0.05;
            return r;
        }
        const Person& shown = best->slideOnto ? person(*best->slideOnto) : *best;
        fillResult(*r, shown);
        r->presence = best->presence;
        const Pt off{shown.cropPull * (roi.cx - shown.hips().x), shown.cropPull * (roi.cy - shown.hips().y)};
        for (std::size_t i = 11; i <= 33; ++i)
            r->pts[i] = {r->pts[i].x + off.x, r->pts[i].y + off.y};
        return r;
    }

    // The landmark result a run on this person gives, without running anything.
    std::shared_ptr<PRes> resultFor(const Person& p) {
        auto r = std::make_shared<PRes>();
        r->id = nextId++;
        fillResult(*r, p);
        return r;
    }

    void fillResult(PRes& r, const Person& p) const {
        r.pts = p.points();
        r.vis.assign(39, 0.9);
        r.presence = p.presence;
        if (p.segmented) {
            r.hasMask = true;
            r.mask = quarterMask(p);
            r.maskArea = static_cast<std::int32_t>(std::count(r.mask.begin(), r.mask.end(), 1));
        }
    }

    std::vector<Det> detectFull() override {
        count.detectCalls += 1;
        const double identity[6] = {1, 0, 0, 0, 1, 0};
        return detections(identity, nullptr);
    }

    std::vector<Det> detectCrop(const double* m, int, const std::vector<std::uint8_t>* mask) override {
        count.detectCalls += 1;
        return detections(m, mask);
    }

    std::vector<YDet> yolox(const std::vector<std::uint8_t>* mask) override {
        count.yoloxCalls += 1;
        std::vector<YDet> out;
        for (const Person& p : people)
            if (p.boxable && !hidden(p, mask))
                out.push_back({0.8, p.rect()});
        return out;
    }

    double sharp(const std::vector<Pt>& pts) override {
        for (const Person& p : people)
            if (std::hypot(p.points()[11].x - pts[11].x, p.points()[11].y - pts[11].y) < 1)
                return p.sharpness;
        return 0;
    }

    void setFrame(const mr::Rgb* f) override { frame = f; }
    bool onGpu() const override { return gpu; }
    ModelCounters counters() const override { return count; }
    std::vector<std::uint8_t> fullMask(const PRes& r, int w, int h) const override {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(w * h), 0);
        if (!r.hasMask)
            return out;
        for (const Person& p : people) {
            if (std::hypot(p.points()[11].x - r.pts[11].x, p.points()[11].y - r.pts[11].y) >= 1)
                continue;
            fill(out, w, h, p.rect(), 1, 255);
        }
        return out;
    }

    std::vector<std::uint8_t> quarterMask(const Person& p) const {
        const int w4 = (width + 3) / 4;
        const int h4 = (height + 3) / 4;
        std::vector<std::uint8_t> cells(static_cast<std::size_t>(w4 * h4), 0);
        fill(cells, w4, h4, p.rect(), 4, 1);
        return cells;
    }

private:
    std::int32_t nextId = 0;

    static void fill(std::vector<std::uint8_t>& out, int w, int h, const std::array<double, 4>& rect, int pitch,
                     std::uint8_t value) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double px = (x + 0.5) * pitch;
                const double py = (y + 0.5) * pitch;
                if (px >= rect[0] && px < rect[2] && py >= rect[1] && py < rect[3])
                    out[static_cast<std::size_t>(y * w + x)] = value;
            }
    }

    // More than half of the torso is blacked out by the mask.
    bool hidden(const Person& p, const std::vector<std::uint8_t>* mask) const {
        if (!mask || mask->empty())
            return false;
        int set = 0;
        int total = 0;
        const auto pts = p.points();
        for (int y = static_cast<int>(pts[11].y); y < static_cast<int>(pts[23].y); y += 2)
            for (int x = static_cast<int>(pts[11].x); x < static_cast<int>(pts[12].x); x += 2) {
                if (x < 0 || y < 0 || x >= width || y >= height)
                    continue;
                total += 1;
                set += (*mask)[static_cast<std::size_t>(y * width + x)] != 0 ? 1 : 0;
            }
        return total > 0 && 2 * set > total;
    }

    std::vector<Det> detections(const double* m, const std::vector<std::uint8_t>* mask) const {
        // Frame to crop: the inverse of m.
        const double det = m[0] * m[4] - m[1] * m[3];
        const auto toCrop = [&](Pt f) {
            const double x = f.x - m[2];
            const double y = f.y - m[5];
            return std::array<float, 2>{static_cast<float>((m[4] * x - m[1] * y) / det),
                                        static_cast<float>((-m[3] * x + m[0] * y) / det)};
        };
        std::vector<Det> out;
        for (const Person& p : people) {
            if (!p.detectable || hidden(p, mask))
                continue;
            Det d;
            d.score = 0.9;
            const auto pts = p.points();
            d.kp[0] = toCrop(pts[33]);
            const double ax = pts[34].x - pts[33].x, ay = pts[34].y - pts[33].y;
            const double c = std::cos(p.detectedTilt), sn = std::sin(p.detectedTilt);
            d.kp[1] = toCrop({pts[33].x + c * ax - sn * ay, pts[33].y + sn * ax + c * ay});
            // Like the real pose detector, the box is the head's.
            const auto a = toCrop({p.cx - 0.25 * p.s, p.top - 0.25 * p.s});
            const auto b = toCrop({p.cx + 0.25 * p.s, p.top + 0.25 * p.s});
            d.box = {a[0], a[1], b[0], b[1]};
            out.push_back(d);
        }
        return out;
    }
};

} // namespace body_multi::test
