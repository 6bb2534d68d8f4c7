// One learning variant of the labelled ruler measured in a few minutes: learnt on the development
// people of the labelled face set, then (1) the development view's accuracy, (2) "theta" calibrated
// on the held-out development-test people (1 in 100 impostor pairs) with the same-person pairs it
// accepts, and (3) the similarities of the photos beside the project under that theta, as a sanity
// gate of the domain change to sharp high-resolution photos (never used to set a threshold).
// Prints one line per variant a reader can put in a table.

#include "face_cache.h"
#include "face_finding.h"
#include "labelled_options.h"
#include "labelled_ruler.h"
#include "tool_options.h"

#include "profiles/recognition/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace orvane::ruler;
namespace fs = std::filesystem;

constexpr const char* kHelp = R"(usage: bench_recognition_ruler_trial [options]

Learns one variant of the labelled ruler on the development people and prints: development-view
accuracy, theta at 1 in 100 held-out impostor pairs with the same-person pairs accepted there, and
the full-face similarities of the shared photos (obama~obama2 genuine; highest impostor of all, and
of the two enrolled men).

Options:
  --label TEXT        name of the variant in the output line
  --components N, --outputs K, --weighting W, --spread-floor F, --within-floor F, --crop-variants N,
  --no-mirror, --full BLOCKS, --upper BLOCKS   learning settings (as orvane-make-ruler; default those
                      of tools/ruler/make-labelled-ruler.sh)
  --dump DIR          write the shared photos' crops and a few of the set's with their camera
                      variants (PPM) to DIR, and stop
Set ORVANE_TRIAL_DIAGNOSE to also print how far the shared photos' projections share one offset
from the set's, and how each kind of camera variant moves the set's faces against that offset.
)";

// The set, photos and models are all found below shared, which parse fills in. An empty ruler path
// means a variant is learnt, and an empty dump path means a measuring run.
struct Options {
    fs::path shared, cache = ORVANE_BENCH_BUILD_DIR "/ruler/lfw-faces.cache";
    LabelledRulerSettings settings = scriptLabelledSettings();
    std::string label = "variant";
    fs::path ruler; // when set, this folder is measured on the shared photos instead of learning one
    fs::path dump; // when set, the shared photos' crops are written there as PPM pictures
};

// Writes a binary PPM: a short text header, then three bytes per pixel row by row without padding,
// which is why the crop can be written in one piece. A file that cannot be opened is passed over
// silently, as the pictures are just for looking at.
void writeCrop(const fs::path& file, const uint8_t* crop) {
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", rr::kCropSide, rr::kCropSide);
        std::fwrite(crop, 1, size_t{rr::kCropBytes}, f);
        std::fclose(f);
    }
}

// The trial's own options are tested first and the rest goes to readLabelledOption, so an argument
// is unknown only when that refuses it too.
Options parse(int argc, char** argv) {
    Options o;
    o.shared = ORVANE_BENCH_SOURCE_DIR "/../shared";
    if (const char* env = std::getenv("ORVANE_SHARED_DIR"); env && *env)
        o.shared = env;
    ArgumentReader args(argc, argv);
    while (args.more()) {
        const std::string arg = args.next();
        if (arg == "--label")
            o.label = args.value(arg);
        else if (arg == "--ruler")
            o.ruler = args.value(arg);
        else if (arg == "--dump")
            o.dump = args.value(arg);
        else if (!readLabelledOption(args, arg, o.settings))
            throw UsageError("unknown argument " + arg);
    }
    // Comes after the last argument, so the settings are completed from what the whole command
    // line gave.
    finishLabelledOptions(o.settings);
    return o;
}

