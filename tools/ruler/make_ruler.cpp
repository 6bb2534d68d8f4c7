// orvane-make-ruler: learns a recognition ruler folder from face pictures. See --help.

#include "face_finding.h"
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

constexpr const char* kHelp = R"(usage: orvane-make-ruler [options] --out FOLDER PICTURE...

Learns the recognition ruler folder ("anchor_ruler": meta.txt, ref.bin, and the projection,
mean and spread of the full-face ruler "r" and the upper-face ruler "ru") from face pictures.

How it learns. Each picture (JPEG or PNG) is decoded as the screenshot import decodes it; every
face the project's face detector and face mesh find, and that the engine would score (confident,
large and frontal enough), is aligned to the 64 x 64 recognition crop and described by the
engine's own hand-made features (texture histograms, skin colour, 3-D head shape). Each face is
also cut out and varied (mirrored, turned a few degrees, scaled, shifted, lit brighter or darker;
the face is found again on every variant). No names or identities are used:
  - the reference head shape is the Procrustes mean of the faces' meshes;
  - every feature dimension is standardised by its mean and spread over all samples, and each
    block gets its share of the comparison (--full, --upper);
  - the directions in which the variants of one face differ are learnt and damped (a direction
    whose within-face variance equals the average direction's whole variance, times --damping,
    loses half its variance), so pose, light and framing count less than the face itself;
  - the result is sketched to K outputs (--outputs) by a fixed random projection, which keeps
    the angles between faces to within about 1/sqrt(K);
  - with fewer than 3 faces it writes the identity projection instead (K = D).

What it is good for, and what not. A ruler learnt this way tells apart a handful of people
enrolled in one profile library, in steady, frontal, well-lit video, where the same camera and
light make the same person's features repeat. It has seen no identities, so it knows nothing of
which differences make two people different; learnt from few faces it can confuse look-alikes,
and a person under very different light, make-up, glasses or age may fall below the engine's
threshold. It is not meant for identifying strangers or for any security decision.

Options:
  --out FOLDER     the ruler folder to write; written whole or not at all, and an existing folder
                   is replaced only when it is empty or already a ruler folder
  --faces DIR      face model folder (face_detector.onnx, face_mesh.onnx); default $OV_FACE_DIR
  --runtime FILE   ONNX Runtime library (default: the one this program was built with)
  --variants N     samples per face, the unchanged face included (default 24, 1 to 400)
  --outputs K      outputs per ruler (default 256, 1 to 4096)
  --damping A      strength of the within-face damping (default 1; 0 turns it off)
  --full BLOCKS    blocks and shares of the full-face ruler
                   (default "tex:1,tex2:1,col:0.5,colr:0.5,shape:2")
  --upper BLOCKS   blocks and shares of the upper-face ruler
                   (default "tex_up:1,tex2_up:1,col_up:0.5,colr_up:0.5,shape_up:2")
  --seed N         seed of the variants and of the sketch (default 54)
  --version TEXT   version tag written to meta.txt (default "orvane-ruler-1"; no spaces)
  --help           this text

Exit status: 0 when the folder was written, 1 on bad input (a picture that cannot be read or has
no usable face, a folder that cannot be written), 2 on a bad command line.
)";

struct Options {
    std::filesystem::path out, faces, runtime;
    std::vector<std::filesystem::path> pictures;
    int32_t variants = 24;
    LearningSettings learning;
    std::string full = "tex:1,tex2:1,col:0.5,colr:0.5,shape:2";
    std::string upper = "tex_up:1,tex2_up:1,col_up:0.5,colr_up:0.5,shape_up:2";
    std::string version = "orvane-ruler-1";
    std::vector<BlockShare> fullShares, upperShares;
};

Options parse(int argc, char** argv) {
    Options o;
    o.runtime = ORVANE_RULER_ORT_PATH;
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
        else if (arg == "--outputs")
            o.learning.outputs = static_cast<int32_t>(args.whole(arg, 1, 4096));
        else if (arg == "--damping")
            o.learning.damping = args.number(arg, 0.0, 1e6);
        else if (arg == "--full")
            o.full = args.value(arg);
        else if (arg == "--upper")
            o.upper = args.value(arg);
        else if (arg == "--seed")
            o.learning.seed = static_cast<uint32_t>(args.whole(arg, 0, 2147483647));
        else if (arg == "--version")
            o.version = args.value(arg);
        else if (!arg.empty() && arg[0] == '-')
            throw UsageError("unknown option " + arg);
        else
            o.pictures.emplace_back(arg);
    }
    if (o.out.empty())
        throw UsageError("--out FOLDER is required");
    if (o.faces.empty())
        throw UsageError("no face model folder: give --faces DIR or set OV_FACE_DIR");
    if (o.pictures.empty())
        throw UsageError("no pictures given");
    if (o.version.empty() || o.version.find_first_of(" \r\n") != std::string::npos)
        throw UsageError("--version must be one word");
    try {
        o.fullShares = parseShares(o.full);
        o.upperShares = parseShares(o.upper);
    } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
    }
    return o;
}

struct Samples {
    std::vector<const float*> originals; // one mesh per face, for the reference shape
    std::vector<orvane::anchor::FaceSample> all;
    std::vector<int32_t> faceOf;
};

Samples collect(const Options& o) {
    orvane::StillFaceDetector detector(o.faces, o.runtime);
    // The unchanged picture is the face itself; the rest are searched for again.
    const std::vector<Variant> all = variantList(o.variants, o.learning.seed);
    const std::vector<Variant> variants(all.begin() + 1, all.end());
    Samples s;
    s.all.reserve(o.pictures.size() * static_cast<size_t>(o.variants) * 2);
    std::vector<size_t> firsts;
    int32_t face = 0;
    for (const std::filesystem::path& file : o.pictures) {
        const RgbaPicture picture = readPicture(file);
        const std::vector<FoundFace> faces = scoredFaces(detector, picture);
        if (faces.empty())
            throw PictureError(file.string() + ": no face the recogniser could use (none found, or too small, "
                                               "turned away or unclear)");
        for (const FoundFace& f : faces) {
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
    for (size_t first : firsts)
        s.originals.push_back(s.all[first].mesh.data());
    return s;
}

int run(const Options& o) {
    const Samples samples = collect(o);
    RulerFolderContent content;
    content.ref = meanShape(samples.originals);
    content.version = o.version;
    rr::Model model;
    model.set_ref(content.ref.data());
    std::vector<rr::Feat> feats;
    feats.reserve(samples.all.size());
    for (const orvane::anchor::FaceSample& sample : samples.all)
        feats.push_back(model.feats(sample.crop.data(), sample.mesh.data()));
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
    if (printedHelp(argc, argv, kHelp))
        return 0;
    Options options;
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
