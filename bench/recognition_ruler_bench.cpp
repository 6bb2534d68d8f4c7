// How well the recognition rulers tell people apart on the labelled face set beside the project
// (../shared/faces/lfw), measured with the engine's own features, rulers and similarity:
//   - development view: rulers learnt on the people of peopleDevTrain.txt, measured on the pairs of
//     pairsDevTest.txt (the decision threshold is the one most accurate on pairsDevTrain.txt);
//   - reporting view: pairs.txt's ten folds, rulers learnt on the people of the nine other folds
//     of people.txt, the threshold most accurate on the nine folds' pairs; mean accuracy and its
//     standard error;
//   - accepts at the thresholds: same-person (true) and different-person (false) pairs of the
//     development view that reach "theta" / "theta_up" of the labelled ruler's conf line, with the
//     development ruler, beside the shipped ruler (learnt before, without labels) at the engine's
//     default thresholds;
//   - one summary line to compare between runs.
// Pairs whose photo is absent are skipped and counted; a photo without a usable face makes its
// pair a "different" decision (the engine would recognise nobody), counted too. Faces are found
// once and kept in the cache file. Not part of the suite: the reporting view learns twenty rulers
// and takes minutes.

#include "face_cache.h"
#include "labelled_options.h"
#include "labelled_ruler.h"
#include "tool_options.h"

#include "profiles/recognition/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace orvane::ruler;
namespace fs = std::filesystem;

// The defaults quoted in this text repeat values set in Options, parse and the script's learning
// settings, so changing one of those means changing the text too.
constexpr const char* kHelp = R"(usage: bench_recognition_ruler [options]

Measures the recognition rulers on the labelled face set (development view, ten-fold reporting
view, accepts at the calibrated thresholds beside the ruler learnt before) with the engine's own
similarity. Skips (exit 0) when the set is absent.

Options:
  --set DIR        the labelled face set (default ../shared/faces/lfw beside the project, or
                   $ORVANE_SHARED_DIR/faces/lfw)
  --faces DIR      face model folder (default the set's ../../models)
  --cache FILE     face cache (default build/ruler/lfw-faces.cache)
  --labelled DIR   the labelled ruler folder whose thresholds are measured (default
                   build/ruler/labelled-ruler, made by tools/ruler/make-labelled-ruler.sh)
  --old DIR        the ruler learnt before, for comparison (default data/face/anchor_ruler, the
                   shipped one, learnt without labels; left out when absent)
  --components N, --outputs K, --weighting W, --spread-floor F, --within-floor F, --crop-variants N,
  --no-mirror      learning settings (as orvane-make-ruler; default those of make-labelled-ruler.sh)
  --folds N        reporting-view folds to run (default 10; 0 skips the view)
  --threads N      face-finding threads (default 3)
)";

// The set and faces paths start empty because they depend on ORVANE_SHARED_DIR and on each other;
// parse fills them in. The learning settings start from those of the script, and command-line
// options then replace single values.
struct Options {
    fs::path set, faces, cache = ORVANE_BENCH_BUILD_DIR "/ruler/lfw-faces.cache";
    fs::path labelled = ORVANE_BENCH_BUILD_DIR "/ruler/labelled-ruler";
    fs::path old = ORVANE_BENCH_SOURCE_DIR "/data/face/anchor_ruler";
    LabelledRulerSettings settings = scriptLabelledSettings();
    int32_t folds = 10, threads = 3;
};

// Counts for one list of pairs. Pairs without a usable face are inside scored as well as in
// noFace, while absent pairs stand outside it: 1000 pairs with 10 absent and 20 faceless give
// scored 990, and accuracy divides by 990. An empty count gives 0 instead of a division by zero.
struct Decisions {
    size_t correct = 0, scored = 0, noFace = 0, absent = 0;
    double accuracy() const { return scored ? double(correct) / double(scored) : 0.0; }
};

// An absent photo would come out as -2.0 here too, just like a missing face, so callers drop
// absent pairs before they ask for a value.
double ofPair(const PairScore& s, bool upper) {
    // No usable face: the engine recognises nobody, as a similarity below every threshold.
    return s.state == PairState::scored ? (upper ? s.upper : s.full) : -2.0;
}

