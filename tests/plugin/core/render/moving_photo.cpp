#include "moving_photo.h"

#include "face_test_support.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <thread>

namespace orvane::test {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Centroid {
    double x = 0, y = 0;
    size_t n = 0;
};

Centroid centroid(const Mask& m) {
    Centroid c;
    for (uint32_t y = 0; y < m.height; ++y)
        for (uint32_t x = 0; x < m.width; ++x)
            if (m.on[size_t(y) * m.width + x]) {
                c.x += x;
                c.y += y;
                ++c.n;
            }
    if (c.n > 0) {
        c.x /= double(c.n);
        c.y /= double(c.n);
    }
    return c;
}

size_t overlap(const Mask& a, const Mask& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.on.size() && i < b.on.size(); ++i)
        n += a.on[i] && b.on[i] ? 1u : 0u;
    return n;
}

// The drawn look where neither `here` nor anything of `not` lies.
size_t onlyIn(const Mask& drawn, const Mask& here, const Mask& notHere) {
    size_t n = 0;
    for (size_t i = 0; i < drawn.on.size(); ++i)
        n += drawn.on[i] && here.on[i] && !notHere.on[i] ? 1u : 0u;
    return n;
}

// Where the content drawn at (x, y) of a width x height picture moved by o came from.
struct Source {
    double x = 0, y = 0;
};
Source sourceOf(uint32_t width, uint32_t height, Offset o, uint32_t x, uint32_t y) {
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    return {cx + (double(x) - o.x - cx) / o.scale, cy + (double(y) - o.y - cy) / o.scale};
}

// Where a point (x, y) of the still photo is after the move o.
Source placed(uint32_t width, uint32_t height, Offset o, double x, double y) {
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    return {cx + (x - cx) * o.scale + o.x, cy + (y - cy) * o.scale + o.y};
}


// Mean largest channel difference over every 7th pixel of every 7th row.
double sampledDifference(const Picture& a, const Picture& b) {
    double sum = 0;
    size_t n = 0;
    for (uint32_t y = 0; y < a.height; y += 7)
        for (uint32_t x = 0; x < a.width; x += 7, ++n)
            for (size_t k = 0; k < 3; ++k)
                sum += std::abs(int(a.at(x, y)[k]) - int(b.at(x, y)[k]));
    return n > 0 ? sum / double(n) : 0.0;
}

void save(const Picture& p, const std::string& path) {
    FaceInput out;
    out.width = p.width;
    out.height = p.height;
    out.pixels = p.rgba;
    savePng(out, path);
}

// The pixels of a that b does not hold.
Mask onlyMask(const Mask& a, const Mask& b) {
    Mask out{a.width, a.height, std::vector<uint8_t>(a.on.size(), 0)};
    for (size_t i = 0; i < a.on.size() && i < b.on.size(); ++i)
        out.on[i] = a.on[i] && !b.on[i] ? 1 : 0;
    return out;
}

// The drawn picture with the flagged pixels in one colour and the rest of the region dimmed blue.
Picture marked(const Picture& drawn, const Mask& region, const Mask& flagged, std::array<uint8_t, 3> colour) {
    Picture out = drawn;
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x) {
            uint8_t* px = out.at(x, y);
            if (flagged.at(int(x), int(y)))
                std::copy(colour.begin(), colour.end(), px);
            else if (region.at(int(x), int(y)))
                px[2] = static_cast<uint8_t>(std::min(255, px[2] + 80));
        }
    return out;
}

// The largest offset of one person's drawn colour: per person, the centroid of the look within 24
// pixels of the box of their still colour moved to `o`, from that colour's moved centroid; -1 when
// none of it is drawn there.
double colourOffset(const Mask& look, const std::vector<Mask>& people, Offset o) {
    constexpr int kNear = 24;
    double largest = -1;
    for (const Mask& person : people) {
        const Centroid own = centroid(person);
        if (own.n == 0)
            continue;
        int x0 = int(person.width), y0 = int(person.height), x1 = -1, y1 = -1;
        for (int y = 0; y < int(person.height); ++y)
            for (int x = 0; x < int(person.width); ++x)
                if (person.at(x, y)) {
                    const Source q = placed(person.width, person.height, o, x, y);
                    x0 = std::min(x0, int(std::floor(q.x)));
                    y0 = std::min(y0, int(std::floor(q.y)));
                    x1 = std::max(x1, int(std::ceil(q.x)));
                    y1 = std::max(y1, int(std::ceil(q.y)));
                }
        Centroid drawn;
        for (int y = std::max(0, y0 - kNear); y <= std::min(int(look.height) - 1, y1 + kNear); ++y)
            for (int x = std::max(0, x0 - kNear); x <= std::min(int(look.width) - 1, x1 + kNear); ++x)
                if (look.at(x, y)) {
                    drawn.x += x;
                    drawn.y += y;
                    ++drawn.n;
                }
        if (drawn.n == 0)
            continue;
        const Source there = placed(person.width, person.height, o, own.x, own.y);
        largest = std::max(largest, std::hypot(drawn.x / double(drawn.n) - there.x, drawn.y / double(drawn.n) - there.y));
    }
    return largest;
}

} // namespace

