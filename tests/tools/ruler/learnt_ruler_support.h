#pragma once
// A learnt ruler of the "colr" block as the engine holds it, for comparing faces in tests.

#include "ruler_learning.h"

#include "profiles/recognition/ruler.h"

namespace orvane::ruler::test {

inline rr::Ruler engineRuler(const LearntRuler& learnt) {
    rr::Ruler r;
    r.blocks = {"colr"};
    r.weights = {1.0};
    r.mu = learnt.mu;
    r.sd = learnt.sd;
    r.P = learnt.P;
    r.D = learnt.D;
    r.K = learnt.K;
    return r;
}

} // namespace orvane::ruler::test
