// orvane-measure-ruler: how well a ruler folder separates people on labelled pictures. Every face
// the engine would score is enrolled as a person of its own in the engine, and every face is
// compared with every other through the engine's galleries; pairs with the same label are genuine,
// all others impostors. Prints both lists side by side with the engine's thresholds.

#include "face_finding.h"
#include "tool_options.h"

#include "profiles/recognition/engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace orvane::ruler;

// Measures a ruler by letting the engine score faces against each other and printing genuine and
// impostor pairs in two sorted columns. run() loads the engine, finds the faces, enrols them one
// by one and fits the galleries; report() then does the comparison, once for the full-face and
// once for the upper-face ruler. A face's index ties everything together: it is the place in faces
// and in feats as well as the person number in the engine, so these must stay in the same order.
// The galleries can be read only after fit().
constexpr const char* kHelp = R"(usage: orvane-measure-ruler --ruler FOLDER [options] [LABEL=]PICTURE...

Compares every face of the pictures with every other through the recognition engine loaded from
the ruler folder, on the full-face and the upper-face ruler: a face is enrolled alone and the other
is scored against it (the engine's similarity, a cosine). Faces of pictures with the same LABEL are
genuine pairs; every other pair is an impostor pair. The label goes to the widest face of its
picture; other faces of that picture, and pictures without a label, are people of their own.

Options:
  --ruler FOLDER   the ruler folder (meta.txt, ref.bin, r_* and ru_* files)
  --faces DIR      face model folder; default $OV_FACE_DIR
  --runtime FILE   ONNX Runtime library (default: the one this program was built with)
  --help           this text
)";

// An empty label marks a face as a person of its own; name serves the printout alone.
struct Face {
    std::string name;
    std::string label;
    FoundFace found;
};

// a and b are indices into the faces, with a below b; a was the enrolled one and b the scored one.
struct Pair {
    size_t a, b;
    double sim;
};

// gallery and ruler must be of the same kind, full or upper, since b is projected with the one and
// scored in the other.
void report(const char* title, const std::vector<Face>& faces, const rr::Gallery& gallery, const rr::Ruler& ruler,
            const std::vector<rr::Feat>& feats) {
    std::vector<Pair> genuine, impostor;
    for (size_t a = 0; a < faces.size(); ++a)
        for (size_t b = a + 1; b < faces.size(); ++b) {
            // Enrolled a, scored b; the gallery of one face per person makes it symmetric.
            const double sim = gallery.sim(static_cast<int32_t>(a), ruler.project(feats[b]));
            // Without the test for an empty label, two unlabelled faces would compare equal and
            // count as genuine.
            const bool same = !faces[a].label.empty() && faces[a].label == faces[b].label;
            (same ? genuine : impostor).push_back({a, b, sim});
        }
    // Puts the highest similarity first. The summary below relies on this when it takes the last
    // genuine pair as the lowest and the first impostor as the highest.
    const auto byLess = [](const Pair& x, const Pair& y) { return x.sim > y.sim; };
    std::sort(genuine.begin(), genuine.end(), byLess);
    std::sort(impostor.begin(), impostor.end(), byLess);
    std::printf("\n%s: threshold %.2f (a lone enrolled person is recognised at or above it), margin %.2f\n", title,
                gallery.theta(), gallery.margin());
    std::printf("  %-44s %7s   | %-44s %7s\n", "genuine pair", "sim", "impostor pair", "sim");
    const size_t rows = std::max(genuine.size(), impostor.size());
    // One column: the pair's faces, its similarity and "+" at or above the threshold.
    const auto cell = [&](const std::vector<Pair>& list, size_t i) {
        // Fills the shorter list's column with blanks of a cell's usual width: 44 for the names, 1
        // space, 7 for the number and 2 for the mark make 54.
        if (i >= list.size())
            return std::string(54, ' ');
        const Pair& p = list[i];
        char value[32];
        std::snprintf(value, sizeof value, "%7.3f%s", p.sim, p.sim >= gallery.theta() ? " +" : "  ");
        std::string text = faces[p.a].name + " ~ " + faces[p.b].name;
        // Pads short names to 44 but never cuts longer ones, which push the rest of the row to the
        // right.
        text.resize(std::max<size_t>(text.size(), 44), ' ');
        return text + " " + value;
    };
    for (size_t i = 0; i < rows; ++i)
        std::printf("  %s | %s\n", cell(genuine, i).c_str(), cell(impostor, i).c_str());
    const auto above = [&](const std::vector<Pair>& list) {
        return std::count_if(list.begin(), list.end(), [&](const Pair& p) { return p.sim >= gallery.theta(); });
    };
    // front() and back() are undefined on an empty list, so a missing kind of pair prints as
    // 0.000; the "of 0" beside it tells this from a real value.
    double lowestGenuine = genuine.empty() ? 0.0 : genuine.back().sim;
    double highestImpostor = impostor.empty() ? 0.0 : impostor.front().sim;
    std::printf("  (+ at or above the threshold) genuine %td of %zu, impostor %td of %zu; lowest genuine %.3f, "
                "highest impostor %.3f\n",
                above(genuine), genuine.size(), above(impostor), impostor.size(), lowestGenuine, highestImpostor);
}

