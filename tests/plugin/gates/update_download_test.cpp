// The installer download against a local TLS server: fresh, resumed, restarted and refused
// transfers, retries, the size and digest check on the started descriptor, and the attempt record.
#include "gates/update_download.h"

#include "failure_text.h"
#include "temp_folder.h"
#include "tls_test_server.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace {

using namespace ov::gate;
using orvane::test::failureText;
using orvane::test::TempFolder;
using orvane::test::TlsTestServer;
namespace fs = std::filesystem;

// Takes an installer from a local TLS server to a started program and checks what each step leaves
// on disk. The fixture serves generated bytes, writes a matching manifest and replaces the retry
// pause with a counter; download() then fills a .part file and renames it, and verifyAndLaunch()
// checks size and digest before it hands the open descriptor to a launcher. Tests spoil one input
// at a time and compare the failure text, the Range headers the server saw, and the files left in
// the state folder. The digest helper here writes each byte as two lowercase digits, high half
// first.
std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i)
        out += std::string{hex[digest[i] >> 4], hex[digest[i] & 15]};
    return out;
}

// A file that cannot be opened reads as empty, because the first get fails; the /bin/true test
// relies on this to skip.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char c;
    while (in.get(c))
        bytes += c;
    return bytes;
}

// The pattern starts 7, 138, 13 and repeats every 256 bytes. Neighbouring bytes differ, so a
// resume joined at a slightly wrong offset changes the digest.
std::string installerBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return bytes;
}

class UpdateDownload : public ::testing::Test {
public:
    TempFolder serverFolder{"orvane-release"};
    TlsTestServer server{serverFolder.path()};
    TempFolder state{"orvane-state"};
    std::string content = installerBytes(300000);
    Manifest manifest;
    DownloadSettings settings;
    std::vector<int64_t> progressCalls;
    int pauses = 0;

    // Also called by hand for each row of the failure table, so it must reset all of the manifest
    // and settings that a row may change.
    void SetUp() override {
        server.serve("/releases/Norlite-color-4.10.0.exe", content);
        manifest.version = "4.10.0";
        manifest.url = server.url("/releases/Norlite-color-4.10.0.exe");
        manifest.size = static_cast<int64_t>(content.size());
        manifest.sha256 = sha256Hex(content);
        settings.folder = state.path();
        settings.transport.caFile = server.authorityFile().string();
        // The number is read up to the slash that follows it, which leaves just the server's port.
        settings.transport.port = std::stol(server.url("").substr(std::string("https://127.0.0.1:").size()));
        settings.transport.timeout = std::chrono::milliseconds(10000);
        // Does not sleep, so retries take no time; it checks the 1500 ms it was asked for, and
        // true lets the retry go ahead.
        settings.pause = [this](std::chrono::milliseconds wait) {
            EXPECT_EQ(wait.count(), 1500);
            ++pauses;
            return true;
        };
    }
    // Progress receives byte counts, and -1 ahead of a retry. The default of -2 matches neither,
    // so such a recorder never stops the download.
    std::function<bool(int64_t)> recordProgress(int64_t stopAt = -2) {
        return [this, stopAt](int64_t bytes) {
            progressCalls.push_back(bytes);
            return bytes != stopAt;
        };
    }
    fs::path final() const { return state.path() / "Norlite-color-4.10.0.exe"; }
    fs::path part() const { return state.path() / "Norlite-color-4.10.0.exe.part"; }
    void writePart(const std::string& bytes) const { std::ofstream(part(), std::ios::binary) << bytes; }
    std::string downloadFailure() {
        return failureText([&] { download(manifest, settings, recordProgress()); });
    }
    // The server records a request as its path, a tab and the Range value, so an empty entry is a
    // request for the whole file.
    std::vector<std::string> ranges() const {
        std::vector<std::string> out;
        for (const std::string& line : server.requests())
            out.push_back(line.substr(line.find('\t') + 1));
        return out;
    }
};

