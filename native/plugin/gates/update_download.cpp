// Download with resume and retries, and the checked start of the installer.
#include "gates/update_download.h"

#include "shared/maintenance/verified_start.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace ov::gate {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const char* text) {
    // The text reaches the user, except "cancelled", which download compares literally to tell a
    // stop from a failure.
    throw std::runtime_error(text);
}

// Sole owner of one file descriptor, with -1 for none; reset closes the old one before taking the
// new, and copying is barred so nothing is closed twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The length of a regular file at the path (not following a link), or -1.
int64_t fileLength(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return info.st_size;
}

std::string transportText(const account::HttpsStreamError& error) {
    switch (error.kind()) {
    case account::HttpsStreamError::BadAddress:
        return "更新地址无效";
    case account::HttpsStreamError::NotSecure:
        return "更新地址不是安全连接";
    case account::HttpsStreamError::Connect:
        return "连接更新服务器失败";
    case account::HttpsStreamError::Settings:
        return "更新连接设置失败";
    case account::HttpsStreamError::Send:
        return "连不上更新服务器";
    case account::HttpsStreamError::Read:
        return "下载中断";
    }
    return "下载中断";
}

// One attempt: fills the part file from start on (or anew), then renames it onto the final name.
void attempt(const Manifest& manifest, const DownloadSettings& settings, const fs::path& part, const fs::path& final,
             const std::function<bool(int64_t)>& progress) {
    const int64_t partLength = fileLength(part);
    // For a size of 1000, a part of 400 bytes resumes at 400, one of 1000 skips the transfer and
    // is only renamed, and one of 1200 cannot be a prefix, so it starts at 0.
    const int64_t start = partLength > 0 && partLength <= manifest.size ? partLength : 0;
    if (start != manifest.size) {
        int64_t received = start;
        Descriptor file;
        account::HttpsStreamOptions options = settings.transport;
        options.start = start;
        const auto onHeaders = [&](long status, const std::string& contentRange) {
            const int reply = rangeReply(status, contentRange, start, manifest.size);
            // Dropping the part makes the next attempt ask from 0, so a range the server will not
            // serve is not requested again.
            if (reply == kUnavailable) {
                ::unlink(part.c_str());
                fail("下载地址暂时不可用");
            }
            // A full reply must replace the old bytes, a partial one must follow them. Mode 0700
            // gives the owner the execute permission for the later start.
            const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (reply == kRestart ? O_TRUNC : O_APPEND);
            file.reset(::open(part.c_str(), flags, 0700));
            struct stat info {};
            // The length was read before the request, so it is checked again on the open file:
            // appending at any other offset would corrupt the result.
            if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
                (reply == kResume && info.st_size != start))
                fail("写不了下载文件");
            received = reply == kRestart ? 0 : start;
        };
        const auto onData = [&](const uint8_t* bytes, size_t count) {
            // received never exceeds the manifest size, so the difference is not negative;
            // comparing before writing keeps surplus bytes off the disk.
            if (static_cast<uint64_t>(count) > static_cast<uint64_t>(manifest.size - received))
                fail("下载内容比清单大");
            size_t written = 0;
            // write may accept fewer bytes than asked, so the rest is offered again.
            while (written < count) {
                const ssize_t n = ::write(file.get(), bytes + written, count - written);
                if (n <= 0)
                    fail("磁盘写入失败，可能空间不足");
                written += static_cast<size_t>(n);
            }
            received += static_cast<int64_t>(count);
            return progress(received);
        };
        try {
            account::httpsStream(manifest.url, options, onHeaders, onData);
        } catch (const account::HttpsStreamError& error) {
            throw std::runtime_error(transportText(error));
        }
        file.reset();
        // Asked again once the stream has returned, so a stop is reported as "cancelled" and not
        // as an incomplete download.
        if (!progress(received))
            fail("cancelled");
        if (received != manifest.size)
            fail("下载没有完成");
    }
    // Both names are in the same folder, so the rename is atomic and the final name appears only
    // at full length. The content is not verified until verifyAndLaunch.
    if (::rename(part.c_str(), final.c_str()) != 0)
        fail("下载文件无法保存");
}

} // namespace

