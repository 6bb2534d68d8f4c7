// Runtime provisioning: the version comparison, the procedure's order and texts with recording
// callbacks, and the probe of the panel's engine library on scratch library folders.
#include "installer/panel_runtime.h"
#include "installer/runtime_provisioning.h"

#include "shared/ledger/sha256.h"

#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace orvane_webview2;

// The result is -1, 0 or 1 for the left side against the right. A string that isn't exactly four
// dotted numbers ranks below any well-formed version, so a garbled version reads as too old.
TEST(RuntimeVersions, CompareAsFourNumbers) {
    EXPECT_EQ(compareVersions("92.0.902.49", "92.0.902.49"), 0);
    EXPECT_EQ(compareVersions("92.0.902.50", "92.0.902.49"), 1);
    EXPECT_EQ(compareVersions("100.0.0.0", "92.0.902.49"), 1) << "numbers, not text order";
    EXPECT_EQ(compareVersions("92.0.902.48", "92.0.902.49"), -1);
    EXPECT_EQ(compareVersions("092.00.0902.049", "92.0.902.49"), 0) << "leading zeros";
    // 4294967295 is the largest value a part may hold, and it settles the comparison before the
    // larger 9s on the right are looked at. One more, 4294967296, is in the malformed list below.
    EXPECT_EQ(compareVersions("4294967295.0.0.0", "4294967294.9.9.9"), 1);
    // Each entry breaks one rule: too few or too many parts, an empty part, a letter, no text,
    // overflow, a sign, a leading space, a trailing dot. Trying each on both sides shows that the
    // malformed side loses wherever it stands.
    for (const char* bad : {"92.0.902", "92.0.902.49.1", "92..902.49", "92.0.9a2.49", "", "4294967296.0.0.0",
                            "+92.0.902.49", " 92.0.902.49", "92.0.902.49."}) {
        EXPECT_EQ(compareVersions(bad, "92.0.902.49"), -1) << bad;
        EXPECT_EQ(compareVersions("92.0.902.49", bad), 1) << bad;
    }
    // Two malformed strings are not equal, even when identical, so a result of 0 also tells the
    // caller that both sides parsed.
    EXPECT_EQ(compareVersions("bad", "bad"), -1) << "the left side is judged first";
}

TEST(RuntimeVersions, AppendMessageJoinsWithSemicolons) {
    std::string text;
    appendMessage(text, "");
    EXPECT_EQ(text, "");
    appendMessage(text, "a");
    // An empty piece adds neither text nor separator. Without that rule the result would be "a; ;
    // b".
    appendMessage(text, "");
    appendMessage(text, "b");
    EXPECT_EQ(text, "a; b");
}

// Callbacks that record their calls and follow a script.
struct Script {
    explicit Script(std::vector<RuntimeProbe> script) : probes(std::move(script)) {}
    std::vector<RuntimeProbe> probes;
    // Setting this before the run makes the read-back differ from what was staged. An empty vector
    // means "not scripted", so an empty read-back can't be simulated this way.
    std::vector<uint8_t> stagedBack; // what readBack returns (defaults to what was staged)
    bool signatureOk = true;
    uint32_t exitCode = 0;
    bool throwOnStage = false, throwOnRun = false, throwOnCleanup = false, throwOther = false;
    // Each callback records its name before it can throw, so a step that fails still shows up in
    // the order.
    std::vector<std::string> calls;
    size_t probeIndex = 0;

    // The lambdas hold a pointer to this Script, so it must outlive the returned operations and
    // must not be moved while they are in use.
    RuntimeOps ops() {
        RuntimeOps o;
        o.probe = [this] {
            calls.push_back("probe");
            // An empty script stands for a probe that throws. The check also keeps size() - 1
            // below from wrapping around.
            if (probes.empty())
                throw std::runtime_error("registry gone");
            // The last probe repeats once the script runs out: with two entries, the calls get
            // entries 0, 1, 1 and so on.
            return probes[std::min(probeIndex++, probes.size() - 1)];
        };
        o.stage = [this](const std::string&, const std::vector<uint8_t>& bytes) {
            calls.push_back("stage");
            if (throwOnStage)
                throw std::runtime_error("无法创建受保护的 WebView2 Runtime 临时文件");
            if (stagedBack.empty())
                stagedBack = bytes;
        };
        o.readBack = [this] {
            calls.push_back("readBack");
            return stagedBack;
        };
        o.verifySignature = [this] {
            calls.push_back("verify");
            return signatureOk;
        };
        o.run = [this]() -> uint32_t {
            calls.push_back("run");
            // An int is not a std::exception, so it can only be caught by a catch-all handler, and
            // it carries no text to report.
            if (throwOther)
                throw 7;
            if (throwOnRun)
                throw std::runtime_error("启动微软 WebView2 Runtime 安装程序失败");
            return exitCode;
        };
        o.cleanup = [this] {
            calls.push_back("cleanup");
            if (throwOnCleanup)
                throw std::runtime_error("WebView2 Runtime 进程仍可能运行，安全临时目录未删除");
        };
        return o;
    }
};

