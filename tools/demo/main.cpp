// The main job: loads the built orvane-prismo module into a headless OBS (real libobs, OpenGL
// renderer), draws a picture through the filter with a few settings and writes the picture before
// and after as PNG files, with the render outcome the filter recorded for each.
//
// Usage: orvane-demo [output folder] [photo folder]. The photo folder's astronaut.png is used when
// it exists; otherwise a synthetic picture. When the real face models lie beside the photo folder
// (its sibling "models"), the filter's face worker runs on them and every photo of the folder is
// also drawn with skin smoothing, before and after.
#include "face_test_support.h"
#include "obs_host.h"
#include "png_file.h"

#include "core/filter/filter.h"
#include "core/filter/filter_settings.h"
#include "core/filter/filter_source.h"
#include "core/session/session.h"
#include "gates/host_check.h"
#include "studio/settings/schema.h"
#include "studio/settings/studio_extra.h"

#include <obs-module.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using orvane::test::ObsHost;
using orvane::test::Picture;
namespace fs = std::filesystem;

struct SettingsSet {
    const char* name;
    const char* description;
    std::map<std::string, double> values;
    std::string extra; // the extra grade block's JSON text, or empty
};

std::string warmExtra() {
    orvane::StudioExtra extra = orvane::studioDefaults();
    extra.temperature = 0.35;
    extra.contrast = 0.15;
    extra.saturation = 0.1;
    extra.curves[0] = {{0, 0.04}, {0.5, 0.56}, {1, 1}};
    return orvane::serializeStudioExtra(extra);
}

// Skin smoothing: the evenness slider, which works on the faces only.
const std::map<std::string, double> kSmoothing = {{"uniform_enabled", 1}, {"uniform_strength", 80}};

std::vector<SettingsSet> settingsSets() {
    return {
        {"hue-bands",
         "blue band turned to teal, red and orange richer, yellow lighter",
         {{"blue_hue", -40},
          {"blue_saturation", 30},
          {"red_saturation", 35},
          {"orange_saturation", 25},
          {"yellow_lightness", 20}},
         {}},
        {"warm-grade", "extra grade block: warmer, more contrast, a lifted tone curve", {}, warmExtra()},
        {"skin-smoothing", "skin smoothing (evenness) at 80 on the faces the face worker finds", kSmoothing, {}},
        {"master-off",
         "the hue-band change with the filter switched off",
         {{"enabled", 0}, {"blue_hue", -40}, {"blue_saturation", 30}},
         {}},
    };
}

// A synthetic picture: a colour sweep with a skin-coloured oval in the middle.
Picture syntheticPicture(uint32_t width, uint32_t height) {
    Picture p = Picture::filled(width, height, 0, 0, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* px = p.at(x, y);
            const double hue = 6.0 * x / width;
            const double light = 0.3 + 0.6 * y / height;
            const auto channel = [&](double offset) {
                const double c = std::clamp(std::fabs(std::fmod(hue + offset, 6.0) - 3.0) - 1.0, 0.0, 1.0);
                return static_cast<uint8_t>(std::lround(255.0 * light * (0.35 + 0.65 * c)));
            };
            px[0] = channel(0.0);
            px[1] = channel(4.0);
            px[2] = channel(2.0);
            const double dx = (x - width / 2.0) / (width * 0.18);
            const double dy = (y - height / 2.0) / (height * 0.3);
            if (dx * dx + dy * dy < 1.0) {
                px[0] = 224;
                px[1] = 172;
                px[2] = 140;
            }
        }
    return p;
}

const char* stateName(int32_t state) {
    static const char* const names[] = {"not_observed",       "passthrough",  "graded_submitted",
                                        "input_begin_failed", "lut_fallback", "exception_fallback",
                                        "blocked_passthrough"};
    return state >= 0 && state <= 6 ? names[state] : "unknown";
}

const char* outcomeName(uint8_t outcome) {
    static const char* const names[] = {"pending", "drawn with the main effect", "passed through", "blocked"};
    return outcome <= 3 ? names[outcome] : "unknown";
}

obs_data_t* filterSettings(const SettingsSet& set) {
    obs_data_t* data = obs_data_create();
    for (const auto& [key, value] : set.values)
        orvane::writeSetting(data, orvane::spec(key), value);
    if (!set.extra.empty())
        obs_data_set_string(data, orvane::kExtraKey, set.extra.c_str());
    return data;
}

