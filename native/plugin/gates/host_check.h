#pragma once
// The OBS host compatibility verdict that gates the effect. Until the full check (tested
// versions, identity of OBS's program files) is built, the stand-in admits the running host.

#include <string>

namespace orvane_host {

struct Verdict {
    bool checked = false;
    bool renderAllowed = false;
    std::string code = "not_checked";
};

// Checks this OBS process once and stores the verdict.
void start();
// Marks the host state stopped: render no longer allowed, verdict "not_checked". Never throws.
void stop() noexcept;
bool renderAllowed() noexcept;
Verdict verdict();
// The user text explaining why the picture stays unchanged; empty when rendering is allowed or
// the host is not yet checked.
std::string rejectionNotice(const Verdict& verdict);

} // namespace orvane_host