// The threshold most accurate on the given pairs (midway between neighbouring similarities).
double bestThreshold(const std::vector<PhotoPair>& pairs, const std::vector<PairScore>& scores, bool upper) {
    std::vector<std::pair<double, bool>> v;
    for (size_t i = 0; i < pairs.size(); ++i)
        if (scores[i].state == PairState::scored)
            v.push_back({ofPair(scores[i], upper), pairs[i].same});
    std::sort(v.begin(), v.end());
    size_t same = 0;
    for (const auto& x : v)
        same += x.second;
    // Threshold below v[i]: correct = different below + same at or above.
    size_t differentBelow = 0, sameBelow = 0, best = 0;
    // With no scored pair the loop below finds nothing to improve on, so 0.0 is what the caller
    // gets.
    double threshold = v.empty() ? 0.0 : v.front().first - 1e-6;
    // The index runs one past the end on purpose: i = 0 tries accepting every scored pair, i =
    // v.size() tries refusing every one, and the values between cut the sorted list before v[i].
    // The two counters are moved on after the test, so they describe the pairs before the cut.
    for (size_t i = 0; i <= v.size(); ++i) {
        // With 0.1 different, 0.2 different, 0.3 same, 0.4 different and 0.5 same, the cuts score
        // 2, 3, 4, 3, 4 and 3. The cut before 0.3 wins with 4, and the threshold becomes 0.25.
        const size_t correct = differentBelow + (same - sameBelow);
        // The strict comparison keeps the lowest of several equally good cuts, which makes the
        // result repeatable and leans towards accepting.
        if (correct > best) {
            best = correct;
            threshold = i == 0 ? v[0].first - 1e-6 : i == v.size() ? v.back().first + 1e-6
                                                                     : (v[i - 1].first + v[i].first) / 2.0;
        }
        if (i < v.size())
            (v[i].second ? sameBelow : differentBelow) += 1;
    }
    return threshold;
}

// Applies a threshold chosen elsewhere and counts the right answers. A pair without a usable face
// is refused like a very low similarity, so it counts as right when the two people differ and as
// wrong when they are the same.
Decisions decide(const std::vector<PhotoPair>& pairs, const std::vector<PairScore>& scores, bool upper, double t) {
    Decisions d;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (scores[i].state == PairState::photoAbsent) {
            ++d.absent;
            continue;
        }
        d.noFace += scores[i].state == PairState::noFace;
        ++d.scored;
        // Right means accepted and the same person, or refused and different people; a similarity
        // equal to the threshold is accepted. The comparison adds 0 or 1.
        d.correct += (ofPair(scores[i], upper) >= t) == pairs[i].same;
    }
    return d;
}

// Both shares run from 0 to 1 and are multiplied by 100 where they are printed.
struct Accepts {
    double trueShare = 0.0, falseShare = 0.0;
};

// Unlike decide, this keeps the two kinds of pair apart, each with its own denominator. Pairs
// without a usable face stay in the denominators as refusals: 450 accepted among 500 same-person
// pairs, 5 of them faceless, give 0.9. A kind with no pairs gives 0.
Accepts acceptsAt(const std::vector<PhotoPair>& pairs, const std::vector<PairScore>& scores, bool upper, double t) {
    size_t same = 0, different = 0, sameIn = 0, differentIn = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (scores[i].state == PairState::photoAbsent)
            continue;
        const bool in = ofPair(scores[i], upper) >= t;
        (pairs[i].same ? same : different) += 1;
        (pairs[i].same ? sameIn : differentIn) += in;
    }
    return {same ? double(sameIn) / double(same) : 0.0, different ? double(differentIn) / double(different) : 0.0};
}