TEST_F(UpdateDownload, AFreshDownloadIsCheckedAndStartedFromTheSameDescriptor) {
    EXPECT_EQ(downloadFailure(), "");
    EXPECT_EQ(readFile(final()), content);
    EXPECT_FALSE(fs::exists(part()));
    // The last report is the full size, which also shows that no retry marker followed it.
    EXPECT_EQ(progressCalls.back(), manifest.size);
    EXPECT_EQ(ranges(), std::vector<std::string>{""});

    std::string started;
    const LaunchOutcome outcome = verifyAndLaunch(manifest, state.path(), [&](int fd, const fs::path& file) {
        EXPECT_EQ(file, final());
        // Replace the file's name meanwhile: what starts is still the checked descriptor.
        fs::rename(final(), state.path() / "moved");
        std::ofstream(final(), std::ios::binary) << "not the installer";
        std::string bytes(content.size(), '\0');
        // Reads from offset 0 whatever position the check left the descriptor at. The renamed file
        // stays reachable through it, while the name now leads to other bytes.
        EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        started = bytes;
        // The attempt is already on disk when the launcher runs, so it exists even if the program
        // takes over at once.
        EXPECT_EQ(readFile(state.path() / "attempt.txt"), "4.10.0");
        return 0;
    });
    EXPECT_TRUE(outcome.opened);
    EXPECT_EQ(started, content);
    EXPECT_EQ(readFile(state.path() / "attempt.txt"), "4.10.0");
}

TEST_F(UpdateDownload, APartFileResumesOrRestartsAsTheServerReplies) {
    // With 10 bytes present, the next one wanted is at offset 10, hence bytes=10- in the request.
    writePart(content.substr(0, 10));
    EXPECT_EQ(downloadFailure(), "");
    EXPECT_EQ(ranges(), std::vector<std::string>{"bytes=10-"});
    EXPECT_EQ(readFile(final()), content);

    // A part file larger than the installer is ignored and rewritten from a full reply.
    fs::remove(final());
    // At 300005 bytes against a manifest of 300000, nothing could be resumed, so the request must
    // carry no range.
    writePart(content + "extra");
    EXPECT_EQ(downloadFailure(), "");
    EXPECT_EQ(ranges().back(), "");
    EXPECT_EQ(readFile(final()), content);

    // A complete part file is renamed without a request.
    fs::remove(final());
    // Counted before the call, because the request log keeps growing through the whole test.
    const size_t requests = ranges().size();
    writePart(content);
    EXPECT_EQ(downloadFailure(), "");
    EXPECT_EQ(ranges().size(), requests);
    EXPECT_EQ(readFile(final()), content);
}

TEST_F(UpdateDownload, ABadPartFileIsCaughtByTheDigestAndDeleted) {
    // The server supplies the bytes from offset 10 on, so the total size is right and download()
    // succeeds; only the digest in verifyAndLaunch() exposes the first ten.
    writePart(std::string(10, 'X')); // resumed bytes that are not the installer's
    EXPECT_EQ(downloadFailure(), "");
    EXPECT_EQ(failureText([&] { verifyAndLaunch(manifest, state.path(), [](int, const fs::path&) { return 0; }); }),
              "安装包核对不通过，已删除");
    EXPECT_FALSE(fs::exists(final()));
    EXPECT_FALSE(fs::exists(state.path() / "attempt.txt"));
    // The next run downloads it again, whole.
    EXPECT_EQ(downloadFailure(), "");
    EXPECT_TRUE(verifyAndLaunch(manifest, state.path(), [](int, const fs::path&) { return 0; }).opened);
}