const std::vector<uint8_t> kInstaller = {'M', 'Z', 1, 2, 3};
// Computed during static initialisation, so it must stay below kInstaller: within one source file,
// such objects are initialised in the order they are defined.
const std::string kDigest = orvane_install::sha256(kInstaller);
// The fields are state, version and detail. State 0 means usable, 1 missing or too old, 2 could
// not be determined.
const RuntimeProbe kPresent{0, "120.0.0.0", ""};
const RuntimeProbe kMissing{1, "", "未检测到 WebView2 Runtime"};

// The digest is always that of kInstaller, so passing any other bytes provokes the hash mismatch.
EnsureResult ensure(Script& script, const std::vector<uint8_t>& bytes = kInstaller) {
    return ensureRuntime(bytes, kDigest, "ignored", script.ops());
}

using Calls = std::vector<std::string>;

TEST(RuntimeProvisioning, PresentAtFirstProbeStagesNothing) {
    Script script{{kPresent}};
    const EnsureResult result = ensure(script);
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.installed);
    EXPECT_EQ(result.version, "120.0.0.0");
    EXPECT_EQ(script.calls, Calls{"probe"});
}

TEST(RuntimeProvisioning, FailuresBeforeStagingCallNothingElse) {
    Script incomplete{{kMissing}};
    RuntimeOps ops = incomplete.ops();
    // One unset callback is enough to be refused before the first probe, which is why the call
    // list stays empty. The procedure therefore never gets as far as staging without a way to
    // clean up.
    ops.cleanup = nullptr;
    EXPECT_EQ(ensureRuntime(kInstaller, kDigest, "", ops).error, "WebView2 Runtime operation set is incomplete");
    EXPECT_TRUE(incomplete.calls.empty());

    Script thrown{{}};
    EXPECT_EQ(ensure(thrown).error, "WebView2 Runtime detection failed: registry gone");
    // State 2 stops the procedure instead of counting as missing. The probe's detail becomes the
    // error when there is one, and the generic text is used only when it is empty.
    Script unsure{{RuntimeProbe{2, "", ""}}};
    EXPECT_EQ(ensure(unsure).error, "WebView2 Runtime detection was indeterminate");
    Script unsureWithDetail{{RuntimeProbe{2, "", "WebView2 Runtime 注册表无法读取，错误码 5"}}};
    EXPECT_EQ(ensure(unsureWithDetail).error, "WebView2 Runtime 注册表无法读取，错误码 5");
    // Empty and truncated installers both fail against the digest. The lone "probe" call places
    // the hash check after detection and before anything is staged.
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{'M', 'Z'}}) {
        Script wrong{{kMissing}};
        const EnsureResult result = ensure(wrong, bytes);
        EXPECT_EQ(result.error, "embedded Microsoft WebView2 bootstrapper hash mismatch");
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(wrong.calls, Calls{"probe"});
    }
}

TEST(RuntimeProvisioning, InstallsChecksAgainAndCleansUp) {
    Script script{{kMissing, kPresent}};
    // A non-zero exit code does not decide the outcome; the second probe does. The code is kept in
    // the result and mentioned in the notes.
    script.exitCode = 1;
    const EnsureResult result = ensure(script);
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.installed);
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_EQ(result.version, "120.0.0.0");
    EXPECT_EQ(result.notes, "bootstrapper returned 0x1 but the Runtime post-check passed");
    // The staged copy is read back and its signature verified before it runs, so altered bytes are
    // never started. Cleanup comes last, after the second probe.
    EXPECT_EQ(script.calls, (Calls{"probe", "stage", "readBack", "verify", "run", "probe", "cleanup"}));
}

