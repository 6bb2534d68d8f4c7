// libFuzzer target: a ruler folder whose meta.txt is the input, beside a fixed reference shape and
// small ruler files. Loading must never crash or throw; a folder that loads must hold rulers whose
// blocks have exactly D values and whose spreads are positive and finite.
#include "profiles/recognition/engine.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void put(const std::filesystem::path& file, const void* data, size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A folder with ref.bin and rulers for "colr" (D 17) and "colr_up" (D 13), K 2, made once.
const std::filesystem::path& folder() {
    static const std::filesystem::path made = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("orvane-fuzz-ruler-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::vector<double> ref(468 * 3);
        for (size_t i = 0; i < ref.size(); ++i)
            ref[i] = static_cast<double>((i * 37) % 101) - 50.0;
        put(dir / "ref.bin", ref.data(), ref.size() * 8);
        for (const auto& [name, d] : {std::pair{"r", 17}, std::pair{"ru", 13}}) {
            const std::vector<float> P(static_cast<size_t>(d * 2), 0.5f);
            const std::vector<double> mu(static_cast<size_t>(d), 0.0), sd(static_cast<size_t>(d), 1.0);
            put(dir / (std::string(name) + "_P.bin"), P.data(), P.size() * 4);
            put(dir / (std::string(name) + "_mu.bin"), mu.data(), mu.size() * 8);
            put(dir / (std::string(name) + "_sd.bin"), sd.data(), sd.size() * 8);
        }
        return dir;
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    put(folder() / "meta.txt", data, size);
    rr::Engine engine;
    bool loaded = false;
    try {
        loaded = engine.load(folder().string());
    } catch (...) {
        std::abort();
    }
    if (loaded != engine.load_error().empty())
        std::abort();
    if (!loaded)
        return 0;
    for (const rr::Ruler* ruler : {&engine.full_ruler(), &engine.upper_ruler()}) {
        if (ruler->mu.size() != static_cast<size_t>(ruler->D) || ruler->P.size() != static_cast<size_t>(ruler->D) * static_cast<size_t>(ruler->K))
            std::abort();
        for (double s : ruler->sd)
            if (!(s > 0.0 && std::isfinite(s)))
                std::abort();
        rr::Feat zero;
        zero.colr.assign(17, 0.0);
        zero.colr_up.assign(13, 0.0);
        if (ruler->cat(zero).size() != static_cast<size_t>(ruler->D))
            std::abort();
    }
    return 0;
}
