// The look on a moving face: a real photo made into a moving picture (a sway, a fast sway, a zoom,
// a jump and back, the face held still, the transform of every frame known) played through the filter in the headless OBS at the
// pace the machine reaches, and per drawn frame the look compared with the still photo's look moved
// into place. Prints, for each motion, the frame rate reached, the look's centroid offset (median /
// 95th percentile / largest), the share of the look drawn outside the moved still look (grown 2
// pixels), the share of the moved still look left uncovered and, after each jump, the drawn frames
// until the look is back and whether any colour stayed where the face had been (for the group look,
// whose body warp changes the bodies too, its lip colour settled alone on the photo, and each
// person's colour offset). Each motion is then
// played again with the filter switched off: the pixels changed outside the moved look in that run
// are the noise of the measurement itself (a frame matched to a neighbour, rounding), beside which
// the filter's own figure (for smoothing: smoothing outside the moved face's region, the rows of
// all the still look touches however faintly) is read. The held
// motions stand still where the sway and the zoom reach furthest, so the results describe the frame
// drawn: what they find is the measurement's floor for a moved or zoomed picture (a zoomed photo's
// resampled skin gives the smoothing other pixels above the look's threshold than the still look
// moved into place), beside which the moving figures are read.
//
//   xvfb-run -a build/bench/bench_moving_face [--look=lip|smoothing|whole|group] [--photo=NAME]
//       [--height=N] [--seconds=S] [--save=DIR] [--motion=still|sway|fast-sway|zoom|jump|held-sway|held-zoom] [--fps=N]
// (--fps: at most N frames drawn a second, the motion playing on in between, as on a loaded machine)
//
// Needs the models and photos in ../shared beside the project; exits 2 without them.
#include "moving_photo.h"
#include "shared_photos.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace orvane::test;

