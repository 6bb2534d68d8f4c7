// The installer as `cmake --install` lays it out (into a prefix the test fixture fills): its real
// payload lookup finds every file of this build's payload there and installs it into a scratch
// home; no installed program carries debug information; the depth helper starts from the
// installed face folder as the plug-in starts it, serving with a model and reporting "depth model
// missing" without one; and the body engine finds its gender classifier in the installed face
// folder and classifies a person with it.
#include "installer/discovery.h"
#include "installer/payload_source.h"
#include "installer/setup_state.h"

#include "body/body_multi_depth/depth_client.h"
#include "body/pose_engine.h"
#include "face_test_support.h"
#include "setup_fixture.h"
#include "shared/ledger/payload_bound.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/read_bytes.h"
#include "shared/release/payload_identity.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace orvane::test;
using namespace orvane_setup;
using namespace std::chrono_literals;

const fs::path kPrefix = ORVANE_INSTALLED_PREFIX;

fs::path installedPayload() {
    return payloadFolder(kPrefix / "bin/orvane-setup", {});
}

// The names of an ELF file's sections.
std::vector<std::string> sectionNames(const fs::path& file) {
    const orvane_install::Bytes bytes = orvane_install::readBytes(file);
    std::vector<std::string> names;
    Elf64_Ehdr header{};
    if (bytes.size() < sizeof header)
        return names;
    std::memcpy(&header, bytes.data(), sizeof header);
    const auto section = [&](size_t index) {
        Elf64_Shdr s{};
        const size_t at = header.e_shoff + index * header.e_shentsize;
        if (at + sizeof s <= bytes.size())
            std::memcpy(&s, bytes.data() + at, sizeof s);
        return s;
    };
    const Elf64_Shdr strings = section(header.e_shstrndx);
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const size_t at = strings.sh_offset + section(i).sh_name;
        if (at < bytes.size())
            names.emplace_back(reinterpret_cast<const char*>(bytes.data() + at));
    }
    return names;
}

// A scratch machine with one OBS and this build's installed installer, installed.
struct InstalledMachine {
    SetupMachine machine;
    ScriptedWindow window;
    std::unique_ptr<Setup> setup;

    InstalledMachine() {
        const fs::path obs = machine.addObs("obs-a");
        machine.env.systemFolders = {obs};
        setup = machine.setup(&window);
        setup->resource = [payload = installedPayload()](uint32_t id) { return readPayloadResource(payload, id); };
        refreshDiscovery(*setup);
        runOperation(*setup, false);
    }
    fs::path face() const { return machine.standardRoot / "data/face"; }
};

TEST(InstalledLayout, TheInstallerFindsItsPayloadAndInstallsIt) {
    ASSERT_EQ(installedPayload(), kPrefix / "share/orvane-setup/payload");
    if (!systemObsInstalled())
        GTEST_SKIP() << "OBS is not installed on this machine";
    InstalledMachine m;
    const std::string status = m.setup->statusText();
    ASSERT_TRUE(status.starts_with("安装完成")) << status;
    for (size_t row = 0; row < orvane_install::targets.size(); ++row) {
        const fs::path shipped = installedPayload() / orvane_install::targetPath(row);
        const fs::path installed = m.machine.standardRoot / orvane_install::targetPath(row);
        ASSERT_EQ(fs::exists(installed), fs::exists(shipped)) << orvane_install::targets[row].path;
        EXPECT_EQ(fs::exists(shipped), !orvane_install::shippedAsNoFile(row)) << orvane_install::targets[row].path;
        if (fs::exists(shipped)) {
            EXPECT_EQ(orvane_install::readBytes(installed), orvane_install::readBytes(shipped))
                << orvane_install::targets[row].path;
            // The scheme key is the user's alone; everything else everybody may read.
            const fs::perms others = fs::perms::group_all | fs::perms::others_all;
            const fs::perms mode = fs::status(installed).permissions();
            if (row == orvane_install::schemeKeyRow)
                EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write);
            else
                EXPECT_NE(mode & others, fs::perms::none) << orvane_install::targets[row].path;
        }
    }
    // The depth model cannot be had here: the result says so as the depth helper does.
    if (!fs::exists(installedPayload() / "data/face/depth_anything_v2_small.onnx")) {
        EXPECT_NE(status.find("深度模型缺失：本安装包不带 depth_anything_v2_small.onnx"), std::string::npos) << status;
    }
}

