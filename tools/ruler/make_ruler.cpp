// orvane-make-ruler: learns a recognition ruler folder from face pictures. See --help.

#include "face_finding.h"
#include "labelled_ruler.h"
#include "reference_shape.h"
#include "ruler_folder_writer.h"
#include "ruler_learning.h"
#include "tool_options.h"

#include "profiles/recognition/engine.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

using namespace orvane::ruler;

// Learns a ruler folder along one of two paths, chosen by whether a labelled set was given.
// parse() settles the options, then run() either hands over to runLabelled(), which lists photos,
// fills a face cache, learns from it and can derive thresholds from held-out groups, or gathers
// faces and their variants with collect() and learns from those. Both paths fill a
// RulerFolderContent and pass it to writeRulerFolder together with a check that loads the result
// in the engine. Failures travel as exceptions to main, which maps them to exit statuses. The
// defaults quoted in this text are written by hand and have to follow Options and parse().
constexpr const char* kHelp = R"(usage: orvane-make-ruler --labelled SET --cache FILE [options] --out FOLDER
       orvane-make-ruler [options] --out FOLDER PICTURE...

Learns the recognition ruler folder ("anchor_ruler": meta.txt, ref.bin, and the projection,
mean and spread of the full-face ruler "r" and the upper-face ruler "ru").

Faces. Every photo (JPEG or PNG) is decoded as the screenshot import decodes it; every face the
project's face detector and face mesh find, and that the engine would score (confident, large and
frontal enough), is aligned to the 64 x 64 recognition crop and described by the engine's own
hand-made features (texture histograms, skin colour, 3-D head shape). The reference head shape is
the Procrustes mean of the faces' meshes.

With identity labels (--labelled SET: a face set laid out one folder a person,
SET/images/NAME/NAME_NNNN.jpg, such as "Labeled Faces in the Wild"). Each photo's face is the
scored face nearest its centre (a photo in which none is found is looked at again enlarged twice);
its aligned crop mirrored is a second sample of the same person. Faces found are kept in the cache file
(--cache), keyed by photo and the version of the face-finding code, so a second run takes seconds.
A person is a class. How each ruler is learnt:
  - every feature dimension is standardised by its mean and spread over all samples (the texture
    histograms are already square roots of the cell shares; a spread is at least --spread-floor
    times its block's mean spread), and each block gets its share;
  - principal components keep the strongest --components directions, each scaled to unit variance;
  - there the spread of each person's own photos (pose, light, expression, camera, age; with
    --crop-variants also camera variants of each crop: light, focus, sharpening, noise, block
    coding, a smaller face, shift) is whitened away, regularised towards the identity by
    --within-floor times its mean variance, and the --outputs directions along which people
    differ most against it are kept (linear discriminant analysis), each weighted by its share
    of between-person variance;
  - all of it is one D x K projection, so the engine's cosine of two projected faces compares
    people.
Thresholds. The people are dealt into --groups groups; each group is held out once while a ruler
is learnt from the others, and its similarities are pooled: "theta" is the lowest similarity that
at most 1 in 100 pairs of a lone enrolled photo and another person's photo reach; "margin" the
least lead over a second enrolled person with which a face of the first is handed to the second
at most 1 in 1000 times; the same for the upper-face ruler ("theta_up", "margin_up"). They go to
meta.txt's "conf" line, and the held-out figures are printed.

Without labels (PICTURE...): each face is also cut out and varied (mirrored, turned, scaled,
shifted, lit brighter or darker; the face is found again on every variant); the directions in
which the variants of one face differ are damped (--damping) and the result is sketched to K
outputs by a fixed random projection (with fewer than 3 faces, the identity projection, K = D).
No names or identities are used, so such a ruler knows nothing of which differences make two
people different: it tells apart a handful of clearly different people in steady video and can
confuse look-alikes. The engine's default thresholds stay.

Neither kind is meant for identifying strangers or for any security decision.

