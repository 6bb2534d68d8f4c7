// Synthetic face meshes and ruler folders for the recognition tests.

#include "recognition_support.h"

#include "profiles/recognition/meta_text.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <stdexcept>

namespace orvane::test {

// Builds synthetic inputs in memory and writes them out as the folder a ruler is loaded from. The
// mesh made here also supplies the reference shape in usableRuler, which measures D from each
// block list, fills both rulers and returns a spec that tests may change before writeRulerFolder
// puts it on disk. D, K and the vectors are stored separately, so a change to D or K needs another
// fillRuler if the binary files are to agree with meta.txt. standardise needs a filled spec and
// changes only memory, so it belongs before the write.
std::vector<float> frontalMesh(double cx, double cy, double width, double yaw) {
    const double u = width / 100.0; // face units: outer eye corners 50 apart, cheeks 80 apart
    std::vector<float> m(rr::kMeshPoints * 3);
    const auto put = [&](int k, double x, double y, double z) {
        m[static_cast<size_t>(k) * 3] = static_cast<float>(cx + x * u);
        m[static_cast<size_t>(k) * 3 + 1] = static_cast<float>(cy + y * u);
        m[static_cast<size_t>(k) * 3 + 2] = static_cast<float>(z * u);
    };
    // The rest spread over an ellipse with a dome for depth.
    for (int k = 0; k < rr::kMeshPoints; ++k) {
        // The square root spreads the points evenly over the area, and the half keeps r strictly
        // between 0 and 1, so depth runs from about -30 in the middle to nearly 0 at the rim.
        const double r = std::sqrt((k + 0.5) / rr::kMeshPoints), a = k * 2.399963229728653;
        const double x = 38.0 * r * std::cos(a), y = 52.0 * r * std::sin(a);
        put(k, x, y, -30.0 * (1.0 - r * r));
    }
    const auto eye = [&](const int(&ids)[16], double ex) {
        for (int i = 0; i < 16; ++i) {
            const double a = i * 2.0 * M_PI / 16.0;
            put(ids[i], ex + 10.0 * std::cos(a), -15.0 + 4.0 * std::sin(a), -20.0);
        }
    };
    const int ea[16] = {33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246};
    const int eb[16] = {362, 382, 381, 380, 374, 373, 390, 249, 263, 466, 388, 387, 386, 385, 384, 398};
    eye(ea, -15.0);
    eye(eb, 15.0);
    // The eye rings have already placed these corners, so these calls must come after them to win.
    // The outer corners end 25 + 25 = 50 units apart, which is 20 pixels for a width of 40.
    put(33, -25.0, -15.0, -20.0);
    put(263, 25.0, -15.0, -20.0);
    put(133, -5.0, -15.0, -22.0);
    put(362, 5.0, -15.0, -22.0);
    put(168, 0.0, -16.0, -26.0);
    put(6, 0.0, -10.0, -30.0);
    put(197, 0.0, -5.0, -33.0);
    put(195, 0.0, 0.0, -36.0);
    put(5, 0.0, 4.0, -38.0);
    put(4, 0.0, 6.0, -40.0);
    put(1, yaw * 100.0, 8.0, -42.0);
    put(151, 0.0, -40.0, -20.0);
    put(9, 0.0, -28.0, -24.0);
    put(8, 0.0, -22.0, -25.0);
    put(10, 0.0, -50.0, -10.0);
    put(108, -12.0, -42.0, -18.0);
    put(337, 12.0, -42.0, -18.0);
    put(234, -40.0, 0.0, 0.0);
    put(454, 40.0, 0.0, 0.0);
    put(127, -38.0, -12.0, 0.0);
    put(356, 38.0, -12.0, 0.0);
    put(61, -14.0, 26.0, -24.0);
    put(291, 14.0, 26.0, -24.0);
    put(152, 0.0, 48.0, -18.0);
    return m;
}

rr::Ruler blocksOf(const std::string& use) {
    rr::Ruler ruler;
    for (size_t start = 0;;) {
        const size_t comma = use.find(',', start);
        const std::string token = use.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Without a colon find returns npos: the name is then the whole token, and npos + 1 wraps
        // to 0, so the whole token is read as the weight too. A trailing comma adds a last block
        // with an empty name.
        ruler.blocks.push_back(token.substr(0, token.find(':')));
        ruler.weights.push_back(rr::leading_number(token.substr(token.find(':') + 1)));
        if (comma == std::string::npos)
            return ruler;
        start = comma + 1;
    }
}

int64_t blockLength(const std::string& use, const std::vector<double>& ref) {
    rr::Model model;
    model.set_ref(ref.data());
    // Only lengths matter here, so the vectors are sized but hold no features, and no crop or mesh
    // is needed.
    rr::Feat f;
    f.tex.resize(rr::kTexLength);
    f.tex2.resize(rr::kTexLength);
    f.col.resize(30);
    f.colr.resize(17);
    f.shape.resize(rr::kSubsetSize * 3);
    f.tex_up.resize(rr::kTexUpLength);
    f.tex2_up.resize(rr::kTexUpLength);
    f.col_up.resize(24);
    f.colr_up.resize(13);
    f.shape_up.resize(model.upper().size() * 3);
    int64_t total = 0;
    for (const std::string& block : blocksOf(use).blocks)
        total += static_cast<int64_t>(f.block(block).size());
    return total;
}

void fillRuler(RulerFiles& ruler, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    ruler.P.resize(static_cast<size_t>(ruler.D * ruler.K));
    for (float& v : ruler.P)
        v = normal(random);
    ruler.mu.assign(static_cast<size_t>(ruler.D), 0.0);
    ruler.sd.assign(static_cast<size_t>(ruler.D), 1.0);
}

RulerFolderSpec usableRuler(int64_t K, uint32_t seed) {
    RulerFolderSpec spec;
    const std::vector<float> mesh = frontalMesh(0.0, 0.0, 100.0);
    // The mesh has more points than the reference shape, so only its leading kShapePoints are
    // taken, widened from float to double.
    spec.ref.assign(mesh.begin(), mesh.begin() + rr::kShapePoints * 3);
    spec.r.use = "tex:1,tex2:1,col:0.02,colr:0.05,shape:2";
    spec.ru.use = "tex_up:1,tex2_up:1,col_up:0.02,colr_up:0.05,shape_up:2";
    for (RulerFiles* ruler : {&spec.r, &spec.ru}) {
        ruler->D = blockLength(ruler->use, spec.ref);
        ruler->K = K;
        // The seed moves on between the rulers so their projections differ: the default 7 serves r
        // and 8 serves ru.
        fillRuler(*ruler, seed++);
    }
    return spec;
}

std::string metaText(const RulerFolderSpec& spec) {
    // The x stands for the token that the reader skips before the two dimensions. The extra lines
    // come last, so a repeated key there replaces the one above.
    return "r_use " + spec.r.use + "\nr_P x " + std::to_string(spec.r.D) + " " + std::to_string(spec.r.K) +
           "\nru_use " + spec.ru.use + "\nru_P x " + std::to_string(spec.ru.D) + " " + std::to_string(spec.ru.K) +
           "\n" + spec.extraMeta;
}

std::string bytesOf(const void* data, size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

void writeRulerFolder(const std::filesystem::path& folder, const RulerFolderSpec& spec) {
    std::filesystem::create_directories(folder);
    writeBytes(folder / "meta.txt", metaText(spec));
    writeBytes(folder / "ref.bin", bytesOf(spec.ref.data(), spec.ref.size() * 8));
    for (const auto& [name, ruler] : {std::pair{"r", &spec.r}, std::pair{"ru", &spec.ru}}) {
        writeBytes(folder / (std::string(name) + "_P.bin"), bytesOf(ruler->P.data(), ruler->P.size() * 4));
        writeBytes(folder / (std::string(name) + "_mu.bin"), bytesOf(ruler->mu.data(), ruler->mu.size() * 8));
        writeBytes(folder / (std::string(name) + "_sd.bin"), bytesOf(ruler->sd.data(), ruler->sd.size() * 8));
    }
}

void standardise(RulerFolderSpec& spec, const std::vector<std::pair<const uint8_t*, const float*>>& faces) {
    rr::Model model;
    model.set_ref(spec.ref.data());
    for (auto* files : {&spec.r, &spec.ru}) {
        const rr::Ruler ruler = blocksOf(files->use);
        const auto d = static_cast<size_t>(files->D);
        std::vector<double> sum(d, 0.0), squares(d, 0.0);
        for (const auto& [crop, mesh] : faces) {
            // cat returns the weighted values before any mean is taken off, so mu and sd come out
            // on the scale of the weighted blocks. At least one face is required, as n is a
            // divisor.
            const std::vector<double> x = ruler.cat(model.feats(crop, mesh));
            for (size_t j = 0; j < d; ++j) {
                sum[j] += x[j];
                squares[j] += x[j] * x[j];
            }
        }
        const auto n = static_cast<double>(faces.size());
        for (size_t j = 0; j < d; ++j) {
            files->mu[j] = sum[j] / n;
            // Rounding can push the variance slightly below zero, and the clamp keeps the root
            // from giving NaN. Values 2 and 4 give mean 3 and variance 20 / 2 - 9 = 1.
            const double spread = std::sqrt(std::max(squares[j] / n - files->mu[j] * files->mu[j], 0.0));
            // A value that is the same in all faces gets 1, because a ruler with a zero spread
            // fails to load.
            files->sd[j] = spread > 1e-6 ? spread : 1.0;
        }
    }
}

} // namespace orvane::test