const GivenInput& drawnInput(const std::vector<GivenInput>& shown, const Picture& drawn, uint64_t previous) {
    std::vector<double> differences;
    differences.reserve(shown.size());
    for (const GivenInput& s : shown)
        differences.push_back(sampledDifference(s.picture, drawn));
    const double least = *std::min_element(differences.begin(), differences.end());
    const GivenInput* newest = nullptr;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (differences[i] > least + 1e-9)
            continue;
        if (shown[i].number > previous)
            return shown[i];
        newest = &shown[i];
    }
    return *newest;
}

double leftBehindShare(const Mask& look, const Mask& colour, const Mask& before, const Mask& grownNow) {
    const size_t size = colour.count();
    return size > 0 ? double(onlyIn(look, before, grownNow)) / double(size) : 0.0;
}

double bandDifference(const Picture& input, const Picture& drawn, const Picture& expected, const Mask& band) {
    double off = 0, warp = 0;
    for (uint32_t y = 0; y < band.height && y < input.height; ++y)
        for (uint32_t x = 0; x < band.width && x < input.width; ++x) {
            if (!band.on[size_t(y) * band.width + x])
                continue;
            for (size_t k = 0; k < 3; ++k) {
                off += std::abs(int(drawn.at(x, y)[k]) - int(expected.at(x, y)[k]));
                warp += std::abs(int(input.at(x, y)[k]) - int(expected.at(x, y)[k]));
            }
        }
    return warp > 0 ? off / warp : 0.0;
}

Offset Motion::at(double t) const {
    if (held && !jump)
        t = period / 4;
    if (zoom)
        return {0, 0, 1.0 + amplitude * std::sin(2.0 * std::numbers::pi * t / period)};
    if (!jump)
        return {int(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * t / period))), 0};
    // Still for the first half of each period, jumped for the second.
    return {std::fmod(t, period) < period / 2 ? 0 : int(std::lround(amplitude)), 0};
}

Picture onCanvas(const Picture& photo, uint32_t width, uint32_t height) {
    Picture p = Picture::filled(width, height, 0, 0, 0);
    const int left = (int(width) - int(photo.width)) / 2, top = (int(height) - int(photo.height)) / 2;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const auto sx = static_cast<uint32_t>(std::clamp(int(x) - left, 0, int(photo.width) - 1));
            const auto sy = static_cast<uint32_t>(std::clamp(int(y) - top, 0, int(photo.height) - 1));
            std::copy_n(photo.at(sx, sy), 4, p.at(x, y));
        }
    return p;
}

Picture moved(const Picture& photo, Offset o) {
    Picture p = photo;
    if (o.scale == 1.0) {
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < p.width; ++x) {
                const auto sx = static_cast<uint32_t>(std::clamp(int(x) - o.x, 0, int(p.width) - 1));
                const auto sy = static_cast<uint32_t>(std::clamp(int(y) - o.y, 0, int(p.height) - 1));
                std::copy_n(photo.at(sx, sy), 4, p.at(x, y));
            }
        return p;
    }
    // Scaled: each pixel samples the photo bilinearly where it came from.
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            const Source s = sourceOf(p.width, p.height, o, x, y);
            const double fx = std::clamp(s.x, 0.0, double(p.width - 1)), fy = std::clamp(s.y, 0.0, double(p.height - 1));
            const auto x0 = static_cast<uint32_t>(fx), y0 = static_cast<uint32_t>(fy);
            const uint32_t x1 = std::min(x0 + 1, p.width - 1), y1 = std::min(y0 + 1, p.height - 1);
            const double ax = fx - x0, ay = fy - y0;
            for (size_t k = 0; k < 4; ++k) {
                const double top = photo.at(x0, y0)[k] * (1 - ax) + photo.at(x1, y0)[k] * ax;
                const double bottom = photo.at(x0, y1)[k] * (1 - ax) + photo.at(x1, y1)[k] * ax;
                p.at(x, y)[k] = static_cast<uint8_t>(std::lround(top * (1 - ay) + bottom * ay));
            }
        }
    return p;
}

