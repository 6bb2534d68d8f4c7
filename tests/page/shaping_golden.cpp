// Writes the face-shaping golden cases for the page's preview core: the synthetic meshes, each
// case's inputs in the page's own form and the real shaping code's results, as one JSON file.
// Usage: page_shaping_golden <output.json>
#include "shaping/face_shaping.h"
#include "synthetic_face.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// The page's item keys in the order of face_shape::Item.
const char* const kKeys[face_shape::kItemCount] = {
    "smooth",     "small",      "thin",      "narrow",     "jawline",   "jawbone",    "cheekbone", "short",
    "vface",      "chin",       "lower",     "middle",     "upper",     "hairline",   "bigeye",    "brighteye",
    "eyedist",    "eyecorner",  "eyeheight", "eyetilt",    "nosethin",  "bridge",     "noseheight", "nosesize",
    "nose3d",     "tipup",      "hump",      "root",       "teeth",     "mouthsize",  "mouthheight", "mouthtilt",
    "lips",       "smilelip",   "smile",     "browheight", "browdist",  "browpeak",   "browtilt",  "browsmooth",
    "willow",     "sword",      "forehead",  "temple",     "lowerlid",  "noserot",    "mlip",      "browthick",
    "nasolabial"};

// The position found in kKeys is the item's index in the shaping amounts, so a key out of order
// would silently drive another item. An unknown key ends the program, so a misspelled case never
// reaches the output.
int itemIndex(const std::string& key) {
    for (int k = 0; k < face_shape::kItemCount; ++k)
        if (key == kKeys[k])
            return k;
    std::fprintf(stderr, "unknown item %s\n", key.c_str());
    std::exit(1);
}

// Page values ({key: number | {l, r}}) to the shaping amounts.
face_shape::Values toValues(const json& values) {
    // Items that a case does not name keep the amounts a fresh Values starts with.
    face_shape::Values v;
    for (const auto& [key, value] : values.items()) {
        const auto k = static_cast<std::size_t>(itemIndex(key));
        // A plain number sets both sides: "thin": 0.6 gives left 0.6 and right 0.6, while
        // "jawline": {"l": 0.2, "r": -0.6} sets each side on its own.
        if (value.is_number()) {
            v.left[k] = v.right[k] = value.get<double>();
        } else {
            // at() throws when a side is missing, so a pair has to give both, even where one is 0.
            v.left[k] = value.at("l").get<double>();
            v.right[k] = value.at("r").get<double>();
        }
    }
    return v;
}

// A mirrored synthetic face and an uneven one (every point nudged by a fixed pattern).
std::vector<double> mesh(const std::string& name) {
    if (name == "upright")
        return orvane::test::syntheticFace(640, 360, 300);
    if (name == "tilted")
        return orvane::test::syntheticFace(600, 380, 260, 0.21);
    if (name == "small")
        return orvane::test::syntheticFace(300, 330, 120);
    // Any name but the three above gets this mesh, which the cases call "uneven".
    std::vector<double> lm = orvane::test::syntheticFace(620, 350, 280, -0.08);
    // The index counts single numbers of the flat list, not points, so neighbouring coordinates
    // move by different amounts, at most 3 either way: the first by 3 * sin(0.3), about 0.89, the
    // second by 3 * sin(1.0), about 2.52. The formula has no random part, so each call gives the
    // same mesh.
    for (std::size_t i = 0; i < lm.size(); ++i)
        lm[i] += 3.0 * std::sin(0.7 * static_cast<double>(i) + 0.3);
    return lm;
}

// A reader has to look at hasWarp first: the grid fields are written only when it is true, while
// fw and ring are there for every face.
json toJson(const face_shape::Result& r) {
    json out{{"fw", r.fw}, {"hasWarp", r.hasWarp}};
    // Starting from an array writes an empty ring as [] and not as null.
    json ring = json::array();
    for (const auto& p : r.ring)
        ring.push_back({p[0], p[1]});
    out["ring"] = ring;
    if (r.hasWarp) {
        out["n"] = r.n;
        out["box"] = r.box;
        out["ga"] = r.ga;
        out["gf"] = r.gf;
        out["dx"] = r.dx;
        out["dy"] = r.dy;
        out["shapeScale"] = r.shapeScale;
        out["refineScale"] = r.refineScale;
    }
    return out;
}

