// Writes the starting inputs of the fuzz targets whose formats the project's own writers make:
// scheme files (plain and sealed), the settings texts, profile folder files and backups, the
// install journal and the uninstall-group record, update manifests and notices, and screenshot
// pictures. Each is a well-formed file, so that a run starts deep inside its reader.
//   fuzz_seeds OUTPUT_DIR   (one folder per target below it)
#include "maintenance/group/group_record.h"
#include "profiles/face_file.h"
#include "profiles/options_file.h"
#include "profiles/profile_backup.h"
#include "profiles/profile_file.h"
#include "profiles/profile_store.h"
#include "studio/schemes/protected_scheme.h"
#include "studio/schemes/scheme.h"
#include "studio/settings/model.h"
#include "studio/settings/studio_extra.h"

#include "open_crypto.h"
#include "picture_files.h"
#include "profile_samples.h"
#include "scheme_test_key.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Main runs one writer function per group of formats, and each function names its targets through
// a SeedFolder, which makes the folder and writes one file per add call. The functions pass
// nothing to one another, so their order does not matter, and an exception from one ends the run.
// Where a target picks its reader by the first input byte, the seed carries that byte in front.
// Only the profile writer needs the scratch folder, because a backup is exported from a store on
// disk.
class SeedFolder {
public:
    // The folder is made here with its missing parents, because an ofstream creates a file but no
    // directory. A folder left by an earlier run is accepted.
    SeedFolder(const fs::path& root, const std::string& target) : folder_(root / target) {
        fs::create_directories(folder_);
    }
    void add(const std::string& name, const std::string& bytes) const {
        // Binary keeps the sealed and picture bytes as they are, and trunc replaces a seed of the
        // same name from an earlier run.
        std::ofstream out(folder_ / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // A failed open leaves the stream in the failed state and makes the write do nothing, so
        // this one check after the write reports it too.
        if (!out)
            throw std::runtime_error("cannot write seed " + (folder_ / name).string());
    }
    // For the targets whose first byte picks the reader.
    void add(const std::string& name, char reader, const std::string& bytes) const {
        // The reader is a byte value and not a digit: reader 1 puts 0x01 before the text.
        // fuzz_studio_texts takes that byte modulo 3 and reads the rest.
        add(name, std::string(1, reader) + bytes);
    }

private:
    fs::path folder_;
};

// One text for two readers: studioTexts writes it behind byte 1 for the settings check and behind
// byte 2 for the face shaping parser.
const std::string kRefine =
    R"({"v":1,"on":true,"manual":[[61,0.1,-0.2,0.2,0.4]],"auto":{"amt":1,"list":[[477,2,-2]],"mode":"R2L"}})";

// The sealed seed holds the same text as the plain one. It is sealed under the key that the fuzz
// target opens with, since under another key the target would not get the scheme text back.
void schemes(const fs::path& root) {
    const SeedFolder seeds(root, "fuzz_scheme");
    // A default model and a fixed time are used, so the text does not depend on the clock.
    const std::string text = orvane::serialize(orvane::Model(), "方案", orvane::Association(), "2026-05-01T08:00:00Z");
    seeds.add("scheme.json", text);
    std::string sealed, error;
    if (!orvane::protectScheme(orvane::fuzz::schemeKey(), text, sealed, error))
        throw std::runtime_error("cannot seal the seed scheme: " + error);
    seeds.add("scheme.sealed", sealed);
}

void studioTexts(const fs::path& root) {
    const SeedFolder seeds(root, "fuzz_studio_texts");
    // Bytes 0, 1 and 2 match the target's three branches, so each branch starts with one seed.
    seeds.add("extra-defaults", 0, orvane::serializeStudioExtra(orvane::studioDefaults()));
    seeds.add("refine-check", 1, kRefine);
    seeds.add("refine-read", 2, kRefine);
}

// Encodes single profile files directly, then fills a real store in the scratch folder and exports
// it twice. The scratch store stays out of the output root, so its own files never become seeds.
void profiles(const fs::path& root, const fs::path& scratch) {
    const SeedFolder files(root, "fuzz_profile_files");
    orvane::anchor::Profile profile = orvane::test::sampleProfile("主播");
    // This profile is encoded without going through a store, so its id is set by hand; the one
    // below gets its id from create.
    profile.id = 1;
    files.add("profile", 0, orvane::anchor::encodeProfile(profile));
    files.add("options", 1, orvane::anchor::encodeOptions(orvane::anchor::Options{}));
    files.add("faces", 2, orvane::anchor::encodeFaces(orvane::test::sampleFaces(2)));
    // The same profile bytes go out a second time, behind a different reader byte.
    files.add("profile-json", 3, orvane::anchor::encodeProfile(profile));

    // This provider ignores the passphrase and copies the plaintext when sealing, so a target that
    // imports with the same provider gets the contents back unchanged.
    orvane::fuzz::OpenCrypto crypto;
    orvane::anchor::Store store(scratch / "主播档案");
    // The profile has to be created first, because the faces are stored under the id it returns,
    // and both have to be in the store before the exports below.
    const int id = store.create(orvane::test::sampleProfile("主播"));
    store.writeFaces(id, orvane::test::sampleFaces(1), "ruler-1");
    const std::string plain = orvane::anchor::backup::exportBackup(store, false, "", crypto, nullptr, 100000);
    const std::string sealed =
        orvane::anchor::backup::exportBackup(store, true, "fuzz passphrase", crypto, nullptr, 100000);
    // The plain backup serves two targets: here behind a reader byte, and below as a whole file
    // without one.
    files.add("manifest-plain", 5, plain);
    const SeedFolder backups(root, "fuzz_profile_backup");
    backups.add("plain.backup", plain);
    backups.add("with-faces.backup", sealed);
}

// Builds one file entry of the uninstall record. Each inner pair starts with a string, so nlohmann
// makes an object of the list and not an array of arrays. Unlike the journal's entry, new_sha256
// is empty here.
json groupEntry(const std::string& path) {
    return {{"path", path}, {"existed", true}, {"old_sha256", std::string(64, 'b')}, {"new_sha256", ""}};
}

void installRecords(const fs::path& root) {
    const std::string base = "/srv/obs/plugins/orvane";
    const SeedFolder journals(root, "fuzz_journal");
    // json::array makes the entries a list even with a single object in it. The hash fields are
    // filled with one repeated letter, 64 characters long, which is the length of a SHA-256 in
    // hex.
    journals.add("journal.json", json{{"schema", 1},
                                      {"product", "norlite.install"},
                                      {"root", base},
                                      {"backup", base + "/orvane-color-backup-1"},
                                      {"manifest", std::string(64, 'a')},
                                      {"phase", "preparing"},
                                      {"entries", json::array({{{"path", "data/orvane.effect"},
                                                                {"existed", true},
                                                                {"old_sha256", std::string(64, 'b')},
                                                                {"new_sha256", std::string(64, 'c')}}})}}
                                     .dump());

    json roots = json::array();
    // Two roots, so that the group record covers more than one folder. Each root's manifest is
    // computed from the same entries that are stored beside it.
    for (const std::string& where : {base + "-a", base + "-b"}) {
        const json entries = json::array({groupEntry("data/orvane.effect"), groupEntry("data/install-receipt.json")});
        roots.push_back({{"root", where},
                         {"backup", where + "/orvane-color-backup-20261216-1"},
                         {"manifest", orvane_install::rootManifest(entries)},
                         {"entries", entries}});
    }
    // The coordinator path lies inside the first root's backup folder, so the roots must be filled
    // before this. The empty group_sha256 holds the place until the next statement.
    json record = {{"schema", 1},
                   {"product", "norlite.uninstall.group"},
                   {"coordinator", roots[0]["backup"].get<std::string>() + "/UNINSTALL-GROUP.json"},
                   {"group_sha256", ""},
                   {"decision", "prepared"},
                   {"roots", roots}};
    // The identity is computed from the record once its other fields are set, and only then
    // stored. A field changed after this line would not be reflected in it.
    record["group_sha256"] = orvane_install::groupIdentity(record);
    SeedFolder(root, "fuzz_group_record").add("group.json", orvane_install::canonicalText(record));
}

// The manifest is written unsigned, because the fuzz target wraps its input in an envelope signed
// with its own test key.
void releaseReplies(const fs::path& root) {
    const SeedFolder seeds(root, "fuzz_signed_manifest");
    // The same fixed time that the target verifies at. The manifest is issued 60 seconds before
    // it, at 1796999940, and expires a day after it, at 1797086400, so the seed stays current
    // whatever the real clock says. Change both files together.
    constexpr long long kNow = 1797000000;
    seeds.add("manifest.json", json{{"v", 1},
                                    {"purpose", "norlite.startup-update"},
                                    {"product", "norlite-color"},
                                    {"serial", 7},
                                    {"version", "4.10.0"},
                                    {"minimumVersion", "4.9.0"},
                                    {"url", "https://downloads.orvane.invalid/releases/Norlite-4.10.0.exe"},
                                    {"size", 123456},
                                    {"sha256", std::string(64, 'a')},
                                    {"notes", "Fixes."},
                                    {"issuedAt", kNow - 60},
                                    {"expiresAt", kNow + 86400}}
                                   .dump());
    // The version is one step above the 4.9.10 that the target passes as its own. dump writes the
    // tab and the line break in the notes as escapes, so the text stays valid JSON.
    seeds.add("notice.json", json{{"product", "prismo"},
                                  {"notice",
                                   {{"id", "0123abcd-4567-89ef-0123-456789abcdef"},
                                    {"product", "prismo"},
                                    {"version", "4.9.11"},
                                    {"notes", "修复\tand\nnotes"},
                                    {"download_url", "https://downloads.orvane.invalid/releases/Orvane-4.9.11.exe"},
                                    {"published_at", "2026-12-01T00:00:00Z"}}}}
                                 .dump());
}

// A width x height picture whose pixel (x, y) has the red, green and blue that rgb(x, y) gives.
template <typename Rgb>
orvane::test::RgbaPicture drawn(uint32_t width, uint32_t height, Rgb rgb) {
    // Pixels are appended row by row, four bytes each with alpha 255, so pixel (x, y) starts at
    // byte 4 * (y * width + x). A 24 x 16 picture holds 1536 bytes.
    orvane::test::RgbaPicture picture;
    picture.width = width;
    picture.height = height;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const std::array<uint8_t, 3> c = rgb(x, y);
            picture.rgba.insert(picture.rgba.end(), {c[0], c[1], c[2], 255});
        }
    return picture;
}