TEST_F(UpdateDownload, TransfersThatCannotMatchTheManifestFailWithTheirTexts) {
    struct Case {
        const char* name;
        std::function<void(UpdateDownload&)> prepare;
        std::string text;
        int attempts;
    };
    // The attempts column counts tries including the first. Even addresses refused before a
    // connection is made go through all three.
    const Case cases[] = {
        {"more bytes than the manifest", [](UpdateDownload& t) { t.manifest.size -= 1; }, "下载内容比清单大", 3},
        {"fewer bytes than the manifest", [](UpdateDownload& t) { t.manifest.size += 1; }, "下载没有完成", 3},
        {"a missing file", [](UpdateDownload& t) { t.manifest.url = t.server.url("/releases/absent.exe"); },
         "下载地址暂时不可用", 3},
        // The refused resume drops the part file; the full reply that follows is too short, and the
        // resume of that is refused again.
        {"a resume the server cannot serve",
         [](UpdateDownload& t) {
             // The part file has 300050 bytes: fewer than the manifest's 300100, so a resume is
             // tried, but more than the 300000 the server holds, so the range cannot be met.
             t.manifest.size += 100;
             t.writePart(t.content + std::string(50, 'x'));
         },
         "下载地址暂时不可用", 3},
        {"plain http", [](UpdateDownload& t) { t.manifest.url.replace(0, 5, "http"); }, "更新地址不是安全连接", 3},
        {"another port", [](UpdateDownload& t) { t.settings.transport.port = 443; }, "更新地址不是安全连接", 3},
    };
    for (const Case& c : cases) {
        // Undoes what the previous row did to the manifest and the port; the folder is emptied
        // below so that no part file carries over.
        SetUp();
        progressCalls.clear();
        pauses = 0;
        fs::remove_all(state.path());
        fs::create_directories(state.path());
        c.prepare(*this);
        EXPECT_EQ(downloadFailure(), c.text) << c.name;
        // Pauses lie between attempts, so three attempts give two pauses, and two -1 reports to
        // match.
        EXPECT_EQ(pauses, c.attempts - 1) << c.name;
        EXPECT_EQ(std::count(progressCalls.begin(), progressCalls.end(), -1), c.attempts - 1) << c.name;
        EXPECT_FALSE(fs::exists(final())) << c.name;
    }
    // The refused resume deleted the part file, so the later attempts started from the beginning.
    const std::vector<std::string> all = ranges();
    // The log covers all the rows, and only the refused resume row asks for offset 300050, which
    // makes this entry its first request.
    const std::string resumeFrom = "bytes=" + std::to_string(content.size() + 50) + "-";
    const auto resumed = std::find(all.begin(), all.end(), resumeFrom);
    ASSERT_NE(resumed, all.end());
    // Guards the two reads past the iterator below.
    ASSERT_GE(all.end() - resumed, 3);
    EXPECT_EQ(*(resumed + 1), "");
    EXPECT_EQ(*(resumed + 2), "bytes=" + std::to_string(content.size()) + "-");
}

TEST_F(UpdateDownload, StoppingEndsWithoutRetries) {
    // The server's 300000 bytes now end before the manifest's 300001, so a transfer fails without
    // any damage to its bytes.
    manifest.size += 1; // every transfer falls one byte short
    // Refusing the -1 report ends the download before the pause, and the failure of the transfer
    // itself is what comes out.
    EXPECT_EQ(failureText([&] { download(manifest, settings, recordProgress(-1)); }), "下载没有完成");
    EXPECT_EQ(pauses, 0) << "progress refused the retry";
    // Without this the next call would resume at the end of the file and might never report a
    // first chunk.
    fs::remove(part());
    const auto stopAtFirstChunk = [this](int64_t bytes) {
        progressCalls.push_back(bytes);
        return false;
    };
    // Stopping in the middle of a transfer has its own text, unlike stopping between attempts.
    EXPECT_EQ(failureText([&] { download(manifest, settings, stopAtFirstChunk); }), "cancelled");
    EXPECT_EQ(pauses, 0);
    EXPECT_TRUE(fs::exists(part())); // kept for the next start to resume
    fs::remove(part());
    // A pause that returns false also ends the retries, again with the text of the failed
    // transfer.
    settings.pause = [](std::chrono::milliseconds) { return false; };
    EXPECT_EQ(downloadFailure(), "下载没有完成") << "the gate stopped during the pause";
}