Options:
  --out FOLDER     the ruler folder to write; written whole or not at all, and an existing folder
                   is replaced only when it is empty or already a ruler folder
  --faces DIR      face model folder (face_detector.onnx, face_mesh.onnx); default $OV_FACE_DIR
  --runtime FILE   ONNX Runtime library (default: the one this program was built with)
  --outputs K      outputs per ruler (default 200 with labels, 256 without; 1 to 4096)
  --full BLOCKS    blocks and shares of the full-face ruler
                   (default "tex:1,tex2:1,col:0.5,colr:0.5,shape:2")
  --upper BLOCKS   blocks and shares of the upper-face ruler
                   (default "tex_up:1,tex2_up:1,col_up:0.5,colr_up:0.5,shape_up:2")
  --version TEXT   version tag written to meta.txt (default "orvane-ruler-2" with labels,
                   "orvane-ruler-1" without; no spaces)
 with labels:
  --labelled SET   the labelled face set
  --cache FILE     the face cache file (created when missing)
  --people FILE    learn only from the people of this list (a people file of the set, all folds)
  --components N   principal components kept (default 400, 1 to 4096)
  --weighting W    output weights (b / (1 + b)) ^ (W / 2) of between-person variance b (default 2)
  --spread-floor F least spread of a dimension, times its block's mean spread (default 0.1)
  --within-floor F added to the within-person variances, times their mean (default 0.001)
  --crop-variants N camera variants of each face's crop as further samples (default 0, up to 16)
  --no-mirror      no mirrored crops as samples
  --groups G       held-out groups for the thresholds (default 5, 2 to 20; 0: no "conf" line)
  --threads N      face-finding threads, one model thread each (default 3, 1 to 16)
 without labels:
  --variants N     samples per face, the unchanged face included (default 24, 1 to 400)
  --damping A      strength of the within-face damping (default 1; 0 turns it off)
  --seed N         seed of the variants and of the sketch (default 54)
  --help           this text

Exit status: 0 when the folder was written, 1 on bad input (a picture that cannot be read or has
no usable face, a set without enough people, a folder that cannot be written), 2 on a bad command
line.
)";

// Carries the settings of both modes side by side; an empty labelled path means the mode without
// labels. That mode reads variants and learning, the labelled one reads cache, people,
// labelledSettings, groups and threads. The rules that tie fields together are applied at the end
// of parse(), so a default-made Options is not ready for run().
struct Options {
    std::filesystem::path out, faces, runtime;
    std::filesystem::path labelled, cache, people;
    LabelledRulerSettings labelledSettings;
    int32_t groups = 5, threads = 3;
    // These defaults depend on the mode, which is known only once the whole command line has been
    // read. The flags tell a value the user typed from one that was there already.
    bool outputsGiven = false, versionGiven = false;
    std::vector<std::filesystem::path> pictures;
    int32_t variants = 24;
    LearningSettings learning;
    // Kept as text until the end of parse(), where defaults and user values go through the same
    // parseShares call.
    std::string full = "tex:1,tex2:1,col:0.5,colr:0.5,shape:2";
    std::string upper = "tex_up:1,tex2_up:1,col_up:0.5,colr_up:0.5,shape_up:2";
    // The default without labels; with --labelled it gives way to the version in labelledSettings
    // unless --version was given.
    std::string version = "orvane-ruler-1";
    std::vector<BlockShare> fullShares, upperShares;
};