int run(int argc, char** argv) {
    std::filesystem::path rulerDir, faceDir, runtime = ORVANE_RULER_ORT_PATH;
    if (const char* dir = std::getenv("OV_FACE_DIR"))
        faceDir = dir;
    // Label and file. The first '=' splits them, so "ann=a=b.jpg" is the file "a=b.jpg" with label
    // "ann", and a path that contains '=' can be given without a label as "=a=b.jpg".
    std::vector<std::pair<std::string, std::filesystem::path>> pictures;
    ArgumentReader args(argc, argv);
    while (args.more()) {
        const std::string arg = args.next();
        if (arg == "--ruler")
            rulerDir = args.value(arg);
        else if (arg == "--faces")
            faceDir = args.value(arg);
        else if (arg == "--runtime")
            runtime = args.value(arg);
        else if (!arg.empty() && arg[0] == '-')
            throw UsageError("unknown option " + arg);
        else if (const size_t eq = arg.find('='); eq != std::string::npos)
            pictures.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
        else
            pictures.emplace_back("", arg);
    }
    if (rulerDir.empty() || faceDir.empty() || pictures.size() < 2)
        throw UsageError("needs --ruler, a face model folder (--faces or OV_FACE_DIR) and at least two pictures");

    // Loaded before any picture is read, so a folder the engine refuses ends the run early.
    rr::Engine engine;
    if (!engine.load(rulerDir.string())) {
        std::fprintf(stderr, "orvane-measure-ruler: the engine does not load %s: %s\n", rulerDir.string().c_str(),
                     engine.load_error().c_str());
        return 1;
    }
    orvane::StillFaceDetector detector(faceDir, runtime);
    std::vector<Face> faces;
    for (const auto& [label, file] : pictures) {
        const std::vector<FoundFace> found = scoredFaces(detector, readPicture(file));
        // Noted and passed over; the count of faces further down decides whether enough are left.
        if (found.empty())
            std::printf("%s: no face the engine would score\n", file.string().c_str());
        for (size_t i = 0; i < found.size(); ++i) {
            Face f;
            f.name = file.filename().string();
            if (found.size() > 1) { // appended, not "#" + a temporary, which GCC 12 misreads at -O3
                f.name += '#';
                f.name += std::to_string(i + 1);
            }
            // Just the first face found takes the picture's label. Other people in the same photo
            // must not inherit it, or they would be counted as genuine pairs.
            f.label = i == 0 ? label : "";
            f.found = found[i];
            faces.push_back(f);
        }
    }
    // Two pictures are no guarantee of two faces, and with fewer there is no pair to report.
    if (faces.size() < 2) {
        std::fprintf(stderr, "orvane-measure-ruler: fewer than two faces to compare\n");
        return 1;
    }
    std::vector<rr::Feat> feats;
    for (size_t i = 0; i < faces.size(); ++i) {
        const FoundFace& f = faces[i].found;
        // The index is the person number, so gallery.sim(a, ...) in report() scores against
        // faces[a].
        engine.enroll_add_face(static_cast<int32_t>(i), f.sample.crop.data(), f.sample.mesh.data(), f.confidence,
                               f.scale, false);
        // Taken from the engine's own model, so the scored features rest on the reference shape of
        // the loaded folder.
        feats.push_back(engine.model().feats(f.sample.crop.data(), f.sample.mesh.data()));
        std::printf("face %-28s label %-6s occlusion %.2f\n", faces[i].name.c_str(),
                    faces[i].label.empty() ? "-" : faces[i].label.c_str(), feats.back().occ);
    }
    // fit() has to account for as many people as there are faces, or report() would ask for some
    // that are not enrolled. Both galleries are tested because they are dereferenced below.
    if (engine.fit() != static_cast<int32_t>(faces.size()) || !engine.full_gallery() || !engine.upper_gallery()) {
        std::fprintf(stderr, "orvane-measure-ruler: the engine did not fit its galleries\n");
        return 1;
    }
    report("full-face ruler", faces, *engine.full_gallery(), engine.full_ruler(), feats);
    report("upper-face ruler", faces, *engine.upper_gallery(), engine.upper_ruler(), feats);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return toolMain(argc, argv, "orvane-measure-ruler", kHelp, run);
}