size_t Mask::count() const {
    return size_t(std::count(on.begin(), on.end(), uint8_t{1}));
}

bool Mask::at(int x, int y) const {
    return x >= 0 && y >= 0 && x < int(width) && y < int(height) && on[size_t(y) * width + size_t(x)] != 0;
}

Mask lookMask(const Picture& input, const Picture& drawn, int levels) {
    Mask m{input.width, input.height, std::vector<uint8_t>(size_t(input.width) * input.height, 0)};
    for (uint32_t y = 0; y < input.height; ++y)
        for (uint32_t x = 0; x < input.width; ++x) {
            int d = 0;
            for (size_t k = 0; k < 3; ++k)
                d = std::max(d, std::abs(int(input.at(x, y)[k]) - int(drawn.at(x, y)[k])));
            m.on[size_t(y) * input.width + x] = d > levels ? 1 : 0;
        }
    return m;
}

Mask movedMask(const Mask& mask, Offset o, int grow) {
    Mask out{mask.width, mask.height, std::vector<uint8_t>(mask.on.size(), 0)};
    for (int y = 0; y < int(mask.height); ++y)
        for (int x = 0; x < int(mask.width); ++x) {
            bool on = false;
            const Source s = sourceOf(mask.width, mask.height, o, uint32_t(x), uint32_t(y));
            for (int dy = -grow; dy <= grow && !on; ++dy)
                for (int dx = -grow; dx <= grow && !on; ++dx)
                    on = o.scale == 1.0 ? mask.at(std::clamp(x - o.x + dx, 0, int(mask.width) - 1),
                                                  std::clamp(y - o.y + dy, 0, int(mask.height) - 1))
                                        : mask.at(std::clamp(int(std::lround(s.x + dx / o.scale)), 0, int(mask.width) - 1),
                                                  std::clamp(int(std::lround(s.y + dy / o.scale)), 0, int(mask.height) - 1));
            out.on[size_t(y) * mask.width + size_t(x)] = on ? 1 : 0;
        }
    return out;
}

Mask regionOf(const Mask& mask) {
    Mask out{mask.width, mask.height, std::vector<uint8_t>(mask.on.size(), 0)};
    for (uint32_t y = 0; y < mask.height; ++y) {
        const auto row = mask.on.begin() + std::ptrdiff_t(size_t(y) * mask.width);
        const auto first = std::find(row, row + mask.width, uint8_t{1});
        if (first == row + mask.width)
            continue;
        const auto last = std::find(std::make_reverse_iterator(row + mask.width), std::make_reverse_iterator(row), uint8_t{1});
        std::fill(out.on.begin() + (first - mask.on.begin()), out.on.begin() + (last.base() - mask.on.begin()), uint8_t{1});
    }
    // The rows between a region's edge row and a frame edge at most kEdgeRows away take that row's span.
    const auto rowOn = [&](uint32_t y) {
        return std::any_of(out.on.begin() + std::ptrdiff_t(size_t(y) * out.width),
                           out.on.begin() + std::ptrdiff_t(size_t(y + 1) * out.width), [](uint8_t v) { return v != 0; });
    };
    const auto copyRow = [&](uint32_t from, uint32_t to) {
        std::copy_n(out.on.begin() + std::ptrdiff_t(size_t(from) * out.width), out.width,
                    out.on.begin() + std::ptrdiff_t(size_t(to) * out.width));
    };
    for (uint32_t y = 0; y < out.height && y <= uint32_t(kEdgeRows); ++y)
        if (rowOn(y)) {
            for (uint32_t above = 0; above < y; ++above)
                copyRow(y, above);
            break;
        }
    for (uint32_t k = 0; k < out.height && k <= uint32_t(kEdgeRows); ++k) {
        const uint32_t y = out.height - 1 - k;
        if (rowOn(y)) {
            for (uint32_t below = y + 1; below < out.height; ++below)
                copyRow(y, below);
            break;
        }
    }
    return out;
}