struct Change {
    size_t pixels = 0;
    int largest = 0;
};

Change changeBetween(const Picture& a, const Picture& b) {
    Change change;
    for (size_t i = 0; i + 3 < a.rgba.size() && i + 3 < b.rgba.size(); i += 4) {
        int d = 0;
        for (size_t c = 0; c < 4; ++c)
            d = std::max(d, std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])));
        change.pixels += d > 0 ? 1u : 0u;
        change.largest = std::max(change.largest, d);
    }
    return change;
}

// A drawn picture and how strongly the face result drove it (0 when no face was drawn).
struct FaceDraw {
    Picture picture;
    double weight = 0;
};

// Draws frames a video tick apart, when the settings want face beauty, until one is drawn with a
// face at full strength or the time is up (no face, or no face worker). The frame drawn with the
// face at the greatest strength (on a busy machine a later frame may come after the face result went
// stale), else the last picture drawn.
FaceDraw renderUntilFaces(ObsHost& host, obs_source_t* source, const orvane::Filter& filter, uint32_t width,
                          uint32_t height) {
    FaceDraw last{host.render(source, width, height), 0};
    if (!filter.faceWorker || !filter.session->render.beautyEnabled.load())
        return last; // these settings do not look for faces
    const orvane::FaceDiagnostics& face = filter.session->face;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    FaceDraw best;
    bool drawnWithFace = false;
    uint64_t applied = face.appliedFrames.load();
    while (!(best.weight >= 1.0) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        last.picture = host.render(source, width, height);
        const uint64_t now = face.appliedFrames.load();
        if (now == applied)
            continue; // drawn without the face
        applied = now;
        const double weight = face.drawnWeight.load();
        if (!drawnWithFace || weight > best.weight)
            best = {last.picture, weight};
        drawnWithFace = true;
    }
    return drawnWithFace ? best : FaceDraw{last.picture, 0};
}

// The software renderer of a machine without a GPU needs most of a second for a large close-up
// face through the effect, longer than a face result stays fresh: photos are drawn at most this
// many pixels on their long side, so frames come at a live pace.
constexpr uint32_t kPhotoLongSide = 800;

Picture photoPicture(const fs::path& file) {
    const orvane::FaceInput photo = orvane::test::fitWithin(orvane::test::loadPhoto(file), kPhotoLongSide);
    Picture p;
    p.width = photo.width;
    p.height = photo.height;
    p.rgba = photo.pixels;
    return p;
}

// Every photo of the folder with skin smoothing; false when one showed no change on its faces.
bool smoothPhotos(ObsHost& host, const fs::path& output, const fs::path& photos) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(photos)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".png" || ext == ".jpg" || ext == ".jpeg")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    bool ok = true;
    for (const fs::path& file : files) {
        const Picture picture = photoPicture(file);
        const std::string stem = file.stem().string();
        orvane::demo::writePng((output / ("before-" + stem + ".png")).string(), picture);
        obs_source_t* source = host.createPictureSource(picture);
        obs_data_t* settings = filterSettings({"skin-smoothing", "", kSmoothing, {}});
        obs_source_t* filter = host.attachFilter(source, orvane::kFilterId, settings);
        obs_data_release(settings);
        if (!filter) {
            obs_source_release(source);
            return false;
        }
        const auto* object = static_cast<const orvane::Filter*>(obs_obj_get_data(filter));
        const FaceDraw draw = renderUntilFaces(host, source, *object, picture.width, picture.height);
        const Picture& after = draw.picture;
        const fs::path out = output / ("after-" + stem + "-skin-smoothing.png");
        orvane::demo::writePng(out.string(), after);
        const auto result = object->faceWorker ? object->faceWorker->latest() : nullptr;
        const size_t faces = result ? result->tracks.size() : 0;
        const Change change = changeBetween(picture, after);
        std::printf("demo: %-22s %ux%u: %zu face(s) found, drawn on %llu frame(s), kept one at strength %.2f; %zu "
                    "of %zu pixels changed (largest %d)\n",
                    file.filename().string().c_str(), picture.width, picture.height, faces,
                    static_cast<unsigned long long>(object->session->face.appliedFrames.load()), draw.weight,
                    change.pixels, after.rgba.size() / 4, change.largest);
        std::printf("      wrote %s\n", out.string().c_str());
        if (faces > 0 && (change.pixels == 0 || draw.weight < 1.0))
            ok = false;
        obs_source_filter_remove(source, filter);
        obs_source_release(filter);
        obs_source_release(source);
    }
    return ok;
}