// Chooses the threshold on the tuning pairs and returns the share of right answers on the test
// pairs, so the tested pairs have no say in the threshold. Each midpoint is checked against all
// tuning pairs, which is quadratic in their number but keeps the counting direct. The score lists
// must run parallel to their pair lists.
double bestAccuracy(const std::vector<PhotoPair>& tuning, const std::vector<PairScore>& tuned,
                    const std::vector<PhotoPair>& test, const std::vector<PairScore>& scored, bool upper) {
    // A pair that was not scored becomes -2.0, so a missing face reads as a refusal. Absent photos
    // get the same value and are therefore excluded by state wherever answers are counted.
    const auto value = [upper](const PairScore& s) {
        return s.state == PairState::scored ? (upper ? s.upper : s.full) : -2.0;
    };
    std::vector<double> candidates;
    for (const PairScore& s : tuned)
        candidates.push_back(value(s));
    std::sort(candidates.begin(), candidates.end());
    double bestT = 0.0;
    size_t best = 0;
    // Tries the midpoints between neighbours: sorted values 0.1, 0.3 and 0.6 give the thresholds
    // 0.2 and 0.45. The i + 1 bound also covers an empty list, where size() - 1 would wrap around;
    // the threshold then stays 0.0.
    for (size_t i = 0; i + 1 < candidates.size(); ++i) {
        const double t = (candidates[i] + candidates[i + 1]) / 2.0;
        size_t right = 0;
        for (size_t k = 0; k < tuning.size(); ++k)
            right += tuned[k].state != PairState::photoAbsent && (value(tuned[k]) >= t) == tuning[k].same;
        // Among equally good midpoints the first, and so the lowest, is kept.
        if (right > best) {
            best = right;
            bestT = t;
        }
    }
    size_t right = 0, counted = 0;
    for (size_t k = 0; k < test.size(); ++k)
        if (scored[k].state != PairState::photoAbsent) {
            // Faceless pairs are counted here and absent ones are not, the same rule the
            // development view of the other bench follows.
            ++counted;
            right += (value(scored[k]) >= bestT) == test[k].same;
        }
    return counted ? double(right) / double(counted) : 0.0;
}

// The picture shrunk to at most `longSide` pixels on its long side by area averaging, as the live
// tests show a photo.
RgbaPicture shrunk(const RgbaPicture& picture, uint32_t longSide) {
    const uint32_t L = std::max(picture.width, picture.height);
    // A picture that is already small enough comes back unchanged; it is never enlarged.
    if (L <= longSide)
        return picture;
    RgbaPicture out;
    // Both sides use the same scale and are rounded to whole pixels: 1280 x 960 with a long side
    // of 640 becomes 640 x 480.
    out.width = uint32_t(std::lround(picture.width * double(longSide) / L));
    out.height = uint32_t(std::lround(picture.height * double(longSide) / L));
    // Filling with 255 makes the result opaque, since the loop below writes just the three colour
    // channels.
    out.rgba.assign(size_t(out.width) * out.height * 4, 255);
    // Taken from the rounded sizes, not from the ideal scale, so the last output column and row
    // end at the source's edge.
    const double fx = double(picture.width) / out.width, fy = double(picture.height) / out.height;
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x) {
            // The source columns covered by this output pixel, at least one wide. With fx = 2.5,
            // pixel 0 covers columns 0 and 1, and pixel 1 covers columns 2 to 4, so neighbours
            // neither overlap nor leave a gap.
            const auto x0 = uint32_t(x * fx), x1 = std::max(x0 + 1, uint32_t((x + 1) * fx));
            const auto y0 = uint32_t(y * fy), y1 = std::max(y0 + 1, uint32_t((y + 1) * fy));
            for (size_t c = 0; c < 3; ++c) {
                double sum = 0.0;
                for (uint32_t v = y0; v < y1 && v < picture.height; ++v)
                    for (uint32_t u = x0; u < x1 && u < picture.width; ++u)
                        sum += picture.rgba[(size_t(v) * picture.width + u) * 4 + c];
                out.rgba[(size_t(y) * out.width + x) * 4 + c] = uint8_t(std::lround(sum / double((y1 - y0) * (x1 - x0))));
            }
        }
    return out;
}

// One face found in the shared photos. The label ties together pictures of the same enrolled man;
// an empty label marks a face that counts as an impostor against all others. The features are kept
// unprojected, so both rulers can use them.
struct SharedFace {
    std::string name, label;
    rr::Feat feat;
};

