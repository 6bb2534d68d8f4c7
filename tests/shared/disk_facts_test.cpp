// The facts of an OBS installation folder: this machine's OBS, fake installations built from
// copies of its files with a package database of the test's own, and the refusals.
#include "shared/host/disk_facts.h"
#include "shared/host/elf_image.h"
#include "shared/host/host_verdict.h"

#include "failure_text.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using namespace orvane_host;
namespace fs = std::filesystem;

// Checks how diskFacts turns an installation folder and a Debian package database into host facts,
// and which states it refuses. The tests that need real binaries are skipped unless obsInstalled
// finds them. The fixture copies those binaries into scratch space and writes a status file and
// digest lists that match them; the refusal test then spoils one thing at a time. The version
// parser is tested on plain strings, so it runs on any machine.
const fs::path systemFolder = "/usr";

// The error_code overload makes an unreadable path count as absent instead of throwing. exists
// follows links, so a dangling library link also means not installed.
bool obsInstalled() {
    std::error_code error;
    for (Role role = 0; role < 3; ++role)
        if (!fs::exists(roleEntry(systemFolder, role), error))
            return false;
    return true;
}

// Gives lower-case hex with the high half of a byte first, as md5sums lists have it: byte 0x3f
// becomes "3f". Only the first `size` bytes of the buffer hold the digest.
std::string md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
    std::string out;
    static const char* hex = "0123456789abcdef";
    for (unsigned int i = 0; i < size; ++i)
        out += std::string{hex[digest[i] >> 4], hex[digest[i] & 15]};
    return out;
}

// A copy of this machine's OBS files under <scratch>/usr with the Debian layout (the libraries
// reached through their soname links) and a package database that lists them.
class FakeInstallation : public ::testing::Test {
public:
    // The refusal test also calls this directly after wiping both folders, so it has to build
    // everything from nothing; copy_file would throw on a file that is already there.
    void SetUp() override {
        if (!obsInstalled())
            GTEST_SKIP() << "OBS is not installed on this machine";
        fs::create_directories(folder / "bin");
        fs::create_directories(folder / "lib/x86_64-linux-gnu");
        fs::create_directories(database / "info");
        fs::copy_file(roleEntry(systemFolder, kProgram), roleEntry(folder, kProgram));
        for (Role role = 1; role < 3; ++role) {
            // canonical finds the real file behind the soname link. The copy keeps that file's
            // name and the new link is relative, so it resolves inside the scratch folder and not
            // to the system's library.
            const fs::path real = fs::canonical(roleEntry(systemFolder, role));
            fs::copy_file(real, folder / "lib/x86_64-linux-gnu" / real.filename());
            fs::create_symlink(real.filename(), roleEntry(folder, role));
        }
        writeStatus("29.0.2+dfsg-1+b1");
        // Has to follow the copying, because it hashes the copied files.
        writeDigests();
    }

    // Libraries are resolved through their link, so hashing or appending concerns the real file;
    // the program is expected to be no link and is returned as it stands.
    fs::path file(Role role) const {
        return role == kProgram ? roleEntry(folder, role) : fs::canonical(roleEntry(folder, role));
    }

    // Rewrites the whole file, with the same version and state for both packages; the blank line
    // ends a package's entry.
    void writeStatus(const std::string& version, const std::string& state = "install ok installed") {
        std::ofstream status(database / "status", std::ios::trunc);
        for (const char* package : {"obs-studio", "libobs0"})
            status << "Package: " << package << "\nStatus: " << state << "\nArchitecture: amd64\nVersion: " << version
                   << "\n\n";
    }

    // The lists name files without the leading slash, hence substr(1): "/tmp/x/usr/bin/obs" is
    // listed as "tmp/x/usr/bin/obs". Digests are taken from the files as they are now, so a later
    // change to a file no longer matches.
    void writeDigests() {
        std::ofstream program(database / "info/obs-studio.md5sums", std::ios::trunc);
        program << md5Hex(orvane::test::readText(file(kProgram))) << "  " << file(kProgram).string().substr(1) << "\n";
        std::ofstream library(database / "info/libobs0:amd64.md5sums", std::ios::trunc);
        for (Role role = 1; role < 3; ++role)
            library << md5Hex(orvane::test::readText(file(role))) << "  " << file(role).string().substr(1) << "\n";
    }

    orvane::test::ScratchFolder scratch;
    fs::path folder = scratch.path() / "usr";
    fs::path database = scratch.path() / "dpkg";
};