int rangeReply(long status, const std::string& contentRange, int64_t start, int64_t size) {
    if (status == 200)
        return kRestart;
    if (status != 206 || start <= 0)
        return kUnavailable;
    // Starting at 400 of 1000, only "bytes 400-999/1000" is accepted; another total would mean the
    // server holds a different file.
    const std::string expected =
        "bytes " + std::to_string(start) + "-" + std::to_string(size - 1) + "/" + std::to_string(size);
    return contentRange == expected ? kResume : kUnavailable;
}

std::string installerName(const std::string& version) {
    return "Norlite-color-" + version + ".exe";
}

void download(const Manifest& manifest, const DownloadSettings& settings,
              const std::function<bool(int64_t)>& progress) {
    const fs::path final = settings.folder / installerName(manifest.version);
    const fs::path part = settings.folder / (installerName(manifest.version) + ".part");
    // Only the length is compared here; a wrong file of the right size is caught by the hash in
    // verifyAndLaunch.
    if (fileLength(final) == manifest.size)
        return;
    // Counts 2, 1, 0, which makes three attempts in all.
    for (int attemptsLeft = 2;; --attemptsLeft) {
        try {
            attempt(manifest, settings, part, final, progress);
            return;
        } catch (const std::runtime_error& error) {
            // The order matters: progress(-1) announces a retry, so it is called only when one is
            // still possible. The rethrow keeps the text of the failed attempt.
            if (attemptsLeft == 0 || std::string(error.what()) == "cancelled" || !progress(-1))
                throw;
            // Without a pause function the retry follows at once.
            if (settings.pause && !settings.pause(std::chrono::milliseconds(1500)))
                throw;
        }
    }
}

std::string sha256OfDescriptor(int fd) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        fail("无法核对下载的文件");
    std::vector<uint8_t> buffer(1 << 20);
    for (off_t offset = 0;;) {
        // pread uses its own offset and leaves the descriptor's position alone, so the launcher
        // gets it as it was opened.
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0)
            fail("读不了下载的文件");
        if (got == 0)
            break;
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(got)) != 1)
            fail("无法核对下载的文件");
        offset += got;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &size) != 1 || size != 32)
        fail("无法核对下载的文件");
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: byte 0xA7 becomes "a7". The digits are lowercase because the manifest's
        // hash is compared as plain text.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

InstallerLauncher descriptorLauncher() {
    return [](int fd, const fs::path& file) {
        try {
            const int process =
                orvane_maintenance::startVerifiedProgram(fd, file.filename().string(), {}, file.parent_path());
            ::close(process); // the installer takes over; it is not watched
            return 0;
        } catch (const std::system_error& error) {
            // A code that is not positive becomes 1, so a failure can never look like the 0 of a
            // successful start.
            return error.code().value() > 0 ? error.code().value() : 1;
        }
    };
}

LaunchOutcome verifyAndLaunch(const Manifest& manifest, const fs::path& folder, const InstallerLauncher& launcher) {
    const fs::path final = folder / installerName(manifest.version);
    const auto refuse = [&]() {
        ::unlink(final.c_str());
        // fail throws, so refuse does not return. The deletion matters: download would otherwise
        // accept the same file again by its length.
        fail("安装包核对不通过，已删除");
    };
    // One descriptor from the check through the start: the bytes checked are the bytes started.
    Descriptor file(::open(final.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0)
        fail("下载的安装包打不开");
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != manifest.size) {
        file.reset();
        refuse();
    }
    if (sha256OfDescriptor(file.get()) != manifest.sha256) {
        file.reset();
        refuse();
    }
    // Written before the launch and removed again when the launcher reports an error. Failing to
    // write it does not stop the start.
    const fs::path attemptFile = folder / "attempt.txt";
    {
        Descriptor record(::open(attemptFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (record.get() >= 0)
            (void)!::write(record.get(), manifest.version.data(), manifest.version.size());
    }
    const int error = launcher(file.get(), final);
    if (error == 0)
        return {true, {}};
    ::unlink(attemptFile.c_str());
    // Declining is an ordinary outcome and is returned; other launcher errors are thrown.
    if (error == kLaunchCancelled)
        return {false, "你在确认框里点了取消。"};
    throw std::runtime_error("安装器启动不了（错误 " + std::to_string(error) + "）");
}

} // namespace ov::gate
