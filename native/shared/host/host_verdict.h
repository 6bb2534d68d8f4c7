#pragma once
// The admission policy: which exact OBS versions the effect may be drawn in, the judgement of a
// host's facts, the verdict record with its codes and the notice that explains a refusal.

#include "shared/host/host_facts.h"

#include <string>

namespace orvane_host {

// The admitted exact versions, build part 0: the tested Windows releases and Debian's OBS.
inline constexpr std::array<Version4, 14> candidateVersions = {
    Version4::of(29, 1, 3), Version4::of(30, 0, 2), Version4::of(30, 1, 2), Version4::of(30, 2, 3),
    Version4::of(31, 0, 4), Version4::of(31, 1, 2), Version4::of(32, 0, 4), Version4::of(32, 1, 2),
    Version4::of(32, 2, 2), Version4::of(33, 0, 0), Version4::of(33, 0, 1), Version4::of(33, 0, 2),
    Version4::of(33, 0, 3), Version4::of(29, 0, 2)};

// 1 admits candidateVersions; any other value admits nothing.
enum class Policy : int { None = 0, Candidates = 1 };

struct Evaluation {
    bool admitted = false;
    Version4 version; // the program image's file version
};

namespace code {
inline constexpr const char* notChecked = "not_checked";
inline constexpr const char* admittedCandidate = "admitted_candidate";
inline constexpr const char* identityMismatch = "identity_mismatch";
inline constexpr const char* versionNotListed = "version_not_listed";
inline constexpr const char* checkFailed = "check_failed";
inline constexpr const char* installerContext = "installer_context";
} // namespace code

struct HostVerdict {
    bool checked = false;
    bool renderingAllowed = false;
    const char* code = code::notChecked;
    Version4 version;
};

// A stable official release build whose strings identify its role and name its own version.
bool imageStable(const ImageFacts& facts);
// True when the three images have roles 0, 1, 2 in order, are stable and share one file version.
bool consistent(const HostFacts& facts);
Evaluation evaluate(const HostFacts& facts, Policy policy);
// The verdict code start records for a finished evaluation.
const char* verdictCode(const HostFacts& facts, const Evaluation& evaluation);

// The version texts of all candidates in table order, joined by " / ".
std::string supportedVersionsText();
// The user text for a verdict; empty when there is nothing to say.
std::string rejectionNotice(const HostVerdict& verdict);

} // namespace orvane_host