// Reads the arguments in any order and leaves checks that involve several options until after the
// loop, so "--cache F --labelled S" and the reverse behave alike. When an option is repeated, the
// last value wins. Bad combinations throw UsageError.
Options parse(int argc, char** argv) {
    Options o;
    o.runtime = ORVANE_RULER_ORT_PATH;
    // Read before the arguments, so that --faces overrides the environment.
    if (const char* dir = std::getenv("OV_FACE_DIR"))
        o.faces = dir;
    ArgumentReader args(argc, argv);
    while (args.more()) {
        const std::string arg = args.next();
        if (arg == "--out")
            o.out = args.value(arg);
        else if (arg == "--faces")
            o.faces = args.value(arg);
        else if (arg == "--runtime")
            o.runtime = args.value(arg);
        else if (arg == "--variants")
            o.variants = static_cast<int32_t>(args.whole(arg, 1, 400));
        else if (arg == "--outputs") {
            // Stored in the learning settings whichever mode is in use; the labelled branch below
            // copies it across when outputsGiven is set.
            o.learning.outputs = static_cast<int32_t>(args.whole(arg, 1, 4096));
            o.outputsGiven = true;
        } else if (arg == "--labelled")
            o.labelled = args.value(arg);
        else if (arg == "--cache")
            o.cache = args.value(arg);
        else if (arg == "--people")
            o.people = args.value(arg);
        else if (arg == "--components")
            o.labelledSettings.full.components = static_cast<int32_t>(args.whole(arg, 1, 4096));
        else if (arg == "--weighting")
            o.labelledSettings.full.weighting = args.number(arg, 0.0, 8.0);
        else if (arg == "--spread-floor")
            o.labelledSettings.full.spreadFloor = args.number(arg, 0.0, 10.0);
        else if (arg == "--within-floor")
            o.labelledSettings.full.withinFloor = args.number(arg, 0.0, 100.0);
        else if (arg == "--crop-variants")
            o.labelledSettings.cropVariants = static_cast<int32_t>(args.whole(arg, 0, 16));
        else if (arg == "--no-mirror")
            o.labelledSettings.mirrored = false;
        else if (arg == "--groups") {
            o.groups = static_cast<int32_t>(args.whole(arg, 0, 20));
            // The range 0 to 20 lets 1 through, but with a single group held out there would be no
            // other group to learn from.
            if (o.groups == 1)
                throw UsageError("--groups wants 0, or 2 to 20");
        } else if (arg == "--threads")
            o.threads = static_cast<int32_t>(args.whole(arg, 1, 16));
        else if (arg == "--damping")
            o.learning.damping = args.number(arg, 0.0, 1e6);
        else if (arg == "--full")
            o.full = args.value(arg);
        else if (arg == "--upper")
            o.upper = args.value(arg);
        else if (arg == "--seed")
            o.learning.seed = static_cast<uint32_t>(args.whole(arg, 0, 2147483647));
        else if (arg == "--version") {
            o.version = args.value(arg);
            o.versionGiven = true;
        }
        else if (!arg.empty() && arg[0] == '-')
            throw UsageError("unknown option " + arg);
        else
            o.pictures.emplace_back(arg);
    }
    if (o.out.empty())
        throw UsageError("--out FOLDER is required");
    if (o.faces.empty())
        throw UsageError("no face model folder: give --faces DIR or set OV_FACE_DIR");
    // Labels and loose pictures exclude each other, and the labelled mode needs a cache because
    // its learning reads faces from there.
    if (!o.labelled.empty()) {
        if (!o.pictures.empty())
            throw UsageError("give either --labelled SET or pictures, not both");
        if (o.cache.empty())
            throw UsageError("--labelled needs --cache FILE");
        // After these steps o.version and labelledSettings.version hold the same text, whether it
        // came from the user or from the labelled default.
        if (!o.versionGiven)
            o.version = o.labelledSettings.version;
        o.labelledSettings.version = o.version;
        // Without --outputs the labelled mode takes 200 rather than the default in
        // learning.outputs, which belongs to the other mode.
        o.labelledSettings.full.outputs = o.outputsGiven ? o.learning.outputs : 200;
        // The options for components, weighting and floors write to full alone. This copy carries
        // them over to the upper-face ruler, so it has to come after the loop and after outputs is
        // set; anything put into full later would not reach upper.
        o.labelledSettings.upper = o.labelledSettings.full;
    } else if (o.pictures.empty())
        throw UsageError("no pictures given");
    // Tested after the mode's default is in place, so the check covers the version that will be
    // used.
    if (o.version.empty() || o.version.find_first_of(" \r\n") != std::string::npos)
        throw UsageError("--version must be one word");
    // Each mode reads its own copy of the shares, hence the double assignment. A malformed list is
    // turned into a UsageError, like the other command-line mistakes found here.
    try {
        o.fullShares = parseShares(o.full);
        o.upperShares = parseShares(o.upper);
        o.labelledSettings.fullShares = o.fullShares;
        o.labelledSettings.upperShares = o.upperShares;
    } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
    }
    return o;
}