std::vector<Mask> peopleOf(const Mask& mask, int gap) {
    std::vector<size_t> columns(mask.width, 0);
    for (uint32_t y = 0; y < mask.height; ++y)
        for (uint32_t x = 0; x < mask.width; ++x)
            columns[x] += mask.on[size_t(y) * mask.width + x];
    std::vector<Mask> people;
    int empty = gap;
    for (uint32_t x = 0; x < mask.width; ++x) {
        if (columns[x] == 0) {
            ++empty;
            continue;
        }
        if (empty >= gap)
            people.push_back({mask.width, mask.height, std::vector<uint8_t>(mask.on.size(), 0)});
        empty = 0;
        for (uint32_t y = 0; y < mask.height; ++y)
            people.back().on[size_t(y) * mask.width + x] = mask.on[size_t(y) * mask.width + x];
    }
    return people;
}

double placementError(const Mask& drawn, const Mask& still, Offset at, int reach) {
    // The still look's pixels where the move puts them; each step then only adds to their places.
    std::vector<std::pair<int, int>> placedPixels;
    for (uint32_t y = 0; y < still.height; ++y)
        for (uint32_t x = 0; x < still.width; ++x)
            if (still.on[size_t(y) * still.width + x]) {
                const Source q = placed(still.width, still.height, at, x, y);
                placedPixels.emplace_back(int(std::lround(q.x)), int(std::lround(q.y)));
            }
    size_t most = 0;
    int bestX = 0, bestY = 0;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            size_t laid = 0;
            for (const auto& [x, y] : placedPixels)
                laid += drawn.at(x + dx, y + dy) ? 1u : 0u;
            const bool nearer = dx * dx + dy * dy < bestX * bestX + bestY * bestY;
            if (laid > most || (laid == most && laid > 0 && nearer)) {
                most = laid;
                bestX = dx;
                bestY = dy;
            }
        }
    return std::hypot(double(bestX), double(bestY));
}

std::optional<StillLook> settleStillLook(FilteredPicture& f, const Picture& photo, std::chrono::seconds within) {
    const auto deadline = Clock::now() + within;
    std::optional<StillLook> before;
    int agreeing = 0;
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        const Picture drawn = f.render();
        StillLook now{lookMask(photo, drawn), lookMask(photo, drawn, kTouchedLevels), {}, drawn};
        const size_t n = now.look.count();
        // The look holds when three frames in a row show about the same pixels; its reach is all
        // that the agreeing frames touched.
        if (before && n > 50 &&
            overlap(now.look, before->look) >= size_t(0.9 * double(std::max(n, before->look.count())))) {
            ++agreeing;
            for (size_t i = 0; i < now.reach.on.size(); ++i)
                now.reach.on[i] |= before->reach.on[i];
        } else {
            agreeing = 0;
        }
        before = std::move(now);
        if (agreeing >= 3)
            return before;
    }
    return std::nullopt;
}