// Flattens the folds into one list of names first, since the set looks photos up by person and the
// learning does not care which fold a person came from.
std::vector<PhotoRef> photosOfPeopleFiles(const LabelledSet& set, const std::vector<std::vector<std::string>>& folds) {
    std::vector<std::string> people;
    for (const auto& f : folds)
        people.insert(people.end(), f.begin(), f.end());
    return set.photosOf(people);
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

Options parse(int argc, char** argv) {
    Options o;
    fs::path shared = ORVANE_BENCH_SOURCE_DIR "/../shared";
    // An empty variable counts as unset, so the folder beside the project stays in use.
    if (const char* env = std::getenv("ORVANE_SHARED_DIR"); env && *env)
        shared = env;
    o.set = shared / "faces" / "lfw";
    o.faces = shared / "models";
    // Remembers an explicit choice, because --set and --faces may come in either order and the
    // derived folder must not overwrite the given one.
    bool facesGiven = false;
    ArgumentReader args(argc, argv);
    while (args.more()) {
        const std::string arg = args.next();
        if (arg == "--set")
            o.set = args.value(arg);
        else if (arg == "--faces") {
            o.faces = args.value(arg);
            facesGiven = true;
        } else if (arg == "--cache")
            o.cache = args.value(arg);
        else if (arg == "--labelled")
            o.labelled = args.value(arg);
        else if (arg == "--old")
            o.old = args.value(arg);
        else if (readLabelledOption(args, arg, o.settings))
            continue;
        else if (arg == "--folds")
            o.folds = static_cast<int32_t>(args.whole(arg, 0, 10));
        else if (arg == "--threads")
            o.threads = static_cast<int32_t>(args.whole(arg, 1, 16));
        else
            throw UsageError("unknown argument " + arg);
    }
    // The model folder follows the set unless it was named: --set /data/faces/lfw leads to
    // /data/models. This has to wait until the arguments are read, since --faces may come after
    // --set.
    if (!facesGiven && o.set.has_parent_path())
        o.faces = o.set.parent_path().parent_path() / "models";
    // Runs after the loop, when the learning settings have received their last value from the
    // command line.
    finishLabelledOptions(o.settings);
    return o;
}

struct ViewResult {
    Decisions full, upper;
};

// Learns a ruler from the learn photos, picks a threshold for each ruler on the tuning pairs and
// counts decisions on the test pairs. The caller must keep the test people out of learn and
// tuning, or the accuracy comes out too high. The engine belongs to the caller and keeps the
// learnt ruler afterwards, which the development view relies on.
ViewResult measureView(const Options& o, const LabelledSet& set, const FaceCache& cache,
                       const std::vector<PhotoRef>& learn, const std::vector<PhotoPair>& tuning,
                       const std::vector<PhotoPair>& test, rr::Engine& engine) {
    loadEngine(engine, learnLabelledFolder(cache, learn, o.settings), o.cache.parent_path() / "scratch");
    const std::vector<PairScore> tuned = scorePairs(engine, set, cache, tuning);
    const std::vector<PairScore> scored = scorePairs(engine, set, cache, test);
    ViewResult r;
    // The full-face and upper-face similarities come from different rulers, so each gets its own
    // threshold from the tuning pairs.
    r.full = decide(test, scored, false, bestThreshold(tuning, tuned, false));
    r.upper = decide(test, scored, true, bestThreshold(tuning, tuned, true));
    return r;
}

// The order matters in three places: the cache is filled before anything is learnt or scored, the
// development view leaves its engine loaded for the accepts section, and the summary comes last
// because it gathers the figures of all sections.
int run(const Options& o) {
    // Returning 0 lets a machine without the set report a skip instead of a failure.
    if (!fs::exists(o.set / "pairs.txt") || !fs::exists(o.set / "images")) {
        std::printf("skipped: no labelled face set at %s\n", o.set.string().c_str());
        return 0;
    }
    const LabelledSet set{o.set};
    fs::create_directories(o.cache.parent_path());
    FaceCache cache(o.cache);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<PhotoRef> all = set.allPhotos();
    // Covers the photos of the whole set at once, so both views and the accepts section below can
    // look faces up without finding them again.
    cache.fill(set, all, {o.faces, ORVANE_BENCH_ORT_PATH, o.threads});
    size_t usable = 0;
    for (const PhotoRef& p : all)
        usable += cache.find(p) != nullptr;
    // The divisor is at least 1, so a set without photos prints 0.0% instead of dividing by zero.
    std::printf("%zu photos, %zu with a usable face (%.1f%%); faces ready after %.0f s\n", all.size(), usable,
                100.0 * double(usable) / double(std::max<size_t>(all.size(), 1)), seconds(start));

    // Development view.
    const auto devTrainPeople = readPeopleFolds(o.set / "peopleDevTrain.txt");
    // The development pair files are read as a single fold, hence front(); each must yield at
    // least one.
    const auto devTrain = readPairFolds(o.set / "pairsDevTrain.txt").front();
    const auto devTest = readPairFolds(o.set / "pairsDevTest.txt").front();
    // Declared out here, not inside measureView, because the accepts section scores the
    // development pairs again with this same ruler.
    rr::Engine dev;
    const auto devStart = std::chrono::steady_clock::now();
    const ViewResult devView =
        measureView(o, set, cache, photosOfPeopleFiles(set, devTrainPeople), devTrain, devTest, dev);
    std::printf("\ndevelopment view (learnt on %zu people in %.0f s; %zu pairs measured, %zu skipped as absent, %zu "
                "with a photo without a usable face):\n  full face %.1f%%, upper face %.1f%%\n",
                devTrainPeople.front().size(), seconds(devStart), devView.full.scored, devView.full.absent,
                devView.full.noFace, 100 * devView.full.accuracy(), 100 * devView.upper.accuracy());

    // Reporting view.
    double mean[2] = {0, 0}, se[2] = {0, 0};
    if (o.folds > 0) {
        const auto peopleFolds = readPeopleFolds(o.set / "people.txt");
        const auto pairFolds = readPairFolds(o.set / "pairs.txt");
        std::vector<double> acc[2];
        size_t absent = 0, noFace = 0;
        for (int32_t f = 0; f < o.folds && size_t(f) < pairFolds.size(); ++f) {
            std::vector<std::vector<std::string>> learnPeople;
            std::vector<PhotoPair> tuning;
            // Runs over the folds of the file, not over --folds: a run of 2 folds still learns on
            // the nine others each time, so its folds match those of a full run. People and pairs
            // are matched by index, so people.txt needs a fold for each one in pairs.txt.
            for (size_t g = 0; g < pairFolds.size(); ++g)
                if (g != size_t(f)) {
                    learnPeople.push_back(peopleFolds[g]);
                    tuning.insert(tuning.end(), pairFolds[g].begin(), pairFolds[g].end());
                }
            // A fresh engine for each fold, so nothing learnt from one fold's people carries over
            // into the next.
            rr::Engine engine;
            const ViewResult r = measureView(o, set, cache, photosOfPeopleFiles(set, learnPeople), tuning,
                                             pairFolds[size_t(f)], engine);
            acc[0].push_back(r.full.accuracy());
            acc[1].push_back(r.upper.accuracy());
            // The full-face counts are enough, since absent and faceless pairs are the same for
            // both rulers.
            absent += r.full.absent;
            noFace += r.full.noFace;
            std::printf("  fold %d: full face %.1f%%, upper face %.1f%%\n", f + 1, 100 * r.full.accuracy(),
                        100 * r.upper.accuracy());
            // A fold can take long, and output sent to a file or pipe would otherwise wait in the
            // buffer.
            std::fflush(stdout);
        }
        for (int k = 0; k < 2; ++k) {
            const double n = double(acc[k].size());
            for (double a : acc[k])
                mean[k] += a / n;
            double var = 0.0;
            // Sample variance with n - 1; the lower bound of 1 makes a single fold give an error
            // of 0. Folds of 0.90 and 0.94 have mean 0.92, variance 0.0008 and standard error
            // sqrt(0.0008 / 2) = 0.02.
            for (double a : acc[k])
                var += (a - mean[k]) * (a - mean[k]) / std::max(n - 1.0, 1.0);
            se[k] = std::sqrt(var / n);
        }
        std::printf("reporting view (%zu folds; %zu pairs skipped as absent, %zu with a photo without a usable face):\n"
                    "  full face %.1f%% +- %.1f%%, upper face %.1f%% +- %.1f%% (mean +- standard error)\n",
                    acc[0].size(), absent, noFace, 100 * mean[0], 100 * se[0], 100 * mean[1], 100 * se[1]);
    }

    // Accepts at the thresholds, development view.
    rr::Engine labelled;
    // The labelled ruler is required because its theta and theta_up are what this section
    // measures, so a failed load ends the run.
    if (!labelled.load(o.labelled.string()))
        throw std::runtime_error(o.labelled.string() + ": the engine does not load it: " + labelled.load_error());
    // The thresholds come from the labelled ruler but the similarities from the development one,
    // which did not learn on the people of these pairs.
    const std::vector<PairScore> devScores = scorePairs(dev, set, cache, devTest);
    const Accepts newFull = acceptsAt(devTest, devScores, false, labelled.theta);
    const Accepts newUpper = acceptsAt(devTest, devScores, true, labelled.theta_up);
    std::printf("\naccepts on the development pairs (a lone enrolled photo, the other shown):\n"
                "  new ruler (learnt on the development people) at theta %.3f: %.1f%% same-person, %.2f%% "
                "different-person; at theta_up %.3f: %.1f%%, %.2f%%\n",
                labelled.theta, 100 * newFull.trueShare, 100 * newFull.falseShare, labelled.theta_up,
                100 * newUpper.trueShare, 100 * newUpper.falseShare);
    // Printed for contrast: this ruler has seen these people while learning, so its shares are not
    // a held-out result and stay out of the summary line.
    const std::vector<PairScore> labelledScores = scorePairs(labelled, set, cache, devTest);
    const Accepts labelledFull = acceptsAt(devTest, labelledScores, false, labelled.theta);
    std::printf("  labelled ruler (learnt on every person, these included) at theta %.3f: %.1f%%, %.2f%%\n",
                labelled.theta, 100 * labelledFull.trueShare, 100 * labelledFull.falseShare);
    Accepts oldFull, oldUpper;
    bool haveOld = false;
    rr::Engine old;
    // The older ruler is optional: a folder that is absent or does not load leads to the message
    // in the else branch and the run goes on.
    if (fs::exists(o.old / "meta.txt") && old.load(o.old.string())) {
        haveOld = true;
        const std::vector<PairScore> oldScores = scorePairs(old, set, cache, devTest);
        oldFull = acceptsAt(devTest, oldScores, false, old.theta);
        oldUpper = acceptsAt(devTest, oldScores, true, old.theta_up);
        std::printf("  ruler learnt before at theta %.3f: %.1f%%, %.2f%%; at theta_up %.3f: %.1f%%, %.2f%%\n", old.theta,
                    100 * oldFull.trueShare, 100 * oldFull.falseShare, old.theta_up, 100 * oldUpper.trueShare,
                    100 * oldUpper.falseShare);
    } else {
        std::printf("  no ruler learnt before at %s\n", o.old.string().c_str());
    }
    std::printf("\nsummary: dev r %.1f%% ru %.1f%% | ten-fold r %.1f+-%.1f%% ru %.1f+-%.1f%% | at theta %.3f r TA %.1f%% "
                "FA %.2f%%, theta_up %.3f ru TA %.1f%% FA %.2f%%",
                100 * devView.full.accuracy(), 100 * devView.upper.accuracy(), 100 * mean[0], 100 * se[0],
                100 * mean[1], 100 * se[1], labelled.theta, 100 * newFull.trueShare, 100 * newFull.falseShare,
                labelled.theta_up, 100 * newUpper.trueShare, 100 * newUpper.falseShare);
    // The older ruler's part is appended only when it was measured, so a zero there is a real
    // result and not a missing ruler.
    if (haveOld)
        std::printf(" | before r TA %.1f%% FA %.2f%%, ru TA %.1f%% FA %.2f%%", 100 * oldFull.trueShare,
                    100 * oldFull.falseShare, 100 * oldUpper.trueShare, 100 * oldUpper.falseShare);
    std::printf(" | %.0f s\n", seconds(start));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Parsing happens inside the callback, so a UsageError from parse is thrown within toolMain,
    // which also holds the help text.
    return toolMain(argc, argv, "bench_recognition_ruler", kHelp, [](int count, char** words) { return run(parse(count, words)); });
}
