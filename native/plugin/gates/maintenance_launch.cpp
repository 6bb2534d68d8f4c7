// The maintenance launch: host, module, installation and program checks, then the start.
#include "gates/maintenance_launch.h"

#include "shared/host/elf_image.h"
#include "shared/install_tree/acl_trust.h"
#include "shared/install_tree/path_rules.h"
#include "shared/install_tree/trusted_install_tree.h"
#include "shared/install_tree/windows_failure.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/sha256.h"
#include "shared/ledger/standard_folder.h"
#include "shared/maintenance/verified_start.h"
#include "shared/ownership/inspect_ownership.h"
#include "shared/release/maintenance_digest.h"

#include "platform/cng_crypto.h"
#include "platform/whole_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <system_error>

namespace orvane_maintenance {

namespace fs = std::filesystem;
using orvane_win_security::errnoFailure;

namespace {

constexpr size_t kPathBuffer = 32768;
constexpr size_t kProgramBound = 0x10000000;
// The release this plug-in belongs to.
constexpr const char* kRequiredVersion = "4.9.10";

[[noreturn]] void refuse(const std::string& message) {
    throw std::runtime_error(message);
}

bool sameName(const fs::path& path, std::string_view name) {
    const std::string text = path.filename().string();
    return text.size() == name.size() && std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

fs::path rowPath(const fs::path& root, size_t row) {
    return root / orvane_install::targetPath(row);
}

std::string newEventName() {
    uint8_t random[32];
    if (!platform_crypto::randomBytes(random, sizeof random))
        refuse("无法生成私有维护回执");
    return readyEventName(random);
}

LaunchResult run(const fs::path& obsRoot, uint32_t action, const LaunchHost& host) {
    // 1 to 5: the action, and this OBS: its program "obs" in the "bin" folder of obsRoot, not portable.
    if (action != static_cast<uint32_t>(Action::uninstall))
        refuse("未知维护动作");
    if (host.program.empty() || host.program.native().size() >= kPathBuffer)
        refuse("无法确认正在运行的 OBS");
    const fs::path programFolder = host.program.parent_path();
    if (!sameName(host.program, "obs") || !orvane_win_security::equalFullPath(programFolder.parent_path(), obsRoot))
        refuse("维护根与当前 OBS 宿主不一致");
    if (!sameName(programFolder, "bin"))
        refuse("当前 OBS 宿主路径不符合维护要求");
    if (orvane_standard::hasPortableMarker(obsRoot))
        refuse("此 OBS 带有便携模式标记，便携模式不加载系统标准插件目录；本次未安装");
    // 6, 7: the standard plug-in folder, and this module is its row 0.
    const fs::path root = orvane_standard::installRoot();
    orvane_standard::requireRoot(root);
    if (host.module.empty())
        refuse("无法确认维护入口所属的插件模块");
    if (!orvane_win_security::equalFullPath(host.module, rowPath(root, orvane_install::moduleRow)))
        refuse("当前插件不是标准目录中的本版插件，未启动共享插件维护");
    // 8: the pinned tree, held until the launch returns.
    orvane_win_security::TrustedInstallTree tree(root, false,
                                                 orvane_win_security::TrustedInstallTree::Access::readOnly);
    const orvane_install::TrustedReceiptProof proof = tree.receiptProof();
    const fs::path program = rowPath(root, orvane_install::maintenanceRow);
    proof.inspect(rowPath(root, orvane_install::moduleRow));
    proof.inspect(program);
    proof.inspect(root / std::string(orvane_install::receiptTarget));
    // 9 to 12: the program file pinned, plain, trusted, and exactly the shipped build.
    const platform_files::File pinned(::open(program.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!pinned.valid())
        throw errnoFailure("无法锁定维护助手", errno);
    struct stat info {};
    if (::fstat(pinned.fd(), &info) != 0 || !S_ISREG(info.st_mode))
        refuse("目标不是普通文件，已停止操作");
    orvane_win_security::requireTrustedAcl(pinned.fd(), false, orvane_acl::file, 0, false, false);
    orvane_install::Bytes bytes;
    int error = 0;
    const std::string expected(expectedMaintenanceDigest());
    if (!platform_files::readWhole(pinned, kProgramBound, bytes, error) || orvane_install::sha256(bytes) != expected ||
        !orvane_host::isProgramImage(bytes))
        refuse("维护助手与当前插件的构建身份不一致，请重新运行完整安装包");
    // 13: the installation is a verified one of this release, recording this very program.
    const orvane_install::PathGuard guard = [&tree](const fs::path& path) { tree.inspectExisting(path); };
    const orvane_install::Ownership ownership = orvane_install::inspectOwnership(root, guard, &proof);
    const size_t row = orvane_install::maintenanceRow;
    if (!ownership.verified || ownership.version != kRequiredVersion || !ownership.present.at(row) ||
        ownership.presentDigests.at(row) != expected)
        refuse("维护安装归属核对失败：" + ownership.reason);
    // 14 to 17: the private ready signal, created exclusively and owner-only under a random name.
    std::unique_ptr<ReadyEvent> event;
    try {
        event = std::make_unique<ReadyEvent>(newEventName());
    } catch (const std::system_error& e) {
        throw errnoFailure("无法创建私有维护回执", e.code().value());
    }
    // 18 to 21: the standard folder belongs to this user, so no elevation stands between here and
    // the start; the program starts from the pinned descriptor with an argument vector.
    int processFd = -1;
    try {
        processFd = startVerifiedProgram(pinned.fd(), std::string(program.filename()),
                                         {"--uninstall", root.string(), "--ready-event", event->name()}, root);
    } catch (const std::system_error& e) {
        throw errnoFailure("无法打开维护助手", e.code().value());
    }
    LaunchResult result;
    result.started = true;
    result.watch = std::make_unique<Watch>(processFd, std::move(event));
    return result;
}

} // namespace

LaunchHost currentLaunchHost() {
    LaunchHost host;
    std::string buffer(kPathBuffer, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length > 0 && static_cast<size_t>(length) < kPathBuffer)
        host.program = fs::path(buffer.substr(0, static_cast<size_t>(length))).lexically_normal();
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&currentLaunchHost), &info) != 0 && info.dli_fname &&
        info.dli_fname[0] == '/')
        host.module = fs::path(info.dli_fname).lexically_normal();
    return host;
}

LaunchResult launch(const fs::path& obsRoot, uint32_t action, const LaunchHost& host) {
    try {
        return run(obsRoot, action, host);
    } catch (const std::exception& e) {
        LaunchResult refused;
        refused.message = e.what();
        return refused;
    }
}

} // namespace orvane_maintenance
