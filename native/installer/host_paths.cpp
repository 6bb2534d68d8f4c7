// Checks of an OBS installation folder as an install target, and the texts of host notices.
#include "installer/host_paths.h"

#include "installer/installer_notes.h"
#include "platform/system_error.h"

#include "maintenance/care/tree_binding.h"
#include "shared/host/disk_facts.h"
#include "shared/host/elf_image.h"
#include "shared/host/host_verdict.h"
#include "shared/host/image_file.h"
#include "shared/host/package_record.h"
#include "shared/ledger/read_bytes.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace orvane_setup {

namespace fs = std::filesystem;
using namespace orvane_host;

namespace {

// Decides whether a chosen OBS program may be installed for, and turns refusals into Chinese user
// texts thrown as WinError. validateTarget works from cheap to costly: path form, folder layout,
// link guard, image check, then the version. Its strict form compares three files with the
// admitted builds, while the loose form only needs a version that validateVersion can establish.
// probeHint runs both, so a host can be recognised without being admitted. The command-line
// helpers at the end are independent of this and keep no state.
constexpr const char* kLayoutText = "请选择 OBS 安装目录下 bin/obs。";
constexpr const char* kPlaceText = "请选择本机磁盘内的 OBS；此预览版不支持网络位置或过长的安装路径。";
constexpr const char* kArchitectureText =
    "obs 与 libobs 必须是有效的 x86-64（64 位）程序文件。架构不符或文件缺失，未安装。";
// Counted in bytes of the path string, not in characters; a path of exactly 180 bytes still
// passes.
constexpr size_t kProgramPathLimit = 180;

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // the bytes of UTF-8 text can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The image check of one role, with a placeholder version: the version is judged elsewhere.
void requireImage(const fs::path& file, Role role) {
    // Reading stays outside the try, so a read failure keeps its own exception and only a rejected
    // image gets the architecture text.
    const std::vector<uint8_t> bytes = orvane_install::readBytes(file);
    try {
        elfImageFacts(bytes, role, Version4::of(0, 0, 0));
    } catch (const std::exception&) {
        throw WinError(kArchitectureText);
    }
}

std::string joinedCandidates() {
    std::string list;
    for (const Version4& version : candidateVersions)
        list += (list.empty() ? "" : "、") + versionText(version);
    return list;
}

} // namespace

std::string errorText(int code) {
    // Code 0 skips the system lookup, so errorText(0) yields "系统操作失败（错误码 0）".
    const std::string system = code ? platform_errors::systemText(code) : std::string();
    return (system.empty() ? std::string("系统操作失败") : system) + "（错误码 " + std::to_string(code) + "）";
}

fs::path programOf(const fs::path& root) {
    return root / "bin" / "obs";
}

bool sameName(const fs::path& path, const std::string& name) {
    return lower(path.filename().string()) == lower(name);
}

// Reads the program once and hands the same bytes to the package check and the image check, so
// both judge the same content. Three separate try blocks give the three causes of failure their
// own texts.
FileVersion validateVersion(const fs::path& program, const Environment& env) {
    std::vector<uint8_t> bytes;
    try {
        bytes = orvane_install::readBytes(program);
    } catch (const std::exception&) {
        throw WinError("读取 OBS 版本失败。");
    }
    Version4 version;
    try {
        version = packagedVersion(env.packageDatabase, rolePackage(kProgram), program, bytes);
    } catch (const std::exception&) {
        throw WinError("此程序没有可核对的 OBS 版本信息，请选择官方 OBS 的 obs 程序。");
    }
    try {
        // Unlike requireImage, this passes the version just found, so the image is checked
        // together with the version the package database gave.
        elfImageFacts(bytes, kProgram, version);
    } catch (const std::exception&) {
        throw WinError("程序身份不是 OBS Studio。请重新选择真实的 obs 程序。");
    }
    FileVersion out{version.major(), version.minor(), version.patch(), version.build(), {}};
    out.text = std::to_string(out.major) + "." + std::to_string(out.minor) + "." + std::to_string(out.patch) + "." +
               std::to_string(out.build);
    return out;
}