// The casts keep the low eight bits. At 24 x 16 nothing wraps (23 * 10 = 230, 15 * 15 = 225),
// while at 64 x 64 red starts again from x = 26, where 260 becomes 4.
orvane::test::RgbaPicture pattern(uint32_t width, uint32_t height) {
    return drawn(width, height, [](uint32_t x, uint32_t y) {
        return std::array<uint8_t, 3>{uint8_t(x * 10), uint8_t(y * 15), uint8_t(x ^ y)};
    });
}

// A smooth gradient, so that a long picture stays a small seed.
orvane::test::RgbaPicture gradient(uint32_t width, uint32_t height) {
    // The product is taken in 32 bits before the division: 6147 * 255 / 6148 gives 254, so the
    // cast loses nothing.
    return drawn(width, height, [&](uint32_t x, uint32_t y) {
        return std::array<uint8_t, 3>{uint8_t(x * 255 / width), uint8_t(y * 255 / height), 128};
    });
}

void pictures(const fs::path& root) {
    const orvane::test::RgbaPicture picture = pattern(24, 16);
    const SeedFolder seeds(root, "fuzz_picture_header");
    seeds.add("plain.jpg", orvane::test::jpegBytes(picture, 80));
    seeds.add("turned.jpg", orvane::test::jpegBytes(picture, 80, 6));
    seeds.add("rgba.png", orvane::test::pngBytes(picture));
    seeds.add("grey16.png", orvane::test::pngBytes(picture, 0, 16));
    seeds.add("palette.png", orvane::test::pngBytes(picture, 3));
    // Pictures the screenshot import takes: the smallest, and long thin ones whose short side falls
    // below 64 at the analysis size.
    seeds.add("square64.png", orvane::test::pngBytes(pattern(64, 64), 2));
    // The sides stand at 6148 / 96 = 64.04 to 1, so a long side reduced to 4096 leaves a short
    // side of 63.96. The next seed swaps the two sides.
    seeds.add("thin.jpg", orvane::test::jpegBytes(gradient(96, 6148), 10));
    seeds.add("thin-turned.jpg", orvane::test::jpegBytes(gradient(6148, 96), 10, 6));
}

} // namespace

// Returns 2 for a wrong argument count, 1 when a writer throws and 0 once the seeds are written.
// Seeds written before a failure stay in the output folder.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTPUT_DIR\n");
        return 2;
    }
    const fs::path root = argv[1];
    // The process id in the name keeps two runs at the same time from sharing one profile store.
    const fs::path scratch = fs::temp_directory_path() / ("orvane-fuzz-seeds-" + std::to_string(::getpid()));
    try {
        schemes(root);
        studioTexts(root);
        profiles(root, scratch);
        installRecords(root);
        releaseReplies(root);
        pictures(root);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
        // The scratch folder may not exist yet if an earlier writer failed; remove_all accepts a
        // missing path.
        fs::remove_all(scratch);
        return 1;
    }
    fs::remove_all(scratch);
    return 0;
}