// all and faceOf run in parallel: all[i] is a sample of face faceOf[i]. originals points at meshes
// held by all, so all must not grow or be reassigned once the pointers are taken, and a copied
// Samples would still point into the one it was copied from.
struct Samples {
    std::vector<const float*> originals; // one mesh per face, for the reference shape
    std::vector<orvane::anchor::FaceSample> all;
    std::vector<int32_t> faceOf;
};

// Finds the usable faces of each picture and adds them with their variants. Faces are numbered
// from 0 across all pictures, so two pictures of one person count as two different faces; the
// learning is told nothing of identity.
Samples collect(const Options& o) {
    orvane::StillFaceDetector detector(o.faces, o.runtime);
    // The unchanged picture is the face itself; the rest are searched for again.
    const std::vector<Variant> all = variantList(o.variants, o.learning.seed);
    // --variants counts the unchanged face, so 24 asks for 23 altered pictures, and 1 leaves the
    // original as the face's sole sample.
    const std::vector<Variant> variants(all.begin() + 1, all.end());
    Samples s;
    // Room for two faces a picture: 5 pictures with 24 variants reserve 240 samples. This is an
    // estimate, not a limit, and more faces just make the vector grow.
    s.all.reserve(o.pictures.size() * static_cast<size_t>(o.variants) * 2);
    // Positions of the unchanged faces in s.all. Indices stay right when push_back moves the
    // samples to a larger buffer, where pointers would not.
    std::vector<size_t> firsts;
    int32_t face = 0;
    for (const std::filesystem::path& file : o.pictures) {
        const RgbaPicture picture = readPicture(file);
        const std::vector<FoundFace> faces = scoredFaces(detector, picture);
        // One picture without a usable face stops the whole run instead of being skipped.
        if (faces.empty())
            throw PictureError(file.string() + ": no face the recogniser could use (none found, or too small, "
                                               "turned away or unclear)");
        for (const FoundFace& f : faces) {
            // A variant in which the face is not found again yields no sample, so faces can end up
            // with different sample counts; the line printed below shows how many were found.
            const std::vector<FoundFace> varied = faceVariants(detector, picture, f, variants);
            firsts.push_back(s.all.size());
            s.all.push_back(f.sample);
            s.faceOf.push_back(face);
            for (const FoundFace& v : varied) {
                s.all.push_back(v.sample);
                s.faceOf.push_back(face);
            }
            std::printf("%s: face %d (%.0f px wide) with %zu of %zu variants\n", file.string().c_str(), face,
                        f.box[2], varied.size(), variants.size());
            ++face;
        }
    }
    // The pointers are taken only now that s.all has stopped growing. Returning s moves the vector
    // or builds it in place, which leaves them valid.
    for (size_t first : firsts)
        s.originals.push_back(s.all[first].mesh.data());
    return s;
}

// The rates in Thresholds are fractions and are scaled to percent here: an impostorAccepted of
// 0.01 prints as 1.00%. The last figure is a share of the accepted faces, not of all faces.
void printThresholds(const char* name, const Thresholds& t) {
    std::printf("%s: theta %.3f takes %.2f%% of held-out impostor pairs and %.1f%% of same-person pairs; margin "
                "%.3f hands %.3f%% of faces to a second enrolled person and refuses %.1f%% of those accepted\n",
                name, t.theta, 100 * t.impostorAccepted, 100 * t.genuineAccepted, t.margin, 100 * t.handedOver,
                100 * t.marginRefused);
}