TEST(RuntimeProvisioning, FailuresAfterStagingStillCleanUp) {
    struct Case {
        const char* name;
        void (*arrange)(Script&);
        const char* error;
    };
    const Case cases[] = {
        {"read-back differs", [](Script& s) { s.stagedBack = {'X'}; }, "temporary bootstrapper readback mismatch"},
        {"signature", [](Script& s) { s.signatureOk = false; }, "Microsoft Authenticode verification failed"},
        {"stage throws", [](Script& s) { s.throwOnStage = true; }, "无法创建受保护的 WebView2 Runtime 临时文件"},
        {"run throws", [](Script& s) { s.throwOnRun = true; }, "启动微软 WebView2 Runtime 安装程序失败"},
        {"other exception", [](Script& s) { s.throwOther = true; }, "unknown WebView2 Runtime installation failure"},
        {"still missing",
         [](Script& s) {
             s.exitCode = 0x80070005;
             // This replaces the loop's default script, whose second probe reports the runtime
             // present. In the cases that keep that default, the failing step alone must cause the
             // error.
             s.probes = {kMissing, kMissing};
         },
         "WebView2 Runtime is still unavailable after installer exit code 0x80070005: 未检测到 WebView2 Runtime"},
        {"still missing without detail",
         [](Script& s) {
             // The code is printed in upper-case hex without padding, and with no detail from the
             // probe the colon after it is dropped too.
             s.exitCode = 0x1A;
             s.probes = {kMissing, RuntimeProbe{1, "", ""}};
         },
         "WebView2 Runtime is still unavailable after installer exit code 0x1A"},
    };
    for (const Case& c : cases) {
        Script script{{kMissing, kPresent}};
        c.arrange(script);
        const EnsureResult result = ensure(script);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_FALSE(result.installed) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
        // Cleanup runs even when stage itself threw, so a cleanup callback has to cope with
        // staging that was only partly done.
        EXPECT_EQ(script.calls.back(), "cleanup") << c.name;
    }
}

TEST(RuntimeProvisioning, CleanupFailureIsOnlyANote) {
    Script script{{kMissing, kPresent}};
    // An exception from cleanup goes into the notes and changes neither ok nor the error, whether
    // the installation succeeded or, as in the second half, had already failed.
    script.throwOnCleanup = true;
    const EnsureResult ok = ensure(script);
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.notes, "temporary bootstrapper cleanup failed: WebView2 Runtime 进程仍可能运行，安全临时目录未删除");

    Script failing{{kMissing, kMissing}};
    failing.throwOnCleanup = true;
    failing.exitCode = 2;
    const EnsureResult failed = ensure(failing);
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.error.starts_with("WebView2 Runtime is still unavailable after installer exit code 0x2"));
    EXPECT_EQ(failed.notes, "temporary bootstrapper cleanup failed: WebView2 Runtime 进程仍可能运行，安全临时目录未删除");
}

// A library folder with the engine library installed as the package manager does.
void installEngine(const fs::path& folder, const std::string& version) {
    fs::create_directories(folder);
    // As the system names it: the link's name without its major version, then the whole version.
    const std::string link = kEngineLibrary;
    // Keeps the name up to and including ".so." and appends the version: libfoo.so.5 with 5.15.13
    // becomes libfoo.so.5.15.13. The link name must contain ".so." for this to work.
    const std::string real = link.substr(0, link.rfind(".so.") + 4) + version;
    orvane::test::writeText(folder / real, "ELF");
    // The target is a bare file name, which resolves relative to the link's own folder.
    fs::create_symlink(real, folder / kEngineLibrary);
}

