// The admission policy and the judgement of a host's facts, with the notice for a refusal.
#include "shared/host/host_verdict.h"

#include <algorithm>
#include <cstring>

namespace orvane_host {
namespace {

// Turns the facts of three images into an admission decision, a code and a user message. evaluate
// admits a version only if consistent accepts all three images, which in turn asks imageStable
// about each one. verdictCode then names the outcome, and rejectionNotice chooses its text by that
// code. Codes are compared by content, not by pointer, and a null code counts as not checked.
bool sameCode(const char* code, const char* expected) {
    return std::strcmp(code ? code : code::notChecked, expected) == 0;
}

bool stringIs(const ImageFacts& facts, const char* key, const std::string& expected) {
    const auto found = facts.keptStrings.find(key);
    return found != facts.keptStrings.end() && found->second == expected;
}

} // namespace

bool imageStable(const ImageFacts& facts) {
    const std::string text = versionText(facts.fileVersion);
    // The build part must be zero because versionText leaves it out, so the string comparisons
    // could not notice it.
    return identity(facts) && facts.fileVersion.build() == 0 && facts.fileFlagsMask <= 0x3F && facts.fileFlags == 0 &&
           stringIs(facts, "FileVersion", text) && stringIs(facts, "ProductVersion", text);
}

bool consistent(const HostFacts& facts) {
    const Version4 v = facts.images[0].fileVersion;
    for (Role i = 0; i < facts.images.size(); ++i) {
        const ImageFacts& image = facts.images[i];
        if (image.role != i || !imageStable(image) || !(image.fileVersion == v))
            return false;
    }
    return true;
}

Evaluation evaluate(const HostFacts& facts, Policy policy) {
    const Version4 v = facts.images[0].fileVersion;
    // The version is returned even on refusal, so the caller can still report it.
    if (!consistent(facts) || policy != Policy::Candidates)
        return {false, v};
    // The match is exact: 30.0.2 is listed, so 30.0.1 is refused.
    return {std::find(candidateVersions.begin(), candidateVersions.end(), v) != candidateVersions.end(), v};
}

const char* verdictCode(const HostFacts& facts, const Evaluation& evaluation) {
    if (evaluation.admitted)
        return code::admittedCandidate;
    // Runs the consistency check again to tell bad images from sound ones that were not admitted.
    return consistent(facts) ? code::versionNotListed : code::identityMismatch;
}

std::string supportedVersionsText() {
    std::string text;
    for (const Version4 v : candidateVersions) {
        if (!text.empty())
            text += " / ";
        text += versionText(v);
    }
    return text;
}

std::string rejectionNotice(const HostVerdict& verdict) {
    // An empty text means no notice: rendering is allowed, or the code is one that needs no
    // explanation.
    if (verdict.renderingAllowed || sameCode(verdict.code, code::installerContext) ||
        sameCode(verdict.code, code::admittedCandidate))
        return {};
    // A packed value of 0 is the default, meaning no version was recorded.
    const std::string v = verdict.version.packed == 0 ? "未知" : versionText(verdict.version);
    const std::string l = supportedVersionsText();
    if (sameCode(verdict.code, code::identityMismatch))
        return "当前 OBS 版本未经验证：" + v +
               " 的程序文件不是完整的官方版本，调色保持原图。下一步：建议用 OBS 官方安装包重装支持的版本（" + l +
               "），并在「设置 → 通用」关闭自动检查更新；或等待插件更新。";
    if (sameCode(verdict.code, code::versionNotListed))
        return "当前 OBS 版本未经验证：" + v + " 这个版本我们还没有测试，调色暂时保持原图，正在适配。" +
               "下一步：建议在 OBS「设置 → 通用」关闭自动检查更新，并换回已测试通过的版本（" + l +
               "）；或等待Orvane更新。";
    // Remaining codes, including checkFailed, notChecked and null, get this general text.
    return "OBS 版本核对未完成，调色保持原图。请重启 OBS；仍不行时请导出运行诊断。";
}

} // namespace orvane_host
