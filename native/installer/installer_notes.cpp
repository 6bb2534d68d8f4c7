// The texts of the installer's notices.
#include "installer/installer_notes.h"

#include "shared/install_tree/link_refusal.h"

#include <array>
#include <cstdio>

namespace installer_notes {

// Counts dots and gives up at the first character that is neither a dot nor a digit, so a text
// such as "30.0.0-rc1" comes back whole.
std::string shownVersion(const std::string& version) {
    size_t dots = 0;
    for (char c : version) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return version;
    }
    return dots == 3 && version.ends_with(".0") && version.size() > 2 && version[version.size() - 3] != '.'
               ? version.substr(0, version.size() - 2)
               : version;
}

std::string earlierInstallName(const std::string& version, const std::string& release) {
    if (version.empty())
        return "原来的Orvane";
    // Fields that sscanf cannot read stay 0, so "1.2" becomes {1, 2, 0}; whatever follows the
    // third number is ignored.
    const auto parts = [](const std::string& text) {
        std::array<long, 3> out{};
        std::sscanf(text.c_str(), "%ld.%ld.%ld", &out[0], &out[1], &out[2]);
        return out;
    };
    // The arrays compare as numbers from left to right, so 1.9.3 is older than 1.10.0, which a
    // text comparison would reverse. The parentheses make the version follow either wording.
    return (parts(version) < parts(release) ? "旧版Orvane V" : "原来的Orvane V") + version;
}

std::string hostVersionNotice(bool identityConsistent, const std::string& version, const std::string& testedList) {
    // Only this refusal has a word for an empty version; the one below inserts the version as it
    // is.
    if (!identityConsistent)
        return "这套 OBS 的核心程序文件不是完整的官方正式版（版本 " + (version.empty() ? "未知" : version) +
               "），Orvane不能装到它上面。\r\n下一步：用 OBS 官网的安装包重新安装 OBS（已支持：" + testedList +
               "），再回来安装。";
    return "这套 OBS 是 " + version + " 版：这个 OBS 版本还没有测试，暂不能安装，正在适配（已测试通过：" + testedList +
           "）。\r\n下一步：把 OBS "
           "换成上面已测试通过的版本再安装；或者等Orvane新版（适配好了会在官网更新），到时下载最新版Orvane再安装。";
}

std::string archNotice(uint16_t machine, const std::filesystem::path& root) {
    if (machine == 183)
        return "发现一套 ARM64 版 OBS（" + root.string() +
               "）：Orvane目前只支持 x64（64 位英特尔 / AMD）版 OBS，ARM 版不支持，不能自动安装。";
    if (machine == 3)
        return "发现一套 32 位 OBS（" + root.string() +
               "）：Orvane只支持 64 位 OBS，32 位不支持。请到 OBS 官网下载 64 位安装版。";
    return {};
}

std::string portableHostNote(const std::filesystem::path& root) {
    return "发现一套便携版 OBS（" + root.string() +
           "）：便携版只读它自己文件夹里的插件，本安装器不支持装进便携版，Orvane不会出现在它里面；需要的话请手动安装，"
           "或改用 OBS 官网的安装版。不影响这次安装。";
}

std::string otherHostNote(const std::filesystem::path& root, const std::string& version) {
    // The space travels with the version, so an empty version leaves no second gap before the
    // bracket.
    return "另外发现一套 OBS " + (version.empty() ? std::string() : version + " ") + "（" + root.string() +
           "）：这个 OBS 版本还没有测试，在那套 OBS 里Orvane会显示“当前 OBS 版本未经验证”并保持原图。不影响这次安装。";
}

std::string multiHostNote(uint64_t hosts) {
    return "本机发现 " + std::to_string(hosts) +
           " 套 OBS：装一次，你打开的这些 OBS 都会从你的 OBS 插件文件夹加载Orvane，不用逐个选、逐个装。上面选中的那套只用来"
           "核对版本。";
}

std::string vcRuntimeNotice(bool present, uint32_t major, uint32_t minor, const std::string& version) {
    // 14.38 gets the warning, 14.40 and 15.0 do not. When the library is absent, the numbers are
    // not looked at.
    if (present && (major > 14 || (major == 14 && minor >= 40)))
        return {};
    const std::string middle = present ? "版本较旧（" + version + "）" : "没有装";
    return "注意：这台电脑的微软 VC++ 运行库" + middle +
           "，打开美颜时 OBS 可能闪退。\r\n下一步：到微软官网下载安装最新的“Visual C++ 可再发行程序包（x64）”，装好后再"
           "打开 OBS。调色不受影响。";
}

std::string linkInsideInstallation(const std::string& inspectionFailure) {
    if (orvane_win_security::refusedLinkIn(inspectionFailure).empty())
        return {};
    // The general repair gives way to the one for this installation.
    std::string refusal = inspectionFailure;
    // The search includes the line break before the general repair line, and the 2 in the erase
    // covers it, so no blank line remains. A text without that line stays unchanged.
    if (const size_t general = refusal.find(std::string("\r\n") + orvane_win_security::kLinkRepairLine);
        general != std::string::npos)
        refusal.erase(general, 2 + std::char_traits<char>::length(orvane_win_security::kLinkRepairLine));
    return refusal +
           "\r\n这个链接在Orvane的安装里，顶替了安装器装的文件或文件夹；安装器不会改名、覆盖或读取链接指向的东西。"
           "\r\n怎么修：删掉这个链接（链接指向的文件不会跟着删掉），再点“重新检测 OBS”，然后重新安装：安装器会把缺"
           "的文件装回原样，你的方案和参数都保留。";
}

std::string linkProtectionAdvice(bool symlinks, bool hardlinks) {
    std::string off;
    // Names just the settings that are off, joined by "和" when both are.
    if (!symlinks)
        off += "fs.protected_symlinks";
    if (!hardlinks)
        off += std::string(off.empty() ? "" : " 和 ") + "fs.protected_hardlinks";
    // With both settings on, the sentence would lack a subject, so it names both.
    if (off.empty())
        off = "fs.protected_symlinks 和 fs.protected_hardlinks";
    return "这台电脑的系统设置 " + off +
           " 没有开启（链接防护），安装器不改名插件文件夹，以免被别人放的链接引到别处。与 OBS 无关：请用能执行 sudo "
           "的账户运行“sudo sysctl -w fs.protected_symlinks=1 fs.protected_hardlinks=1”，再重新安装。";
}

} // namespace installer_notes
