// For trying two people on one camera in OBS (scripts/try-obs.sh --pair): sets photos side by side
// on one canvas, as the group recognition test does, writes it as a PNG and prints each face's
// regions on it (left to right) for the script's client to measure the filter's looks in.
//
// Usage: orvane-try-canvas --models=FOLDER --runtime=LIBRARY --out=PICTURE.png [--height=H] PHOTO...
// Each photo is fitted into a (8 H / 9) x H half (default H 450: two photos make a 16:9 canvas).
// Prints one line per face: "face <k> face=x0,y0,x1,y1 lips=... body=..." (pixels, end
// exclusive); exits 1 when the canvas holds fewer faces than photos.
#include "face_test_support.h"
#include "group_canvas.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kDefaultHeight = 450;

bool option(const std::string& arg, const char* name, std::string& value) {
    const std::string prefix = std::string("--") + name + "=";
    if (arg.rfind(prefix, 0) != 0)
        return false;
    value = arg.substr(prefix.size());
    return true;
}

void print(const char* name, const orvane::test::CanvasRegion& r) {
    std::printf(" %s=%d,%d,%d,%d", name, r.x0, r.y0, r.x1, r.y1);
}

int run(int argc, char** argv) {
    std::string models, runtime, out, heightText;
    std::vector<fs::path> photos;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (option(arg, "models", models) || option(arg, "runtime", runtime) || option(arg, "out", out) ||
            option(arg, "height", heightText))
            continue;
        if (arg.rfind("--", 0) == 0)
            throw std::runtime_error("unknown option " + arg);
        photos.emplace_back(arg);
    }
    if (models.empty() || runtime.empty() || out.empty() || photos.empty())
        throw std::runtime_error("usage: orvane-try-canvas --models=FOLDER --runtime=LIBRARY --out=PICTURE.png "
                                 "[--height=H] PHOTO...");
    std::uint32_t height = kDefaultHeight;
    if (!heightText.empty()) {
        std::size_t used = 0;
        unsigned long value = 0;
        try {
            value = std::stoul(heightText, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 0 || used != heightText.size() || value < 90 || value > 4320)
            throw std::runtime_error("--height wants a whole number of pixels from 90 to 4320: " + heightText);
        height = static_cast<std::uint32_t>(value);
    }
    const orvane::FaceInput canvas = orvane::test::sideBySide(photos, height * 8 / 9, height);
    orvane::test::savePng(canvas, out);
    const std::vector<orvane::test::CanvasFace> faces = orvane::test::canvasFaces(canvas, models, runtime);
    std::printf("canvas %ux%u\n", canvas.width, canvas.height);
    for (std::size_t k = 0; k < faces.size(); ++k) {
        std::printf("face %zu", k);
        print("face", faces[k].face);
        print("lips", faces[k].lips);
        print("body", faces[k].body);
        std::printf("\n");
    }
    if (faces.size() < photos.size()) {
        std::fprintf(stderr, "orvane-try-canvas: %zu faces found on a canvas of %zu photos\n", faces.size(),
                     photos.size());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane-try-canvas: %s\n", e.what());
        return 2;
    }
}
