// Little-endian files of the ruler folder, written into a staging folder that is renamed into
// place once every file is complete.

#include "ruler_folder_writer.h"

#include <cstring>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace orvane::ruler {

namespace {

template <typename T> std::string littleEndian(const std::vector<T>& values) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    std::string bytes;
    bytes.reserve(values.size() * sizeof(T));
    for (const T& v : values) {
        uint64_t bits = 0;
        if constexpr (sizeof(T) == 4) {
            uint32_t b32 = 0;
            std::memcpy(&b32, &v, 4);
            bits = b32;
        } else {
            std::memcpy(&bits, &v, 8);
        }
        for (size_t shift = 0; shift < sizeof(T) * 8; shift += 8)
            bytes.push_back(static_cast<char>((bits >> shift) & 0xFFu));
    }
    return bytes;
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw WriteError("cannot write " + file.string());
}

std::string rulerLines(const std::string& name, const LearntRuler& ruler) {
    return name + "_use " + ruler.use + "\n" + name + "_P dims " + std::to_string(ruler.D) + " " +
           std::to_string(ruler.K) + "\n";
}

bool replaceable(const std::filesystem::path& target) {
    std::error_code error;
    if (!std::filesystem::is_directory(target, error))
        return false;
    return std::filesystem::is_empty(target, error) || std::filesystem::is_regular_file(target / "meta.txt", error);
}

} // namespace

std::string metaText(const RulerFolderContent& content) {
    std::string text = "version " + content.version + "\n";
    text += rulerLines("r", content.full);
    text += rulerLines("ru", content.upper);
    if (!content.conf.empty())
        text += "conf " + content.conf + "\n";
    return text;
}

void writeRulerFolder(const std::filesystem::path& target, const RulerFolderContent& content,
                      const FolderCheck& check) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = fs::absolute(target, error).lexically_normal();
    const fs::path parent = folder.parent_path();
    if (folder.filename().empty() || !fs::is_directory(parent, error))
        throw WriteError(target.string() + ": the folder it goes in does not exist");
    if (fs::exists(folder, error) && !replaceable(folder))
        throw WriteError(target.string() + ": exists and is not a ruler folder; choose another place or remove it");
    // Appended piece by piece: GCC 12 at -O3 misreads "." + a temporary as an overlapping copy.
    std::string stem = ".";
    stem += folder.filename().string();
    stem += '.';
    stem += std::to_string(::getpid());
    const fs::path staging = parent / (stem + ".new");
    const fs::path old = parent / (stem + ".old");
    fs::remove_all(staging, error);
    if (!fs::create_directory(staging, error))
        throw WriteError(target.string() + ": cannot create a folder in " + parent.string() + " (" + error.message() + ")");
    try {
        writeFile(staging / "meta.txt", metaText(content));
        writeFile(staging / "ref.bin", littleEndian(std::vector<double>(content.ref.begin(), content.ref.end())));
        for (const auto& [name, ruler] : {std::pair<const char*, const LearntRuler*>{"r", &content.full},
                                         std::pair<const char*, const LearntRuler*>{"ru", &content.upper}}) {
            writeFile(staging / (std::string(name) + "_P.bin"), littleEndian(ruler->P));
            writeFile(staging / (std::string(name) + "_mu.bin"), littleEndian(ruler->mu));
            writeFile(staging / (std::string(name) + "_sd.bin"), littleEndian(ruler->sd));
        }
        if (check)
            if (const std::string why = check(staging); !why.empty())
                throw WriteError(target.string() + ": " + why);
        const bool had = fs::exists(folder, error);
        if (had) {
            fs::rename(folder, old, error);
            if (error)
                throw WriteError(target.string() + ": cannot move the old ruler aside (" + error.message() + ")");
        }
        fs::rename(staging, folder, error);
        if (error) {
            const std::string why = error.message();
            if (had)
                fs::rename(old, folder, error);
            throw WriteError(target.string() + ": cannot put the new ruler in place (" + why + ")");
        }
        fs::remove_all(old, error);
    } catch (...) {
        fs::remove_all(staging, error);
        throw;
    }
}

} // namespace orvane::ruler