fs::path validateTarget(const fs::path& program, bool strict, const Environment& env) {
    const std::string text = program.string();
    if (!program.is_absolute() || text.size() > kProgramPathLimit || text.starts_with("//"))
        throw WinError(kPlaceText);
    const fs::path normal = program.lexically_normal();
    // The normal form must equal the input, so "/usr/lib/../bin/obs" is refused although it
    // normalizes to "/usr/bin/obs". The root below is found by stripping two names, which needs a
    // path without dot segments.
    if (normal != program || !sameName(program, "obs") || !sameName(program.parent_path(), "bin"))
        throw WinError(kLayoutText);
    const fs::path root = program.parent_path().parent_path();
    const fs::path core = roleEntry(root, kCoreLibrary);
    // The guard runs before any file content is read. For the library it takes the containing
    // folder; sonameTarget then supplies the file whose image is checked.
    orvane_maintenance_platform::guardPath(program);
    orvane_maintenance_platform::guardPath(core.parent_path());
    requireImage(program, kProgram);
    requireImage(sonameTarget(core), kCoreLibrary);
    if (strict) {
        orvane_maintenance_platform::guardPath(roleEntry(root, kFrontendLibrary).parent_path());
        const HostFacts facts = diskFacts(root, env.packageDatabase);
        const Evaluation evaluation = evaluate(facts, Policy::Candidates);
        if (!evaluation.admitted) {
            // Stays true only if all images are stable and share the program's version. It changes
            // the wording of the refusal, not the refusal itself.
            bool stable = true;
            for (const ImageFacts& image : facts.images)
                stable = stable && imageStable(image) && image.fileVersion == facts.images[kProgram].fileVersion;
            throw WinError(
                installer_notes::hostVersionNotice(stable, versionText(facts.images[kProgram].fileVersion), joinedCandidates()));
        }
    } else {
        validateVersion(program, env);
    }
    // "/bin/obs" has the right layout but gives "/" as its root, which is refused here.
    if (root == root.root_path())
        throw WinError("OBS 根目录不能是磁盘根目录。");
    return root;
}

ProbedHost probeHint(const fs::path& hint, const Environment& env) {
    if (hint.empty())
        return {};
    // A hint ending in "obs" is taken as the program itself; any other is taken as a folder, so
    // "/usr" becomes "/usr/bin/obs".
    const fs::path program = sameName(hint, "obs") ? hint : programOf(hint);
    ProbedHost host;
    host.root = validateTarget(program, false, env);
    host.version = installer_notes::shownVersion(validateVersion(program, env).text);
    try {
        // The strict pass repeats the checks after the loose one succeeded; its refusal text
        // becomes the note shown for a known but unadmitted host.
        validateTarget(program, true, env);
        host.admitted = true;
        host.note = "已支持的 OBS 版本";
    } catch (const std::exception& refusal) {
        host.note = refusal.what();
    }
    return host;
}

namespace notes {

// The whole argument must match: "--Portable" counts, "--portable-x" does not.
bool portableObsArguments(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument.find('"') != std::string::npos)
            continue;
        const std::string word = lower(argument);
        if (word == "-p" || word == "--portable")
            return true;
    }
    return false;
}

// Splits by hand while remembering whether an argument held a quote. For obs --collection "my -p
// set" the blanks inside the quotes do not split, and the quoted argument is dropped, so its "-p"
// is not taken for a switch.
bool portableObsArguments(const std::string& commandLine) {
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false, inArgument = false, hadQuote = false;
    for (char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            inArgument = hadQuote = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument && !hadQuote)
                arguments.push_back(current);
            // Cleared even when the argument was dropped, or its text would run into the next one.
            current.clear();
            inArgument = hadQuote = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // The last argument has no blank after it to trigger the push in the loop.
    if (inArgument && !hadQuote)
        arguments.push_back(current);
    return portableObsArguments(arguments);
}

} // namespace notes

} // namespace orvane_setup
