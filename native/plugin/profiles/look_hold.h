#pragma once
// Whether a filter's settings still hold the look of the profile last put on it: that profile's
// person-following values, and its point refinement. A streamer may change the filter's values
// after the profile went on; the status must not then claim the profile's look, and a fresh
// recognition of the same streamer puts the look back.

#include "profiles/profile.h"

#include <cstdint>
#include <string>

namespace orvane::anchor {

class LookHold {
public:
    // The look of the profile now current: its values laid over the filter (or the filter's values
    // it was saved from). `written`: the filter's settings are these values, though its update may
    // not have reported them yet; until its next report the look counts as held.
    void put(const Values& settings, const std::string& refine, bool written);
    void forget();
    // The filter's settings as its update read them.
    void report(const Values& settings, const std::string& refine);
    // True without a known look or report, while a written look awaits its report, or when every
    // value of the scopes in mask (and the refinement with the face scope) matches.
    bool held(uint32_t mask) const;

private:
    bool known_ = false;
    bool awaiting_ = false;
    bool reported_ = false;
    Values look_;
    std::string lookRefine_;
    Values filter_;
    std::string filterRefine_;
};

} // namespace orvane::anchor