// Learns the ruler that is written from all the chosen photos. The held-out groups serve the
// thresholds alone, so --groups changes the conf line and the printed figures but not the
// projections.
int runLabelled(const Options& o) {
    const LabelledSet set{o.labelled};
    std::vector<PhotoRef> photos;
    if (o.people.empty()) {
        photos = set.allPhotos();
    } else {
        std::vector<std::string> people;
        // The folds are joined into one list, as their split plays no part in learning; the groups
        // for the thresholds are dealt separately.
        for (const auto& fold : readPeopleFolds(o.people))
            people.insert(people.end(), fold.begin(), fold.end());
        photos = set.photosOf(people);
    }
    // People without a folder are passed over silently by photosOf, so a list that does not belong
    // to this set first shows up here, as an empty result.
    if (photos.empty())
        throw SetError(o.labelled.string() + ": no photos found");
    FaceCache cache(o.cache);
    // Printed before fill(), so the second number tells how many faces earlier runs left in the
    // cache.
    std::printf("%zu photos; %zu faces cached\n", photos.size(), cache.size());
    // Has to come before learning and cross-validation, since both take their faces from the cache
    // and are not given the picture files.
    cache.fill(set, photos, {o.faces, o.runtime, o.threads});
    RulerFolderContent content = learnLabelledFolder(cache, photos, o.labelledSettings);
    std::printf("full-face ruler \"r\": %d inputs, %s\n", content.full.D, content.full.how.c_str());
    std::printf("upper-face ruler \"ru\": %d inputs, %s\n", content.upper.D, content.upper.how.c_str());
    if (o.groups > 0) {
        // The scratch folder sits beside the cache file: "work/faces.bin" gives "work/scratch",
        // and a bare file name gives "scratch" in the current directory.
        const HeldOutPair held =
            crossValidatedScores(cache, photos, o.labelledSettings, o.groups, o.cache.parent_path() / "scratch");
        // The limits are the 1 in 100 accepted impostors and 1 in 1000 faces handed to the second
        // person that the help text promises; changing them means changing that text. Each ruler
        // is calibrated on its own scores.
        const Thresholds full = calibrate(held.full, 0.01, 0.001);
        const Thresholds upper = calibrate(held.upper, 0.01, 0.001);
        printThresholds("full-face ruler", full);
        printThresholds("upper-face ruler", upper);
        // With --groups 0 this is skipped, and conf stays as learnLabelledFolder returned it.
        content.conf = confLine(full, upper);
    }
    // The check answers with an empty text when a fresh engine loads the staged folder, and with
    // the engine's reason otherwise.
    writeRulerFolder(o.out, content, [](const std::filesystem::path& staged) {
        rr::Engine engine;
        return engine.load(staged.string()) ? std::string() : "the engine does not load it: " + engine.load_error();
    });
    std::printf("wrote %s (the engine loads it)\n", o.out.string().c_str());
    return 0;
}

int run(const Options& o) {
    if (!o.labelled.empty())
        return runLabelled(o);
    const Samples samples = collect(o);
    RulerFolderContent content;
    // One mesh per face goes into the mean, so a face with many variants found again weighs no
    // more than one with few. The shape must reach the model before the loop below, because the
    // features are computed with it.
    content.ref = meanShape(samples.originals);
    content.version = o.version;
    rr::Model model;
    model.set_ref(content.ref.data());
    std::vector<rr::Feat> feats;
    feats.reserve(samples.all.size());
    // Kept in the order of samples.all, so that feats[i] still belongs to faceOf[i] when both are
    // passed to learnRuler.
    for (const orvane::anchor::FaceSample& sample : samples.all)
        feats.push_back(model.feats(sample.crop.data(), sample.mesh.data()));
    // Both rulers learn from the same features and settings and differ in the blocks and shares
    // they use.
    content.full = learnRuler(o.fullShares, feats, samples.faceOf, o.learning);
    content.upper = learnRuler(o.upperShares, feats, samples.faceOf, o.learning);
    std::printf("full-face ruler \"r\": %d inputs, %s\n", content.full.D, content.full.how.c_str());
    std::printf("upper-face ruler \"ru\": %d inputs, %s\n", content.upper.D, content.upper.how.c_str());
    writeRulerFolder(o.out, content, [](const std::filesystem::path& staged) {
        rr::Engine engine;
        return engine.load(staged.string()) ? std::string() : "the engine does not load it: " + engine.load_error();
    });
    std::printf("wrote %s (the engine loads it)\n", o.out.string().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Comes before parse(), which would refuse a lone --help for want of --out.
    if (printedHelp(argc, argv, kHelp))
        return 0;
    Options options;
    // Parsing has a try block of its own so that a bad command line exits with 2, while a failure
    // during the work exits with 1.
    try {
        options = parse(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane-make-ruler: %s (see --help)\n", e.what());
        return 2;
    }
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane-make-ruler: %s; nothing was written\n", e.what());
        return 1;
    }
}