// Takes one of three paths: write pictures and stop, measure an existing ruler folder, or learn a
// variant and measure it on the development view first. The last two end with the same comparison
// of the shared photos, once for each ruler.
int run(const Options& o) {
    const auto start = std::chrono::steady_clock::now();
    const LabelledSet set{o.shared / "faces" / "lfw"};
    // Nothing here calls fill, so faces of the set are found only if the cache already holds them.
    FaceCache cache(o.cache);
    std::vector<std::string> learnPeople, heldPeople;
    for (const auto& f : readPeopleFolds(set.root / "peopleDevTrain.txt"))
        learnPeople.insert(learnPeople.end(), f.begin(), f.end());
    // These people serve for calibration and diagnosis and are never passed to the learning.
    for (const auto& f : readPeopleFolds(set.root / "peopleDevTest.txt"))
        heldPeople.insert(heldPeople.end(), f.begin(), f.end());
    // Dumping returns before an engine is loaded, so it costs no learning time.
    if (!o.dump.empty()) {
        fs::create_directories(o.dump);
        orvane::StillFaceDetector detector(o.shared / "models", ORVANE_BENCH_ORT_PATH);
        for (const char* file : {"obama.jpg", "obama2.jpg", "biden_portrait.jpg", "astronaut.png", "model_face.jpg",
                                 "woman_portrait.jpg", "laos.jpg"}) {
            const std::vector<FoundFace> found = scoredFaces(detector, readPicture(o.shared / "photos" / file));
            for (size_t i = 0; i < found.size(); ++i)
                writeCrop(o.dump / (std::string(file) + std::to_string(i) + ".ppm"), found[i].sample.crop.data());
        }
        const std::vector<PhotoRef> some = set.photosOf(learnPeople);
        // The step spreads about eight samples over the whole list: 800 photos give indices 0,
        // 100, 200 and so on up to 700. Photos without a cached face are left out.
        for (size_t i = 0; i < some.size(); i += some.size() / 8)
            if (const CachedFace* face = cache.find(some[i])) {
                writeCrop(o.dump / ("lfw" + std::to_string(i) + ".ppm"), face->sample.crop.data());
                int32_t k = 0;
                // The variants are numbered after their source, so lfw0v0.ppm and lfw0v1.ppm can
                // be compared with lfw0.ppm.
                for (const CropVariant& v : cropVariantList(4, uint32_t(i)))
                    writeCrop(o.dump / ("lfw" + std::to_string(i) + "v" + std::to_string(k++) + ".ppm"),
                              applyCropVariant(face->sample.crop, v).data());
            }
        return 0;
    }
    rr::Engine engine;
    // Declared outside the branch because the result line prints how the full-face ruler was
    // learnt.
    RulerFolderContent content;
    if (!o.ruler.empty()) {
        if (!engine.load(o.ruler.string()))
            throw std::runtime_error(o.ruler.string() + ": " + engine.load_error());
    } else {
        content = learnLabelledFolder(cache, set.photosOf(learnPeople), o.settings);
        loadEngine(engine, content, o.cache.parent_path() / "scratch");
    }
    double devFull = 0.0, devUpper = 0.0;
    Thresholds full, upper;
    // Start from the engine's own thresholds, which is what a folder given with --ruler is
    // measured at. A learnt variant replaces them below with calibrated ones.
    full.theta = engine.theta;
    upper.theta = engine.theta_up;
    // Skipped for a given folder, which is judged with the thresholds it brings along; devFull and
    // devUpper then stay unused.
    if (o.ruler.empty()) {

    const auto devTrain = readPairFolds(set.root / "pairsDevTrain.txt").front();
    const auto devTest = readPairFolds(set.root / "pairsDevTest.txt").front();
    const auto tuned = scorePairs(engine, set, cache, devTrain);
    const auto scored = scorePairs(engine, set, cache, devTest);
    devFull = bestAccuracy(devTrain, tuned, devTest, scored, false);
    devUpper = bestAccuracy(devTrain, tuned, devTest, scored, true);

    const HeldOutPair held = heldOutScores(engine, cache, set.photosOf(heldPeople));
    // The 0.01 is the 1 in 100 impostor pairs of the help text. Calibrating on people left out of
    // the learning matters, because a ruler separates the people it has learnt better than
    // strangers.
    full = calibrate(held.full, 0.01, 0.001);
    upper = calibrate(held.upper, 0.01, 0.001);
    }

    orvane::StillFaceDetector detector(o.shared / "models", ORVANE_BENCH_ORT_PATH);
    const fs::path photos = o.shared / "photos";
    // The order is relied on below: obama.jpg must come first, since faces.front() is taken as the
    // enrolled man. Pictures with an empty label show people who match nobody.
    const std::vector<std::pair<std::string, std::string>> pictures{
        {"A", "obama.jpg"},       {"A", "obama2.jpg"},     {"B", "biden_portrait.jpg"},  {"", "astronaut.png"},
        {"", "model_face.jpg"},   {"", "woman_portrait.jpg"}, {"", "laos.jpg"}};
    std::vector<SharedFace> faces;
    for (const auto& [label, file] : pictures) {
        const std::vector<FoundFace> found = scoredFaces(detector, readPicture(photos / file));
        for (size_t i = 0; i < found.size(); ++i) {
            // Faces are numbered from 1 when a picture holds several, so a picture with two faces
            // gives name#1 and name#2 in the report.
            std::string name = file; // appended: operator+ here trips GCC 12's -Wrestrict at -O3
            if (found.size() > 1)
                name.append("#").append(std::to_string(i + 1));
            // The label goes to the first face found. Others in the same picture are bystanders
            // and count as impostors, even beside an enrolled man.
            faces.push_back({name, i == 0 ? label : "",
                             engine.model().feats(found[i].sample.crop.data(), found[i].sample.mesh.data())});
        }
    }
    // obama2.jpg as the live tests show it (long side 640): the enrolled man's face at video size.
    std::vector<rr::Feat> liveSize;
    for (const FoundFace& f : scoredFaces(detector, shrunk(readPicture(photos / "obama2.jpg"), 640)))
        liveSize.push_back(engine.model().feats(f.sample.crop.data(), f.sample.mesh.data()));
    // Compares each pair of shared faces under one ruler and prints the result against its
    // threshold. It captures the faces by reference and takes the ruler as an argument, so the
    // full-face and upper-face passes share the same features.
    const auto shared = [&](const rr::Ruler& ruler, const Thresholds& held, const char* name) {
        const double theta = held.theta;
        // The value -1 stands for no such pair; with a theta above that it is printed as refused.
        double genuine = -1.0, worst = -1.0, worstMen = -1.0;
        std::string worstPair, worstMenPair;
        size_t above = 0;
        for (size_t a = 0; a < faces.size(); ++a)
            for (size_t b = a + 1; b < faces.size(); ++b) {
                const std::vector<double> x = ruler.project(faces[a].feat), y = ruler.project(faces[b].feat);
                // The dot product of the two projections serves as the similarity.
                double sim = 0.0;
                for (size_t k = 0; k < x.size(); ++k)
                    sim += x[k] * y[k];
                // Just the two pictures labelled A can match here, so genuine is set at most once.
                // The continue keeps that pair out of the impostor figures.
                if (!faces[a].label.empty() && faces[a].label == faces[b].label) {
                    genuine = sim;
                    continue;
                }
                above += sim >= theta;
                const std::string pair = faces[a].name + "~" + faces[b].name;
                if (sim > worst) {
                    worst = sim;
                    worstPair = pair;
                }
                // Covers pairs with at least one enrolled man, including one man against the
                // other, since those are the confusions that would let a stranger pass as somebody
                // enrolled.
                if ((!faces[a].label.empty() || !faces[b].label.empty()) && sim > worstMen) {
                    worstMen = sim;
                    worstMenPair = pair;
                }
            }
        // Compares the full-size face of obama.jpg with the first face in the shrunk obama2.jpg.
        // It stays at -1 when shrinking leaves no face to find.
        double live = -1.0;
        if (!liveSize.empty()) {
            const std::vector<double> x = ruler.project(faces.front().feat), y = ruler.project(liveSize.front());
            live = 0.0;
            for (size_t k = 0; k < x.size(); ++k)
                live += x[k] * y[k];
        }
        std::printf("%s %s: obama~obama2 at long side 640 %.3f%s\n", o.label.c_str(), name, live,
                    live >= theta ? " (accepted)" : " (refused)");
        std::printf("%s %s: theta %.3f TA %.1f%% FA %.2f%% | obama~obama2 %.3f%s | highest impostor %.3f (%s) | "
                    "highest of the men %.3f (%s) | %zu impostors at or above theta\n",
                    o.label.c_str(), name, theta, 100 * held.genuineAccepted,
                    100 * held.impostorAccepted, genuine,
                    genuine >= theta ? " (accepted)" : " (refused)", worst, worstPair.c_str(), worstMen,
                    worstMenPair.c_str(), above);
    };
    if (o.ruler.empty())
        std::printf("%s: dev view r %.1f%% ru %.1f%% | %s; %.0f s\n", o.label.c_str(), 100 * devFull, 100 * devUpper,
                    content.full.how.c_str(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    else
        std::printf("%s: %s measured as it is (its own thresholds; no development view)\n", o.label.c_str(),
                    o.ruler.string().c_str());
    // The variable's presence is enough; its value is not read.
    if (std::getenv("ORVANE_TRIAL_DIAGNOSE")) {
        const rr::Ruler& ruler = engine.full_ruler();
        // Length of a projection, and so of each mean and shift vector below.
        const size_t K = size_t(ruler.K);
        const auto addTo = [](std::vector<double>& sum, const std::vector<double>& v, double w) {
            for (size_t k = 0; k < sum.size(); ++k)
                sum[k] += w * v[k];
        };
        const auto cosine = [](const std::vector<double>& a, const std::vector<double>& b) {
            double ab = 0, aa = 0, bb = 0;
            for (size_t k = 0; k < a.size(); ++k) {
                ab += a[k] * b[k];
                aa += a[k] * a[k];
                bb += b[k] * b[k];
            }
            // The tiny addend keeps a zero vector from giving 0 / 0; the result is then 0.
            return ab / std::sqrt(aa * bb + 1e-30);
        };
        std::vector<double> sharedMean(K, 0.0), lfwMean(K, 0.0);
        for (const SharedFace& f : faces)
            addTo(sharedMean, ruler.project(f.feat), 1.0 / double(faces.size()));
        const std::vector<PhotoRef> heldPhotos = set.photosOf(heldPeople);
        std::vector<const CachedFace*> lfw;
        for (const PhotoRef& p : heldPhotos)
            if (const CachedFace* face = cache.find(p))
                lfw.push_back(face);
        for (const CachedFace* face : lfw)
            addTo(lfwMean, ruler.project(engine.model().feats(face->sample.crop.data(), face->sample.mesh.data())),
                  1.0 / double(lfw.size()));
        // The offset points from the mean of the held-out faces to the mean of the shared ones, so
        // it shows the direction in which the change of photo source moves faces.
        std::vector<double> offset = sharedMean;
        addTo(offset, lfwMean, -1.0);
        double n2 = 0, l2 = 0;
        for (size_t k = 0; k < K; ++k) {
            n2 += sharedMean[k] * sharedMean[k];
            l2 += lfwMean[k] * lfwMean[k];
        }
        // The 0.35 is 1 / sqrt(8), the length of the mean of 8 unit vectors at right angles. A
        // clearly longer mean says the faces share a common direction.
        std::printf("diagnose: |mean of shared faces| %.3f (8 unrelated unit vectors: about 0.35), |mean of %zu "
                    "held-out faces| %.3f\n", std::sqrt(n2), lfw.size(), std::sqrt(l2));
        for (const SharedFace& f : faces)
            std::printf("diagnose: %s cos to shared offset %.3f\n", f.name.c_str(),
                        cosine(ruler.project(f.feat), offset));
        // The names are matched by position to the values of t tested below, so a new kind needs
        // an entry here, a test there and a higher loop bound.
        const char* names[] = {"blur", "sharpen", "noise", "coding", "light", "saturation", "shift"};
        for (int t = 0; t < 7; ++t) {
            std::vector<double> shift(K, 0.0);
            size_t used = 0;
            // Every third held-out face is used to save time; used counts them for the mean.
            for (size_t i = 0; i < lfw.size(); i += 3, ++used) {
                CropVariant v;
                if (t == 0) v.blur = 1.0;
                if (t == 1) v.sharpen = 1.5;
                if (t == 2) v.noise = 5.0;
                if (t == 3) v.quality = 30;
                if (t == 4) { v.gain = 1.2; v.gamma = 0.8; v.contrast = 1.2; }
                if (t == 5) v.saturation = 1.4;
                if (t == 6) v.shiftX = 2;
                // A copy, so changing the crop leaves the cached face as it was for the next kind
                // of variant. The mesh is kept, so the change measured comes from the pixels
                // alone.
                orvane::anchor::FaceSample s = lfw[i]->sample;
                const auto before = ruler.project(engine.model().feats(s.crop.data(), s.mesh.data()));
                s.crop = applyCropVariant(s.crop, v);
                // Adding the projection after the change and subtracting the one before sums up
                // the movement of each face; dividing by used then gives the mean movement.
                addTo(shift, ruler.project(engine.model().feats(s.crop.data(), s.mesh.data())), 1.0);
                addTo(shift, before, -1.0);
            }
            double len = 0;
            for (double& x : shift) {
                x /= double(used);
                len += x * x;
            }
            // A cosine near 1 means this kind of variant moves faces the same way as the shared
            // photos differ from the set, near 0 that it is unrelated to that difference.
            std::printf("diagnose: %s moves faces by %.3f, cos to the shared offset %.3f\n", names[t], std::sqrt(len),
                        cosine(shift, offset));
        }
    }
    // Each ruler goes with its own threshold, because similarities under one are not on the scale
    // of the other.
    shared(engine.full_ruler(), full, "r");
    shared(engine.upper_ruler(), upper, "ru");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return toolMain(argc, argv, "bench_recognition_ruler_trial", kHelp, [](int count, char** words) { return run(parse(count, words)); });
}