TEST(InstalledLayout, InstalledProgramsCarryNoDebugInformation) {
    std::vector<fs::path> programs{kPrefix / "bin/orvane-setup"};
    for (const char* row : {"bin/64bit/orvane-prismo.so", "bin/64bit/orvane-panel-view", "data/orvane-care",
                            "data/orvane-renew", "data/face/orvane-gauge"})
        programs.push_back(installedPayload() / row);
    for (const fs::path& program : programs) {
        const std::vector<std::string> names = sectionNames(program);
        ASSERT_FALSE(names.empty()) << program;
        for (const std::string& name : names)
            EXPECT_FALSE(name.starts_with(".debug_")) << program << " " << name;
    }
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' checks and their data make the module itself several times larger.
    constexpr uintmax_t kModuleBound = orvane_install::payloadFileBound;
#else
    constexpr uintmax_t kModuleBound = 40u << 20;
#endif
    EXPECT_LT(fs::file_size(installedPayload() / "bin/64bit/orvane-prismo.so"), kModuleBound);
}

std::mutex logMutex;
std::string logText;
void collectLine(const char* line) {
    const std::lock_guard lock(logMutex);
    logText += line;
    logText += "\n";
}

// Starts the depth helper from `face` as the plug-in does (the face folder, its own program and
// runtime), in a child process of its own (the configuration is made once per process); returns
// what the client logged and whether a depth map came back within 20 s.
std::pair<std::string, bool> depthFromFolder(const fs::path& face, const fs::path& scratch) {
    const fs::path report = scratch / "depth-report.txt";
    const pid_t child = fork();
    if (child == 0) {
        body_multi::depthConfigure(face.string(), {}, collectLine);
        bool served = false;
        {
            body_multi::DepthClient client;
            const std::vector<std::uint8_t> rgb(64 * 48 * 3, 120);
            std::vector<float> map;
            int width = 0, height = 0;
            const auto end = std::chrono::steady_clock::now() + 20s;
            while (!served && std::chrono::steady_clock::now() < end) {
                served = client.exchange(1, rgb, 64, 48, 1.0, map, width, height);
                const std::lock_guard lock(logMutex);
                if (logText.find("skeleton only") != std::string::npos)
                    break;
                std::this_thread::sleep_for(5ms);
            }
        }
        const std::lock_guard lock(logMutex);
        std::ofstream(report) << (served ? "served\n" : "none\n") << logText;
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const std::string text = readText(report);
    return {text.substr(text.find('\n') + 1), text.starts_with("served")};
}

TEST(InstalledLayout, TheDepthHelperStartsFromTheInstalledFaceFolder) {
    if (!systemObsInstalled())
        GTEST_SKIP() << "OBS is not installed on this machine";
    InstalledMachine m;
    ASSERT_TRUE(m.setup->statusText().starts_with("安装完成")) << m.setup->statusText();
    ASSERT_TRUE(fs::exists(m.face() / "orvane-gauge"));
    ASSERT_TRUE(fs::exists(m.face() / "libonnxruntime.so.1"));

    // Without a model: the helper itself reports the missing model, and so does the log.
    if (!fs::exists(m.face() / "depth_anything_v2_small.onnx")) {
        const auto [log, served] = depthFromFolder(m.face(), m.machine.scratch.path());
        EXPECT_FALSE(served);
        EXPECT_NE(log.find("depth helper started"), std::string::npos) << log;
        EXPECT_NE(log.find("(exit=4); front/back uses skeleton only from now on (depth model missing)"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("could not start"), std::string::npos) << log;
    }

    // With a small model in the face folder, the helper serves depth maps.
    fs::copy_file(fs::path(ORVANE_TEST_TINY_DEPTH) / "valid/depth_anything_v2_small.onnx",
                  m.face() / "depth_anything_v2_small.onnx", fs::copy_options::overwrite_existing);
    const auto [log, served] = depthFromFolder(m.face(), m.machine.scratch.path());
    EXPECT_TRUE(served) << log;
    EXPECT_EQ(log.find("could not start"), std::string::npos) << log;
}

// A still photo as the body worker gets it (at most 640 on its long side), asking for the gender.
body_shape::Input bodyInput(const fs::path& photo) {
    const orvane::FaceInput full = orvane::test::loadPhoto(photo);
    const orvane::FaceInput small = orvane::test::fitWithin(full, 640);
    body_shape::Input in;
    in.width = small.width;
    in.height = small.height;
    in.frameWidth = full.width;
    in.frameHeight = full.height;
    in.rgba = small.pixels;
    in.wantGender = true;
    return in;
}

TEST(InstalledLayout, TheBodyEngineFindsItsGenderModelInTheInstalledFaceFolder) {
    // A build whose models folder holds the grey classifier ships the gender model made from it.
    const fs::path shipped = installedPayload() / "data/face" / body_shape::kGenderModel;
    ASSERT_EQ(fs::exists(shipped), fs::exists(fs::path(ORVANE_MODELS_DIR) / "gender_mini_xception.onnx"));
    if (!systemObsInstalled())
        GTEST_SKIP() << "OBS is not installed on this machine";
    InstalledMachine m;
    ASSERT_TRUE(m.setup->statusText().starts_with("安装完成")) << m.setup->statusText();
    ASSERT_EQ(fs::exists(m.face() / body_shape::kGenderModel), fs::exists(shipped));
    const auto shared = orvane::test::sharedDir();
    if (!fs::exists(shipped) || !shared || !fs::exists(*shared / "photos/woman_portrait.jpg"))
        GTEST_SKIP() << "this build ships no gender model, or the photos are absent";

    // The engine as the plug-in makes it: the installed face folder and runtime, with the plug-in's
    // default switches (the hip, bust and slimming rules on: close-ups allowed), over three
    // seconds of the photo at 30 frames a second, every other frame one level brighter as a
    // camera's noise keeps a still scene from being the same. The classifier runs on her frontal
    // face every half second once she is tracked; 0.5 and above leans female.
    body_shape::Services switches;
    switches.featureEnabled = [](std::string_view name) {
        return name == "line_c_hip" || name == "line_d_bust" || name == "line_e_slim";
    };
    body_shape::Engine engine(m.face(), m.face() / "libonnxruntime.so.1", false, switches);
    const body_shape::Input base = bodyInput(*shared / "photos/woman_portrait.jpg");
    body_shape::Observation o;
    for (int frame = 0; frame < 90; ++frame) {
        body_shape::Input in = base;
        in.captureNs = 1'000'000'000 + static_cast<std::int64_t>(frame) * 1'000'000'000 / 30;
        if (frame % 2)
            for (std::size_t b = 0; b < in.rgba.size(); ++b)
                if (b % 4 != 3 && in.rgba[b] < 255)
                    ++in.rgba[b];
        o = engine.run(in);
    }
    EXPECT_EQ(o.status, body_shape::kStatusTracked);
    EXPECT_GT(o.genderLast, 0.5f) << "votes " << o.genderVotes << " invalid " << o.invalidSide << "/"
                                  << o.invalidSmall << "/" << o.invalidVis;
    EXPECT_LE(o.genderLast, 1.0f);
}

} // namespace