namespace {

struct Options {
    std::string look = "lip";
    std::string photo = "woman_portrait.jpg";
    uint32_t height = 480; // the portrait in the middle of a 16:9 picture of this height
    int seconds = 12;
    std::string save;
    double fps = 0;     // at most this many frames drawn a second (0: as many as the machine reaches)
    std::string motion; // one motion alone (still, sway, fast-sway, zoom, jump, held-sway, held-zoom); every motion when empty
};

bool option(const char* arg, const char* name, std::string& value) {
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=')
        return false;
    value = arg + n + 1;
    return true;
}

SettingValues lookSettings(const std::string& look) {
    if (look == "smoothing")
        return {{"uniform_enabled", 1}, {"uniform_strength", 100}};
    if (look == "group") // lip colour with body slimming: two people far apart take the multi-person road
        return {{"makeup_lip", 100}, {"body_slim_enabled", 1}, {"body_slim_strength", 100}};
    if (look == "whole")
        return {{"uniform_enabled", 1},       {"uniform_strength", 100},    {"makeup_lip", 100},
                {"makeup_blush", 100},        {"face_shape_thin_l", 100},   {"face_shape_thin_r", 100},
                {"face_shape_bigeye_l", 100}, {"face_shape_bigeye_r", 100}, {"face_shape_mouthsize", -60}};
    return {{"makeup_lip", 100}};
}

// The shared models under the names the filter looks for, in a folder of this run's own: the small
// person-box model of the same family stands in for the larger one the filter names, without which
// the multi-person road has no models and the group look shapes nobody. Empty when that model is
// not beside the project.
std::filesystem::path groupModels(const std::filesystem::path& shared) {
    if (!std::filesystem::exists(shared / "models" / "yolox_nano.onnx"))
        return {};
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("orvane-moving-models-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const auto& entry : std::filesystem::directory_iterator(shared / "models"))
        std::filesystem::create_symlink(entry.path(), dir / entry.path().filename());
    std::filesystem::create_symlink(shared / "models" / "yolox_nano.onnx", dir / "yolox_s.onnx");
    return dir;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string v;
        if (option(argv[i], "--look", v))
            o.look = v;
        else if (option(argv[i], "--photo", v))
            o.photo = v;
        else if (option(argv[i], "--height", v))
            o.height = static_cast<uint32_t>(std::stoul(v));
        else if (option(argv[i], "--seconds", v))
            o.seconds = std::stoi(v);
        else if (option(argv[i], "--save", v))
            o.save = v;
        else if (option(argv[i], "--motion", v))
            o.motion = v;
        else if (option(argv[i], "--fps", v))
            o.fps = std::stod(v);
        else {
            std::fprintf(stderr,
                         "usage: %s [--look=lip|smoothing|whole|group] [--photo=NAME] [--height=N] "
                         "[--seconds=S] [--save=DIR] [--motion=still|sway|fast-sway|zoom|jump|held-sway|held-zoom] [--fps=N]\n",
                         argv[0]);
            return 1;
        }
    }
    ObsHost::instance().setEcho(false);
    const std::optional<std::filesystem::path> shared = loadWithSharedModels("face_mesh.onnx", ORVANE_BENCH_ORT_PATH);
    if (!shared || !std::filesystem::exists(*shared / "photos" / o.photo)) {
        std::fprintf(stderr, "no models or photo beside the project\n");
        return 2;
    }
    const std::filesystem::path models = o.look == "group" ? groupModels(*shared) : std::filesystem::path{};
    if (!models.empty())
        ::setenv("OV_FACE_DIR", models.c_str(), 1);
    else if (o.look == "group")
        std::fprintf(stderr, "no person-box model beside the project: the group look shapes nobody\n");
    const uint32_t width = (o.height * 16 / 9 + 1) & ~1u;
    const Picture photo = onCanvas(toPicture(fitWithin(loadPhoto(*shared / "photos" / o.photo), o.height)), width, o.height);
    std::printf("%s, %u x %u, look %s, %d s per motion (pixels of this picture)\n", o.photo.c_str(), photo.width,
                photo.height, o.look.c_str(), o.seconds);
    const double scale = double(photo.width) / 1280.0;
    // The face held where it is: what the measurement finds for the very picture its still look was taken on.
    const Motion motions[] = {{"still", 0, 4.0, false, false, true},
                              {"sway", 60 * scale, 4.0, false},
                              {"fast-sway", 120 * scale, 1.5, false},
                              {"zoom", 0.15, 5.0, false, true},
                              {"jump", 150 * scale, 2.0, true},
                              // Held still where the sway and the zoom reach furthest: the results
                              // describe the drawn frame, so what these find is the measurement's own
                              // floor for a moved or zoomed picture.
                              {"held-sway", 60 * scale, 4.0, false, false, true},
                              {"held-zoom", 0.15, 5.0, false, true, true}};
    int status = 0;
    // The group look warps the bodies too: the lip colour settled alone on the same photo is what
    // may not stay where a face was before a jump.
    Mask colour;
    if (o.look == "group") {
        FilteredPicture lips(photo, lookSettings("lip"));
        if (const std::optional<StillLook> alone = settleStillLook(lips, photo, std::chrono::seconds(180)))
            colour = alone->look;
        else
            std::fprintf(stderr, "the lip colour did not show alone: colour left behind is judged on the whole look\n");
    }
    {
        FilteredPicture f(photo, lookSettings(o.look));
        std::optional<StillLook> still = settleStillLook(f, photo, std::chrono::seconds(180));
        // The lip colour may hold before the multi-person road shapes the bodies, and the bodies'
        // shaping goes on building up for a while: the group look is settled again, two seconds of
        // frames apart, until it changes more than its colour alone and two settled looks agree.
        for (int i = 0; i < 20 && still && !colour.on.empty(); ++i) {
            for (int k = 0; k < 20; ++k) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                f.render();
            }
            std::optional<StillLook> again = settleStillLook(f, photo, std::chrono::seconds(180));
            if (!again)
                break;
            size_t both = 0;
            for (size_t p = 0; p < again->look.on.size(); ++p)
                both += again->look.on[p] && still->look.on[p] ? 1u : 0u;
            const size_t most = std::max(again->look.count(), still->look.count());
            const bool agree = again->look.count() >= 2 * colour.count() && both >= most * 9 / 10;
            still = std::move(again);
            if (agree)
                break;
        }
        if (still)
            still->colour = colour;
        if (!still) {
            std::fprintf(stderr, "the look did not show on the still photo\n");
            status = 3;
        } else {
            std::printf("still look: %zu pixels", still->look.count());
            if (!still->colour.on.empty())
                std::printf(" (its colour alone %zu)", still->colour.count());
            std::printf("\n");
            for (const Motion& m : motions)
                if (o.motion.empty() || o.motion == m.name)
                    std::printf("%s\n", describe(play(f, photo, *still, m, std::chrono::seconds(o.seconds), o.save, o.fps)).c_str());
            const auto lines = ObsHost::instance().logLines();
            const auto entered = std::count_if(lines.begin(), lines.end(), [](const LogLine& l) {
                return l.text.find("[orvane body_multi] enter multi") != std::string::npos;
            });
            std::printf("multi-person road entered %ld times\n", static_cast<long>(entered));
            // The same motions with the filter off: what the measurement finds where nothing is drawn.
            obs_source_set_enabled(f.filter, false);
            for (const Motion& m : motions)
                if (o.motion.empty() || o.motion == m.name)
                    std::printf("filter off: %s\n", describe(play(f, photo, *still, m, std::chrono::seconds(o.seconds), {}, o.fps)).c_str());
        }
    }
    forgetSharedModels();
    if (!models.empty())
        std::filesystem::remove_all(models);
    ObsHost::instance().shutdown();
    return status;
}