int run(const fs::path& output, const fs::path& photos) {
    // The real face models beside the photo folder run the filter's face worker.
    const fs::path models = photos.empty() ? fs::path() : photos.parent_path() / "models";
    const bool faceModels = !models.empty() && fs::exists(models / "face_detector.onnx");
    if (faceModels)
        ::setenv("OV_FACE_DIR", models.c_str(), 1);
    // The module checks the program it runs in: this headless host stands in for Debian's OBS.
    ::setenv(orvane_host::kTestHostProgramVariable, "/usr/bin/obs", 0);
    ObsHost& host = ObsHost::instance();
    host.setEcho(false);
    obs_module_t* module = host.loadProjectModule();
    if (!module) {
        std::fprintf(stderr, "demo: OBS could not load the module\n");
        return 1;
    }
    std::printf("demo: OBS %s loaded %s: %s\n", obs_get_version_string(), obs_get_module_file_name(module),
                obs_get_module_description(module));

    const fs::path photo = photos / "astronaut.png";
    Picture picture;
    if (!photos.empty() && fs::exists(photo)) {
        picture = orvane::demo::readPng(photo.string());
        std::printf("demo: picture %s (%ux%u)\n", photo.string().c_str(), picture.width, picture.height);
    } else {
        picture = syntheticPicture(640, 360);
        std::printf("demo: picture synthetic (%ux%u): no astronaut.png in the photo folder\n", picture.width,
                    picture.height);
    }
    fs::create_directories(output);
    orvane::demo::writePng((output / "before.png").string(), picture);
    std::printf("demo: wrote %s\n", (output / "before.png").string().c_str());

    int failures = 0;
    for (const SettingsSet& set : settingsSets()) {
        obs_source_t* source = host.createPictureSource(picture);
        obs_data_t* settings = filterSettings(set);
        obs_source_t* filter = host.attachFilter(source, orvane::kFilterId, settings);
        obs_data_release(settings);
        if (!filter) {
            std::fprintf(stderr, "demo: the filter could not be created\n");
            obs_source_release(source);
            return 1;
        }
        const auto* object = static_cast<const orvane::Filter*>(obs_obj_get_data(filter));
        const FaceDraw draw = renderUntilFaces(host, source, *object, picture.width, picture.height);
        const Picture& after = draw.picture;
        const fs::path file = output / ("after-" + std::string(set.name) + ".png");
        orvane::demo::writePng(file.string(), after);

        // The filter object of the loaded module: read what its render road recorded.
        const int32_t state = object->session->render.state.load();
        const orvane::RenderStatus status = object->session->renderStatus();
        const Change change = changeBetween(picture, after);
        std::printf("demo: %-15s %s\n", set.name, set.description);
        std::printf("      render state %d %s; status: publication %llu %s; %zu of %zu pixels changed (largest %d)\n",
                    state, stateName(state), static_cast<unsigned long long>(status.publication),
                    outcomeName(status.outcome), change.pixels, after.rgba.size() / 4, change.largest);
        if (object->faceWorker && object->session->render.beautyEnabled.load())
            std::printf("      face drawn at strength %.2f\n", draw.weight);
        std::printf("      wrote %s\n", file.string().c_str());
        if (state == 0 || state >= 3)
            ++failures;

        obs_source_filter_remove(source, filter);
        obs_source_release(filter);
        obs_source_release(source);
    }
    if (faceModels) {
        std::printf("demo: face models %s: every photo with skin smoothing\n", models.string().c_str());
        if (!smoothPhotos(host, output, photos))
            ++failures;
    } else {
        std::printf("demo: no face models beside the photo folder: faces are not analysed\n");
    }
    host.runUiTasks();
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path output = argc > 1 ? fs::path(argv[1]) : fs::path("out/demo");
    const fs::path photos = argc > 2 ? fs::path(argv[2]) : fs::path();
    int code = 1;
    try {
        code = run(output, photos);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo: %s\n", e.what());
    }
    if (auto* host = ObsHost::existing())
        host->shutdown();
    return code;
}