RunFigures play(FilteredPicture& f, const Picture& photo, const StillLook& stillLook, const Motion& motion,
                std::chrono::seconds length, const std::string& saveDir, double drawnPerSecond) {
    RunFigures run;
    run.motion = motion.name;
    const Mask& still = stillLook.look;
    const Centroid home = centroid(still);
    const size_t lookSize = still.count();
    // Each person's own colour when the look's colour is known apart, else their part of the look.
    const std::vector<Mask> people = peopleOf(stillLook.colour.on.empty() ? still : stillLook.colour);
    // Each person's region, the people apart: the rows of all that the still look touched, not
    // only of the pixels it changed by more than kLookLevels. Smoothing evens the forehead up to the
    // hairline, the temples and the jaw by less than that on the still photo, and the workers' masks of a
    // moved picture lift a few of those pixels over it; they are the face's own skin.
    Mask region{still.width, still.height, std::vector<uint8_t>(still.on.size(), 0)};
    for (const Mask& person : peopleOf(stillLook.reach)) {
        const Mask own = regionOf(person);
        for (size_t i = 0; i < own.on.size(); ++i)
            region.on[i] = region.on[i] | own.on[i];
    }
    // With the colour known apart, each person's body band: what the still look changes beyond the
    // colour (grown, so that the colour's own edge stays out), the people apart.
    std::vector<Mask> bodies;
    if (!stillLook.colour.on.empty()) {
        const Mask warp = onlyMask(still, movedMask(stillLook.colour, {}, 4));
        for (const Mask& body : peopleOf(warp))
            if (body.count() > 100)
                bodies.push_back(body);
    }
    Offset last{};
    std::optional<size_t> openJump;
    Offset left{}; // where the face was before the last jump
    std::vector<GivenInput> shown; // the newest inputs, oldest first
    uint64_t given = 0;       // inputs given so far, each drawn frame's own
    uint64_t previous = 0;    // the input the last frame drew
    const auto start = Clock::now();
    double worst = -1;
    size_t mostOutside = 0;
    size_t mostOutsideRegion = 0;
    double mostUncovered = 0;
    double mostElsewhere = 0;
    double mostBodyOff = 0;
    double lastDrawn = -1; // when the last frame was drawn (seconds since the start)
    // The filter shows a frame a little older than its input: the frames of what played before
    // are drawn first, and are not measured.
    for (int i = 0; i < 4; ++i) {
        shown.push_back({moved(photo, motion.at(0)), motion.at(0), 0.0, ++given});
        ObsHost::instance().updatePicture(f.source, shown.back().picture);
        ObsHost::instance().waitForVideoTick();
        f.render();
    }
    while (secondsSince(start) < double(length.count())) {
        if (drawnPerSecond > 0 && lastDrawn >= 0) {
            const double next = lastDrawn + 1.0 / drawnPerSecond;
            while (secondsSince(start) < next) {
                // The picture moves on between drawn frames, as a video plays on a busy machine.
                ObsHost::instance().updatePicture(f.source, moved(photo, motion.at(secondsSince(start))));
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
        }
        // A media source shows the frame of the moment; the filter draws its input afresh from OBS's
        // next video tick on, as with a new frame of a camera.
        FrameFigures fr;
        fr.time = secondsSince(start);
        lastDrawn = fr.time;
        const Offset now = motion.at(fr.time);
        shown.push_back({moved(photo, now), now, fr.time, ++given});
        if (shown.size() > 8)
            shown.erase(shown.begin());
        ObsHost::instance().updatePicture(f.source, shown.back().picture);
        ObsHost::instance().waitForVideoTick();
        const Picture drawn = f.render();
        // While geometry results are drawn the filter shows a frame a little older than its input,
        // so that they line up with it: the frame drawn is the one it matches.
        const GivenInput& from = drawnInput(shown, drawn, previous);
        previous = from.number;
        fr.time = from.time;
        fr.offset = from.offset;
        fr.age = static_cast<int>(&shown.back() - &from);
        const Picture& input = from.picture;
        const Mask look = lookMask(input, drawn);
        const Mask expected = movedMask(still, fr.offset, 0);
        const Mask grown = movedMask(still, fr.offset, 2);
        fr.drawn = look.count();
        fr.coloured = fr.drawn * 5 >= lookSize;
        const Centroid c = centroid(look);
        if (fr.coloured)
        {
            const Source there = placed(still.width, still.height, fr.offset, home.x, home.y);
            fr.offsetPx = std::hypot(c.x - there.x, c.y - there.y);
            fr.placementPx = placementError(look, still, fr.offset);
        }
        if (!stillLook.colour.on.empty())
            fr.colourOffsetPx = colourOffset(look, people, fr.offset);
        if (!bodies.empty()) {
            const Picture expectedDrawn = moved(stillLook.drawn, fr.offset);
            fr.bodyOff = 0;
            for (const Mask& body : bodies)
                fr.bodyOff = std::max(fr.bodyOff, bandDifference(input, drawn, expectedDrawn, movedMask(body, fr.offset, 3)));
        }
        fr.outsidePixels = onlyIn(look, look, grown);
        const Mask placedRegion = movedMask(region, fr.offset, 2);
        fr.outsideRegion = onlyIn(look, look, placedRegion);
        fr.outside = fr.drawn > 0 ? double(fr.outsidePixels) / double(fr.drawn) : 0.0;
        // Of the moved still look's own size: a zoom grows or shrinks it.
        const size_t expectedSize = expected.count();
        fr.uncovered = expectedSize > 0 ? 1.0 - double(overlap(look, expected)) / double(expectedSize) : 0.0;
        for (const Mask& person : people) {
            const Mask own = movedMask(person, fr.offset, 0);
            const size_t size = own.count(); // a zoom grows or shrinks it
            if (size > 0)
                fr.uncoveredWorst = std::max(fr.uncoveredWorst, 1.0 - double(overlap(look, own)) / double(size));
        }
        if (motion.jump && !(fr.offset == last) && !run.frames.empty()) {
            run.jumps.push_back({fr.time, std::nullopt, 0, false});
            openJump = run.jumps.size() - 1;
            left = last;
        }
        if (openJump) {
            JumpFigures& j = run.jumps[*openJump];
            // Colour where the face was before the jump and is no longer.
            const Mask& colour = stillLook.colour.on.empty() ? still : stillLook.colour;
            const Mask before = movedMask(colour, left, 2);
            fr.elsewhere = leftBehindShare(look, colour, before, grown);
            if (fr.elsewhere > 0.05)
                j.colourLeftBehind = true;
            if (!saveDir.empty() && fr.elsewhere > mostElsewhere) {
                // The look where the face was before the jump and no longer is: red over that place dimmed blue.
                mostElsewhere = fr.elsewhere;
                const Mask behind = onlyMask(before, grown);
                Mask flagged = behind;
                for (size_t i = 0; i < flagged.on.size(); ++i)
                    flagged.on[i] = flagged.on[i] && look.on[i] ? 1 : 0;
                save(marked(drawn, behind, flagged, {255, 0, 0}), saveDir + "/" + motion.name + "-most-left-behind.png");
                save(input, saveDir + "/" + motion.name + "-most-left-behind-input.png");
                save(drawn, saveDir + "/" + motion.name + "-most-left-behind-drawn.png");
            }
            if (fr.bodyOff > kBodyOff) {
                ++j.bodyOffFrames;
                j.bodyOffMost = std::max(j.bodyOffMost, fr.bodyOff);
                if (!saveDir.empty() && fr.bodyOff > mostBodyOff) {
                    mostBodyOff = fr.bodyOff;
                    save(moved(stillLook.drawn, fr.offset), saveDir + "/" + motion.name + "-most-body-off-expected.png");
                    save(input, saveDir + "/" + motion.name + "-most-body-off-input.png");
                    save(drawn, saveDir + "/" + motion.name + "-most-body-off-drawn.png");
                }
            }
            const bool eachBack = stillLook.colour.on.empty() || fr.uncoveredWorst < 0.5;
            if (!j.framesUntilBack && fr.coloured && fr.uncovered < 0.5 && eachBack) {
                j.framesUntilBack = 0; // counted below
                j.secondsUntilBack = fr.time - j.time;
            }
        }
        if (!saveDir.empty() && fr.coloured && fr.offsetPx + 100.0 * fr.outside > worst) {
            worst = fr.offsetPx + 100.0 * fr.outside;
            save(input, saveDir + "/" + motion.name + "-worst-input.png");
            save(drawn, saveDir + "/" + motion.name + "-worst-drawn.png");
        }
        // A frame's pictures: the flagged pixels in colour over the region dimmed blue, its input, the drawn frame.
        const auto saveMarked = [&](const char* what, const Mask& within, const Mask& flagged, std::array<uint8_t, 3> colour) {
            const std::string base = saveDir + "/" + motion.name + "-" + what;
            save(marked(drawn, within, flagged, colour), base + ".png");
            save(input, base + "-input.png");
            save(drawn, base + "-drawn.png");
        };
        if (!saveDir.empty() && fr.outsidePixels > mostOutside) {
            mostOutside = fr.outsidePixels; // the pixels changed outside the moved look (grown) red
            saveMarked("most-outside", grown, onlyMask(look, grown), {255, 0, 0});
        }
        if (!saveDir.empty() && fr.outsideRegion > mostOutsideRegion) {
            mostOutsideRegion = fr.outsideRegion; // the look outside the moved region (grown) red
            saveMarked("most-outside-region", placedRegion, onlyMask(look, placedRegion), {255, 0, 0});
        }
        if (!saveDir.empty() && fr.uncovered > mostUncovered) {
            mostUncovered = fr.uncovered; // the part of the moved look left without the look green
            saveMarked("most-uncovered", expected, onlyMask(expected, look), {0, 255, 0});
        }
        last = fr.offset;
        run.frames.push_back(fr);
    }
    // Drawn frames from each jump to the first with the look back on the face.
    for (JumpFigures& j : run.jumps) {
        if (!j.framesUntilBack)
            continue;
        int n = 0;
        for (const FrameFigures& fr : run.frames)
            if (fr.time >= j.time && fr.time < j.time + j.secondsUntilBack)
                ++n;
        j.framesUntilBack = n;
    }
    const double seconds = secondsSince(start);
    run.framesPerSecond = seconds > 0 ? double(run.frames.size()) / seconds : 0.0;
    return run;
}

double quantile(std::vector<double> values, double p) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto i = static_cast<size_t>(std::clamp(p, 0.0, 1.0) * double(values.size() - 1) + 0.5);
    return values[i];
}

