#pragma once
// Sets the multi-person anti-jitter switch for one scope of a test.

#include "body/multi_switch.h"

namespace body_multi::test {

struct Dejitter {
    bool before;
    explicit Dejitter(bool on) : before(lineBDejitter().exchange(on)) {}
    ~Dejitter() { lineBDejitter().store(before); }
    Dejitter(const Dejitter&) = delete;
    Dejitter& operator=(const Dejitter&) = delete;
};

} // namespace body_multi::test