TEST_F(UpdateDownload, AFailedStartLeavesNoAttemptBehind) {
    ASSERT_EQ(downloadFailure(), "");
    // Declining is an ordinary outcome that is returned with a text, while another nonzero code is
    // thrown with its number. In both cases the attempt record is taken away again.
    const LaunchOutcome declined =
        verifyAndLaunch(manifest, state.path(), [](int, const fs::path&) { return kLaunchCancelled; });
    EXPECT_FALSE(declined.opened);
    EXPECT_EQ(declined.failureText, "你在确认框里点了取消。");
    EXPECT_FALSE(fs::exists(state.path() / "attempt.txt"));
    // Works without a second download, since a declined start leaves the installer in place.
    EXPECT_EQ(failureText([&] { verifyAndLaunch(manifest, state.path(), [](int, const fs::path&) { return 5; }); }),
              "安装器启动不了（错误 5）");
    EXPECT_FALSE(fs::exists(state.path() / "attempt.txt"));
    fs::remove(final());
    EXPECT_EQ(failureText([&] { verifyAndLaunch(manifest, state.path(), [](int, const fs::path&) { return 0; }); }),
              "下载的安装包打不开");
}

TEST_F(UpdateDownload, TheSystemLauncherRunsTheVerifiedProgram) {
    const std::string program = readFile("/bin/true");
    if (program.empty())
        GTEST_SKIP() << "no /bin/true";
    // Replaces the body under the same address, so the manifest's size and digest have to follow
    // it.
    server.serve("/releases/Norlite-color-4.10.0.exe", program);
    manifest.size = static_cast<int64_t>(program.size());
    manifest.sha256 = sha256Hex(program);
    ASSERT_EQ(downloadFailure(), "");
    EXPECT_TRUE(verifyAndLaunch(manifest, state.path(), descriptorLauncher()).opened);
}

TEST_F(UpdateDownload, AFileThatCannotRunIsAFailedStartNotASuccess) {
    // The bytes begin 7, 138, which is neither an ELF header nor a #! line, so the system refuses
    // to execute them.
    ASSERT_EQ(downloadFailure(), ""); // the test's bytes are no program
    EXPECT_EQ(failureText([&] { verifyAndLaunch(manifest, state.path(), descriptorLauncher()); }),
              "安装器启动不了（错误 " + std::to_string(ENOEXEC) + "）");
    EXPECT_FALSE(fs::exists(state.path() / "attempt.txt"));
}

TEST(RangeReply, OnlyTheExactContinuationResumes) {
    struct Case {
        long status;
        const char* range;
        int64_t start;
        int expected;
    };
    // The total is 100 in each row. A 200 restarts whatever its range says. A 206 resumes only if
    // the range begins at the offset asked for, ends at 99 and names 100 as the total, in exactly
    // that spelling: an unknown total or a second space is enough to refuse it.
    const Case cases[] = {
        {200, "", 0, kRestart},
        {200, "bytes 10-99/100", 10, kRestart},
        {206, "bytes 10-99/100", 10, kResume},
        {206, "bytes 10-99/100", 0, kUnavailable},
        {206, "bytes 11-99/100", 10, kUnavailable},
        {206, "bytes 10-99/101", 10, kUnavailable},
        {206, "bytes 10-99/*", 10, kUnavailable},
        {206, "bytes  10-99/100", 10, kUnavailable},
        {206, "", 10, kUnavailable},
        {302, "", 0, kUnavailable},
        {416, "bytes */100", 10, kUnavailable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rangeReply(c.status, c.range, c.start, 100), c.expected) << c.status << " " << c.range;
}

} // namespace
