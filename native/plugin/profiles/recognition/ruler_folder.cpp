// Loading a whole engine from the ruler folder: meta.txt, the reference shape and the two rulers,
// each file checked for its exact size and its values for being usable.

#include "profiles/recognition/engine.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace rr {
namespace {

// Fills an engine from a folder in a fixed order: meta.txt, the reference shape, the rulers "r"
// and "ru", a dimension check, and last the optional thresholds. Binary files hold raw values
// without a header, so their expected size comes from constants or from the dimensions in
// meta.txt, and readf() insists on exactly that size. The first problem stops the load, with its
// reason stored through fail(). Members filled before that point keep their new contents, so an
// engine is usable only after load() has returned true.
static_assert(std::endian::native == std::endian::little, "ruler files are read as little-endian values");

constexpr size_t kRefValues = kShapePoints * 3;
constexpr size_t kRefBytes = kRefValues * 8; // 11,232

template <typename T>
std::vector<T> valuesOf(const std::vector<char>& bytes) {
    // Copying the bytes into a typed vector avoids reading a char buffer through a pointer of
    // another type, which alignment and aliasing rules forbid.
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

bool allFinite(const auto& values) {
    for (auto v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// A feature record of zero blocks with the lengths the model gives them.
Feat zeroRecord(const Model& model) {
    // These lengths have to match what the model produces, because load() measures each ruler's
    // blocks on this record. A changed block length must be changed here as well.
    Feat f;
    f.tex.assign(kTexLength, 0.0);
    f.tex2.assign(kTexLength, 0.0);
    f.col.assign(30, 0.0);
    f.colr.assign(17, 0.0);
    f.shape.assign(kSubsetSize * 3, 0.0);
    f.tex_up.assign(kTexUpLength, 0.0);
    f.tex2_up.assign(kTexUpLength, 0.0);
    f.col_up.assign(24, 0.0);
    f.colr_up.assign(13, 0.0);
    // The upper subset is derived by set_ref(), so the reference shape has to be in the model
    // before this runs.
    f.shape_up.assign(model.upper().size() * 3, 0.0);
    return f;
}

} // namespace

// Returning false lets a caller record the reason and leave in one statement.
bool Engine::fail(std::string why) {
    error_ = std::move(why);
    return false;
}

// Only regular files are opened: a pipe or device in the folder would block or never end.
static bool regularFile(const std::string& path) {
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Succeeds only when the file holds exactly n bytes. The buffer is resized before reading, so
// after a failure its contents must not be used.
bool Engine::readf(const std::string& path, std::vector<char>& buffer, size_t n) {
    if (!regularFile(path))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    buffer.resize(n);
    if (n > 0 && !in.read(buffer.data(), static_cast<std::streamsize>(n)))
        return false;
    char extra = 0;
    return !in.read(&extra, 1); // a longer file fails
}

bool Engine::load(const std::string& folder) {
    error_.clear();
    std::ifstream metaFile;
    if (regularFile(folder + "/meta.txt"))
        metaFile.open(folder + "/meta.txt", std::ios::binary);
    if (!metaFile.is_open() || !metaFile)
        return fail("meta.txt missing");
    std::string text;
    char chunk[4096];
    // The last read usually comes up short and sets the stream's fail state, yet gcount() still
    // reports its bytes, so the tail is appended; the read after it yields 0 and ends the loop.
    while (text.size() < kMetaReadLimit && metaFile.read(chunk, sizeof chunk).gcount() > 0)
        text.append(chunk, static_cast<size_t>(metaFile.gcount()));
    if (text.size() > kMetaReadLimit)
        text.resize(kMetaReadLimit);
    const MetaEntries meta = parse_meta(text);

    std::vector<char> bytes;
    if (!readf(folder + "/ref.bin", bytes, kRefBytes))
        return fail("ref.bin missing or not 11232 bytes");
    const std::vector<double> ref = valuesOf<double>(bytes);
    if (!allFinite(ref))
        return fail("ref.bin holds a value that is not finite");
    // Has to come before zeroRecord() below, which needs the upper subset derived from these
    // coordinates.
    model_.set_ref(ref.data());

    // load_ruler() has already stored the reason, so a plain false is enough here.
    if (!load_ruler(folder, "r", meta.strings, meta.ints, r_) ||
        !load_ruler(folder, "ru", meta.strings, meta.ints, ru_))
        return false;

    // Joining a zero record shows how many inputs a ruler's block list really yields. A ruler
    // listing tex and col, for example, needs D = 944 + 30 = 974. Without this check, project()
    // would quietly use only the shorter length.
    const Feat zeros = zeroRecord(model_);
    for (const Ruler* ruler : {&r_, &ru_})
        if (ruler->cat(zeros).size() != static_cast<size_t>(ruler->D))
            return fail("a ruler's dimension differs from the length of its blocks");

    // The conf line is optional, and a threshold it does not name keeps its present value.
    if (const auto conf = meta.strings.find("conf"); conf != meta.strings.end()) {
        std::string_view rest = conf->second;
        while (!rest.empty()) {
            const size_t space = rest.find(' ');
            const std::string_view token = rest.substr(0, space);
            rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
            const size_t eq = token.find('=');
            // Repeated spaces produce empty tokens, which are passed over here like any other
            // token without an equals sign.
            if (eq == std::string_view::npos)
                continue;
            const std::string_view key = token.substr(0, eq);
            const double value = leading_number(token.substr(eq + 1));
            // A number too large for a double arrives as infinity and leaves the threshold as it
            // was.
            if (!std::isfinite(value))
                continue;
            if (key == "theta")
                theta = value;
            else if (key == "margin")
                margin = value;
            else if (key == "theta_up")
                theta_up = value;
            else if (key == "margin_up")
                margin_up = value;
        }
    }
    return true;
}

// The name is the prefix of both the meta keys and the files: "r" reads the entries r_use and r_P
// and the files r_P.bin, r_mu.bin and r_sd.bin. The ruler is filled in place, so a failure can
// leave it partly replaced.
bool Engine::load_ruler(const std::string& folder, const std::string& name,
                        const std::map<std::string, std::string>& strings,
                        const std::map<std::string, std::vector<int64_t>>& ints, Ruler& ruler) {
    const auto use = strings.find(name + "_use");
    const auto dims = ints.find(name + "_P");
    if (use == strings.end() || dims == ints.end())
        return fail(name + ": block list or dimensions missing");
    if (dims->second.size() != 2)
        return fail(name + ": the dimension line does not hold exactly two values");

    ruler.blocks.clear();
    ruler.weights.clear();
    std::string_view list = use->second;
    // The list "tex:1,col:0.5" gives the blocks tex and col with weights 1 and 0.5. An empty list
    // or a trailing comma leaves a token without a colon and fails the load.
    for (;;) {
        const size_t comma = list.find(',');
        const std::string_view token = list.substr(0, comma);
        const size_t colon = token.find(':');
        if (colon == std::string_view::npos)
            return fail(name + ": block token without ':'");
        const double weight = leading_number(token.substr(colon + 1));
        if (!std::isfinite(weight))
            return fail(name + ": block weight is not finite");
        ruler.blocks.emplace_back(token.substr(0, colon));
        ruler.weights.push_back(weight);
        if (comma == std::string_view::npos)
            break;
        list = list.substr(comma + 1);
    }

    const int64_t D = dims->second[0], K = dims->second[1];
    // Checked while still 64 bits wide, so the casts below cannot truncate. The limits also cap
    // the matrix file at 100,000 x 4,096 x 4 = 1,638,400,000 bytes.
    if (D < 1 || D > kMaxRulerInput || K < 1 || K > kMaxRulerOutput)
        return fail(name + ": dimensions out of range");
    ruler.D = static_cast<int32_t>(D);
    ruler.K = static_cast<int32_t>(K);
    const auto d = static_cast<size_t>(D), k = static_cast<size_t>(K);

    std::vector<char> bytes;
    // The matrix is stored as 4-byte floats, while mean and spread are 8-byte doubles. With D =
    // 974 and K = 128 the file has to hold 498,688 bytes.
    if (!readf(folder + "/" + name + "_P.bin", bytes, d * k * 4))
        return fail(name + "_P.bin missing or of the wrong size");
    ruler.P = valuesOf<float>(bytes);
    if (!readf(folder + "/" + name + "_mu.bin", bytes, d * 8))
        return fail(name + "_mu.bin missing or of the wrong size");
    ruler.mu = valuesOf<double>(bytes);
    if (!readf(folder + "/" + name + "_sd.bin", bytes, d * 8))
        return fail(name + "_sd.bin missing or of the wrong size");
    ruler.sd = valuesOf<double>(bytes);

    // project() divides by each spread, so a zero would put infinities or NaN into every
    // projection.
    for (double s : ruler.sd)
        if (!(std::isfinite(s) && s > 0.0))
            return fail(name + "_sd.bin holds a spread that is not positive and finite");
    if (!allFinite(ruler.mu) || !allFinite(ruler.P))
        return fail(name + ": mean or projection holds a value that is not finite");
    // An unknown name would otherwise only yield an empty block in cat(), so it is rejected here
    // with a message that names it.
    for (const std::string& block : ruler.blocks)
        if (!known_block(block))
            return fail(name + ": unknown block " + block);
    return true;
}

} // namespace rr