std::string describe(const RunFigures& run) {
    std::vector<double> bodyOff;
    for (const FrameFigures& f : run.frames)
        if (f.bodyOff >= 0)
            bodyOff.push_back(100.0 * f.bodyOff);
    std::vector<double> offsets, placements, colourOffsets, outside, uncovered, worstPerson, ages, outsidePixels,
        outsideRegion;
    size_t bare = 0;
    for (const FrameFigures& f : run.frames) {
        ages.push_back(f.age);
        outsidePixels.push_back(double(f.outsidePixels));
        outsideRegion.push_back(double(f.outsideRegion));
        if (!f.coloured) {
            ++bare;
            continue;
        }
        offsets.push_back(f.offsetPx);
        placements.push_back(f.placementPx);
        if (f.colourOffsetPx >= 0)
            colourOffsets.push_back(f.colourOffsetPx);
        outside.push_back(100.0 * f.outside);
        uncovered.push_back(100.0 * f.uncovered);
        worstPerson.push_back(100.0 * f.uncoveredWorst);
    }
    char line[768];
    std::snprintf(line, sizeof line,
                  "%-10s %5.1f fps, %3zu frames (%zu bare): offset %.1f / %.1f / %.1f px (placed %.1f / %.1f / %.1f px "
                  "off), outside %.1f%% / %.1f%%, "
                  "uncovered %.1f%% (one person's worst %.1f%% / %.1f%%), changed outside the moved look %.0f / %.0f px "
                  "(outside its region %.0f / %.0f px), "
                  "drawn %.0f..%.0f inputs late",
                  run.motion.c_str(), run.framesPerSecond, run.frames.size(), bare, quantile(offsets, 0.5),
                  quantile(offsets, 0.95), quantile(offsets, 1.0), quantile(placements, 0.5), quantile(placements, 0.95),
                  quantile(placements, 1.0), quantile(outside, 0.5), quantile(outside, 0.95),
                  quantile(uncovered, 0.5), quantile(worstPerson, 0.5), quantile(worstPerson, 0.95),
                  quantile(outsidePixels, 0.5), quantile(outsidePixels, 0.95), quantile(outsideRegion, 0.5),
                  quantile(outsideRegion, 0.95),
                  quantile(ages, 0.0), quantile(ages, 1.0));
    std::string out = line;
    if (!colourOffsets.empty()) {
        std::snprintf(line, sizeof line, ", one person's colour offset %.1f / %.1f / %.1f px", quantile(colourOffsets, 0.5),
                      quantile(colourOffsets, 0.95), quantile(colourOffsets, 1.0));
        out += line;
    }
    if (!bodyOff.empty()) {
        std::snprintf(line, sizeof line, ", one body's band off the moved still look %.1f%% / %.1f%% / %.1f%%",
                      quantile(bodyOff, 0.5), quantile(bodyOff, 0.95), quantile(bodyOff, 1.0));
        out += line;
    }
    for (const JumpFigures& j : run.jumps) {
        if (j.framesUntilBack)
            std::snprintf(line, sizeof line, "; jump at %.1f s: back after %d frames (%.2f s)%s", j.time,
                          *j.framesUntilBack, j.secondsUntilBack, j.colourLeftBehind ? ", colour left behind" : "");
        else
            std::snprintf(line, sizeof line, "; jump at %.1f s: not back%s", j.time,
                          j.colourLeftBehind ? ", colour left behind" : "");
        out += line;
        if (!bodyOff.empty()) {
            std::snprintf(line, sizeof line, ", %d frames with a body off (most %.0f%%)", j.bodyOffFrames,
                          100.0 * j.bodyOffMost);
            out += line;
        }
    }
    return out;
}

} // namespace orvane::test