TEST(DiskFacts, ThisMachinesObsIsReadAndAdmitted) {
    if (!obsInstalled())
        GTEST_SKIP() << "OBS is not installed on this machine";
    const HostFacts facts = diskFacts(systemFolder);
    EXPECT_TRUE(consistent(facts));
    const Evaluation evaluation = evaluate(facts, Policy::Candidates);
    EXPECT_TRUE(evaluation.admitted) << versionText(evaluation.version);
}

TEST_F(FakeInstallation, TheVersionIsThePackagesUpstreamVersion) {
    // The epoch "1:" and everything from "+dfsg" on must drop out, leaving 30.1.2. The digest
    // lists stay valid, as only the status file is rewritten.
    writeStatus("1:30.1.2+dfsg-3");
    const HostFacts facts = diskFacts(folder, database);
    for (const ImageFacts& image : facts.images)
        EXPECT_EQ(versionText(image.fileVersion), "30.1.2");
    EXPECT_TRUE(consistent(facts));
}

TEST_F(FakeInstallation, RefusesFilesThePackageDatabaseDoesNotVouchFor) {
    struct Case {
        const char* name;
        // Gets the running fixture, so a case can use its paths and helpers to damage the
        // installation just built.
        std::function<void(FakeInstallation&)> spoil;
    };
    const Case cases[] = {
        {"the program is a link",
         [](FakeInstallation& t) {
             // The bytes reached through bin/obs stay the same; only the fact that it is now a
             // link differs.
             fs::rename(roleEntry(t.folder, kProgram), t.folder / "bin/obs-real");
             fs::create_symlink("obs-real", roleEntry(t.folder, kProgram));
         }},
        {"a library link leaves its folder",
         [](FakeInstallation& t) {
             fs::remove(roleEntry(t.folder, kCoreLibrary));
             fs::create_symlink("../../bin/obs", roleEntry(t.folder, kCoreLibrary));
         }},
        {"a library file changed after installation",
         [](FakeInstallation& t) { std::ofstream(t.file(kCoreLibrary), std::ios::app) << "x"; }},
        {"the package is removed with its configuration kept",
         [](FakeInstallation& t) { t.writeStatus("29.0.2+dfsg-1+b1", "deinstall ok config-files"); }},
        {"the package lists no digest for the file",
         [](FakeInstallation& t) { std::ofstream(t.database / "info/obs-studio.md5sums", std::ios::trunc); }},
        {"a version without numbers", [](FakeInstallation& t) { t.writeStatus("git-1"); }},
        {"a version with two groups", [](FakeInstallation& t) { t.writeStatus("29.0-1"); }},
        {"a version part above 65535", [](FakeInstallation& t) { t.writeStatus("29.0.65536-1"); }},
        {"the core library in the front-end library's place",
         [](FakeInstallation& t) {
             // The link stays in its folder and leads to a file with a listed, matching digest, so
             // what is wrong is which library it is.
             fs::remove(roleEntry(t.folder, kFrontendLibrary));
             fs::create_symlink(t.file(kCoreLibrary).filename(), roleEntry(t.folder, kFrontendLibrary));
         }},
        {"a missing program", [](FakeInstallation& t) { fs::remove(roleEntry(t.folder, kProgram)); }},
    };
    for (const Case& c : cases) {
        // Starts each case from a fresh installation, so damage from the previous one cannot cause
        // the refusal.
        fs::remove_all(folder);
        fs::remove_all(database);
        SetUp();
        // An empty text means no failure: the installation is accepted before it is spoiled, which
        // ties the refusal below to the spoiling.
        ASSERT_EQ(orvane::test::failureText([&] { diskFacts(folder, database); }), "");
        c.spoil(*this);
        EXPECT_EQ(orvane::test::failureText([&] { diskFacts(folder, database); }), kImageRefused) << c.name;
    }
}

TEST(UpstreamVersion, ReadsTheUpstreamPartOfADebianVersion) {
    const std::pair<const char*, Version4> cases[] = {
        {"29.0.2+dfsg-1+b1", Version4::of(29, 0, 2)},
        {"2:30.2.3-1", Version4::of(30, 2, 3)},
        {"31.0.4.7", Version4::of(31, 0, 4, 7)},
        {"29.0.2+ds1-0-3", Version4::of(29, 0, 2)},
    };
    for (const auto& [text, version] : cases)
        EXPECT_EQ(upstreamVersion(text), version) << text;
    // These have a tilde or letters straight after the digits, an empty group in the middle or at
    // the front, five groups, or no text at all.
    for (const char* refused : {"29.0.2~rc1-1", "29.0.2beta-1", "29..2-1", ".29.0.2", "29.0.2.1.5", ""})
        EXPECT_EQ(orvane::test::failureText([&] { upstreamVersion(refused); }), kImageRefused) << refused;
}

} // namespace