TEST(PanelEngineProbe, ReadsTheVersionFromTheLibraryLink) {
    orvane::test::ScratchFolder scratch;
    const fs::path system = scratch / "lib", other = scratch / "lib64", none = scratch / "absent";
    installEngine(system, "5.15.13");
    const RuntimeRegistryValue value = runtimeRegistryValue(system, kEngineLibrary);
    EXPECT_TRUE(value.found);
    // The three-part library version gains a final zero, giving the four-part form that
    // compareVersions accepts.
    EXPECT_EQ(value.version, "5.15.13.0");
    // A folder that doesn't exist is an ordinary "not found" with no error text, so the probe can
    // move on to the next folder, as it does below.
    EXPECT_FALSE(runtimeRegistryValue(none, kEngineLibrary).found);
    EXPECT_EQ(runtimeRegistryValue(none, kEngineLibrary).error, "");

    const RuntimeProbe present = probeWebView2Runtime({none, system});
    EXPECT_EQ(present.state, 0u);
    EXPECT_EQ(present.version, "5.15.13.0");
    EXPECT_EQ(present.detail, "");

    installEngine(other, "5.14.2");
    // A version that is too old shares state 1 with a missing library, but the version found is
    // still reported. The detail shows it as 5.14.2, without the added zero.
    const RuntimeProbe old = probeWebView2Runtime({other, none});
    EXPECT_EQ(old.state, 1u);
    EXPECT_EQ(old.version, "5.14.2.0");
    EXPECT_TRUE(old.detail.starts_with("Qt WebEngine（面板浏览组件） 版本过旧：5.14.2\r\n")) << old.detail;
    EXPECT_NE(old.detail.find(kEnginePackage), std::string::npos) << "says which package to install";

    const RuntimeProbe missing = probeWebView2Runtime({none});
    EXPECT_EQ(missing.state, 1u);
    EXPECT_TRUE(missing.detail.starts_with("未检测到 Qt WebEngine（面板浏览组件）\r\n")) << missing.detail;
}

TEST(PanelEngineProbe, OddRegistrationsCountAsAbsentAndUnreadableFoldersAsUnknown) {
    orvane::test::ScratchFolder scratch;
    const fs::path plain = scratch / "plain", dangling = scratch / "dangling", odd = scratch / "odd";
    orvane::test::writeText(plain / kEngineLibrary, "a plain file carries no version");
    fs::create_directories(dangling);
    // The link's name carries a version but its target does not exist, so the name alone must not
    // count as an installed library.
    fs::create_symlink(std::string(kEngineLibrary) + ".5.15.13", dangling / kEngineLibrary);
    installEngine(odd, "x");
    fs::create_directories(scratch / "dir");
    for (const fs::path& folder : {plain, dangling}) {
        const RuntimeRegistryValue value = runtimeRegistryValue(folder, kEngineLibrary);
        EXPECT_FALSE(value.found) << folder;
        EXPECT_EQ(value.error, "") << folder;
    }
    EXPECT_EQ(probeWebView2Runtime({odd}).state, 1u) << "a malformed version is too old, never usable";

    if (::geteuid() != 0) { // root reads every folder
        const fs::path locked = scratch / "locked";
        installEngine(locked, "5.15.13");
        // Without access to the folder the link can't be read, and that must give state 2: calling
        // it missing would tell the user to install something that may already be there.
        fs::permissions(locked, fs::perms::none);
        const RuntimeProbe unknown = probeWebView2Runtime({locked});
        EXPECT_EQ(unknown.state, 2u);
        EXPECT_EQ(unknown.detail, "Qt WebEngine（面板浏览组件） 的库链接无法读取（权限不够，错误码 13）");
    }
    // Accepted here while 5.14.2 is refused above, so the minimum lies above 5.14.2 and no higher
    // than 5.15.2.
    installEngine(scratch / "good", "5.15.2");
    EXPECT_EQ(probeWebView2Runtime({scratch / "good"}).state, 0u);
}

TEST(PanelEngineProbe, ProvisioningNamesWhatIsMissingAndRunsNothing) {
    // Only a probe is passed in, with no staging or run callbacks, so a missing engine ends in an
    // error that names the package, and installed stays false.
    EXPECT_TRUE(ensureWebView2Runtime([] { return RuntimeProbe{0, "5.15.13.0", ""}; }).ok);
    const EnsureResult missing = ensureWebView2Runtime([] { return probeWebView2Runtime({"/nonexistent-lib"}); });
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.installed);
    EXPECT_NE(missing.error.find(kEnginePackage), std::string::npos);
    // Exceptions from the probe are turned into an error result and do not reach the caller.
    EXPECT_EQ(ensureWebView2Runtime([]() -> RuntimeProbe { throw std::runtime_error("x"); }).error,
              "Qt WebEngine detection failed: x");
    EXPECT_EQ(ensureWebView2Runtime([] { return RuntimeProbe{2, "", ""}; }).error,
              "Qt WebEngine detection was indeterminate");
}

} // namespace