// Each row is read by position, in the field order of RefineEntry: an integer, four numbers and a
// flag, as in [152, 0.0, 0.05, 0.12, 0.45, false]. The flag must be true or false, because
// get<bool>() throws on a number.
std::vector<face_shape::RefineEntry> toRows(const json& rows) {
    std::vector<face_shape::RefineEntry> out;
    for (const json& row : rows)
        out.push_back({row[0].get<std::int32_t>(), row[1].get<double>(), row[2].get<double>(), row[3].get<double>(),
                       row[4].get<double>(), row[5].get<bool>()});
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: page_shaping_golden <output.json>\n");
        return 2;
    }
    // A case gives only what differs from the defaults filled in below. The "nose" case, for one,
    // runs with gain 1, yaw 0 and a 1280 by 720 picture.
    const json cases = json::parse(R"([
      {"name": "contour items", "mesh": "upright", "values": {"thin": 0.6, "small": 0.4, "chin": -0.5, "hairline": 0.7,
        "forehead": 0.5, "temple": -0.4, "upper": 0.3, "middle": 0.4, "lower": -0.3, "short": 0.2, "narrow": 0.5}},
      {"name": "split contour", "mesh": "uneven", "yaw": 12, "values": {"thin": {"l": 0.8, "r": 0},
        "jawline": {"l": 0.2, "r": -0.6}, "vface": {"l": 0.5, "r": 0.5}, "cheekbone": {"l": -0.3, "r": 0.4},
        "smooth": {"l": 0, "r": 0.9}, "jawbone": 0.5}},
      {"name": "eyes and mouth", "mesh": "tilted", "gain": 0.8, "values": {"bigeye": 0.7, "eyedist": -0.4,
        "eyeheight": 0.3, "eyetilt": {"l": 0.5, "r": -0.2}, "eyecorner": 0.6, "lowerlid": 0.4, "mouthsize": -0.5,
        "mouthheight": 0.3, "mouthtilt": 0.6, "lips": 0.5, "mlip": 0.7, "smilelip": 0.8, "smile": {"l": 0.4, "r": 0.9}}},
      {"name": "nose", "mesh": "uneven", "values": {"nosethin": 0.7, "bridge": 0.5, "noseheight": -0.6,
        "nosesize": 0.4, "tipup": 0.8, "hump": 0.6, "noserot": -0.7}},
      {"name": "brows", "mesh": "upright", "yaw": -20, "values": {"browheight": 0.5, "browdist": -0.3,
        "browtilt": {"l": 0.6, "r": 0.2}, "browthick": -0.7, "browpeak": 0.5, "browsmooth": 0.6, "willow": 0.4,
        "sword": {"l": 0, "r": 0.8}}},
      {"name": "everything at once", "mesh": "uneven", "gain": 1.0, "values": {"thin": 1, "small": 1, "narrow": 1,
        "vface": 1, "chin": 1, "bigeye": 1, "nosesize": -1, "mouthsize": 1, "browheight": 1, "smooth": 1,
        "jawbone": 1, "cheekbone": 1, "lower": 1, "short": -1}},
      {"name": "colour items only", "mesh": "upright", "values": {"brighteye": 0.8, "teeth": 0.5}},
      {"name": "one dragged point", "mesh": "upright", "values": {},
        "refine": [[152, 0.0, 0.05, 0.12, 0.45, false]]},
      {"name": "points pushed together", "mesh": "tilted", "values": {"thin": 0.3},
        "refine": [[58, 0.06, 0.0, 0.12, 0.2, false], [132, -0.06, 0.0, 0.12, 0.2, false],
                   [288, -0.04, 0.01, 0.12, 0.45, false], [33, 0.03, 0.02, 0.26, 0.55, true]]},
      {"name": "grid clipped by the picture", "mesh": "upright", "width": 700, "height": 420, "values": {"thin": 0.5}},
      {"name": "grid under four pixels", "mesh": "small", "width": 3, "height": 600, "values": {"thin": 0.5}},
      {"name": "two faces", "mesh": "upright", "second": "small", "values": {"small": 1}}
    ])");
    // Each mesh is stored once under its name and the cases refer to it by that name, so a reader
    // needs no mesh generator of its own.
    json out{{"meshes", json::object()}, {"cases", json::array()}};
    for (const char* name : {"upright", "tilted", "small", "uneven"})
        out["meshes"][name] = mesh(name);
    // Taken by copy, because cases is const and the copy is completed before it is written out.
    for (json c : cases) {
        // The defaults are written back into the case, so the output states every input used and
        // the reader need not repeat them.
        c["gain"] = c.value("gain", 1.0);
        c["yaw"] = c.value("yaw", 0.0);
        c["width"] = c.value("width", 1280.0);
        c["height"] = c.value("height", 720.0);
        // Must stay equal to the 40 passed to computeFace below, or the file would state another
        // grid than the one behind its results.
        c["gridN"] = 40;
        if (!c.contains("refine"))
            c["refine"] = json::array();
        const face_shape::Values values = toValues(c["values"]);
        const std::vector<face_shape::RefineEntry> rows = toRows(c["refine"]);
        // A case with "second" yields two results, in the order first mesh, second mesh, both
        // computed from the same values, gain, yaw and refine rows.
        std::vector<face_shape::Result> results;
        std::vector<std::string> meshes{c["mesh"].get<std::string>()};
        if (c.contains("second"))
            meshes.push_back(c["second"].get<std::string>());
        // A case without refine rows passes a null pointer, not an empty list.
        for (const std::string& m : meshes)
            results.push_back(face_shape::computeFace(mesh(m), values, c["gain"].get<double>(), c["yaw"].get<double>(),
                                                      c["width"].get<double>(), c["height"].get<double>(), 40,
                                                      rows.empty() ? nullptr : &rows));
        // combine works on the list in place and runs before the results are turned into JSON, so
        // "two faces" records the combined state. A single face skips it.
        if (results.size() > 1)
            face_shape::combine(results);
        // An array even for one face, so the reader handles both kinds of case alike.
        json expected = json::array();
        for (const auto& r : results)
            expected.push_back(toJson(r));
        c["expected"] = expected;
        out["cases"].push_back(c);
    }
    std::ofstream file(argv[1], std::ios::binary);
    // The JSON library prints finite doubles with enough digits to read back the same value, so
    // the comparison loses nothing to the text form.
    file << out.dump();
    return file.good() ? 0 : 1;
}
