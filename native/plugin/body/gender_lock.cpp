// The gender vote lock's decisions and transitions.
#include "body/gender_lock.h"

namespace body_shape {

// Turns a stream of female probabilities into a held undecided, female or male state. update sends
// a result to verifyStep while recheck is set, to lockedStep while the state is female, and
// otherwise into the ring of twelve votes that decide judges. lockedStep also keeps a ring of
// seven recent results, used while a change of person is suspected. Between updates, lapse and
// jump weaken or drop the state after a gap or a head jump. Clearing a ring resets its counters
// and leaves the old values in place, so readers must go by the counts.
void GenderLock::push(float p) {
    votes[static_cast<std::size_t>(next)] = p;
    next = (next + 1) % 12;
    count = (count < 11 ? count : 11) + 1;
}

// recentNext keeps its place when other methods zero recentCount. That works because entries are
// looked up backwards from recentNext, and recentCount tells how many of them are valid.
void GenderLock::pushRecent(float p) {
    recent[static_cast<std::size_t>(recentNext)] = p;
    recentNext = (recentNext + 1) % 7;
    recentCount = (recentCount < 6 ? recentCount : 6) + 1;
}

void GenderLock::emptyVotes() {
    // Both counters must go to zero together: decide reads slots 0 to count - 1, so a write
    // position left in mid-ring would make it read stale votes.
    count = 0;
    next = 0;
}

void GenderLock::reset() {
    emptyVotes();
    state = kUndecided;
    stateSince = -1e9;
    recheck = false;
    suspect = false;
    recentCount = 0;
    strongCount = 0;
    collectedCount = 0;
}

void GenderLock::lapse(double g) {
    emptyVotes();
    // A kept female state also keeps its stateSince; verifyStep sets that anew when it reaches its
    // verdict.
    if (g > 30 || state != kFemale) {
        state = kUndecided;
        stateSince = -1e9;
        recheck = false;
    } else {
        recheck = true;
    }
    suspect = false;
    recentCount = 0;
    strongCount = 0;
    collectedCount = 0;
}

std::int32_t GenderLock::decide() const {
    if (count < 4)
        return kUndecided;
    float sum = 0;
    int above = 0, high = 0, veryHigh = 0, below = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const float v = votes[static_cast<std::size_t>(i)];
        sum += v;
        above += v > 0.5f ? 1 : 0;
        below += v < 0.5f ? 1 : 0;
        high += v >= 0.9f ? 1 : 0;
        veryHigh += v >= 0.96f ? 1 : 0;
    }
    const float n = static_cast<float>(count);
    const float mean = sum / n;
    // Votes 0.97, 0.97, 0.97, 0.8, 0.8 have mean 0.902 and only 3 of 5 at 0.9 or more, yet pass
    // because three reach 0.96.
    if (mean >= 0.85f && static_cast<float>(above) / n >= 0.8f &&
        (static_cast<float>(high) / n >= 0.7f || veryHigh > 2))
        return kFemale;
    // The share matters besides the mean: 0.1, 0.1, 0.2, 0.6 average 0.25, but 3 of 4 below one
    // half is 0.75, so the result stays undecided.
    if (mean <= 0.3f && static_cast<float>(below) / n >= 0.8f)
        return kMale;
    return kUndecided;
}

void GenderLock::update(double t, float p, float ratio) {
    // A missing result can come with a ratio of -1, which would pass the ratio test, so p is
    // tested as well.
    const bool frontal = p >= 0 && ratio < 0.35f;
    if (recheck) {
        verifyStep(t, p, frontal);
        return;
    }
    if (state == kFemale) {
        lockedStep(t, p, frontal);
        return;
    }
    // The reset comes before the push, so this vote becomes the first of a new ring and three more
    // are needed before decide can answer.
    if (ratio < 0.35f && p >= 0.95f && state == kMale)
        reset();
    if (p >= 0 && ratio < 0.5f)
        push(p);
    const std::int32_t decision = decide();
    if (state == kUndecided) {
        if (decision != kUndecided) {
            state = decision;
            stateSince = t;
            suspect = false;
            recentCount = 0;
        }
    } else if (state == kMale && t - stateSince >= 10 && decision == kFemale) {
        state = kFemale;
        stateSince = t;
    }
}

void GenderLock::verifyStep(double t, float p, bool frontal) {
    if (p >= 0) {
        // The first eight valid results are collected whatever their angle; the strong list takes
        // only frontal ones or those of at least 0.95.
        if (collectedCount < 8)
            collected[static_cast<std::size_t>(collectedCount++)] = p;
        if ((frontal || p >= 0.95f) && strongCount < 4)
            strong[static_cast<std::size_t>(strongCount++)] = p;
    }
    // Two low results at the head of the strong list end the check early, without waiting for
    // four.
    if ((strongCount == 2 || strongCount == 3) && strong[0] <= 0.3f && strong[1] <= 0.3f) {
        state = kUndecided;
        stateSince = -1e9;
        recheck = false;
        emptyVotes();
        return;
    }
    const float* list = nullptr;
    std::int32_t n = 0;
    if (strongCount == 4) {
        list = strong.data();
        n = 4;
    } else if (collectedCount == 8) {
        list = collected.data();
        n = 8;
    } else {
        return;
    }
    // The two list counters stay as they are here; lapse zeroes them whenever it sets recheck.
    recheck = false;
    emptyVotes();
    int certain = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        if (list[i] >= 0)
            push(list[i]);
        certain += list[i] >= 0.95f ? 1 : 0;
    }
    std::int32_t result = decide();
    // Strong results 0.96, 0.96, 0.6, 0.6 average 0.78 and leave decide undecided, but the two
    // certain ones settle it as female.
    if (result == kUndecided && certain >= 2)
        result = kFemale;
    state = result;
    stateSince = result == kUndecided ? -1e9 : t;
}

void GenderLock::lockedStep(double t, float p, bool frontal) {
    if (p >= 0)
        push(p);
    // Expiry runs before the frontal test below, so a low frontal result in the same call can open
    // a new suspicion at once.
    if (suspect && t - suspectSince > 15) {
        suspect = false;
        recentCount = 0;
    }
    // During a suspicion a side view can add evidence for female, but a low side view is not held
    // against the lock.
    if (suspect && p >= 0.95f && !frontal)
        pushRecent(p);
    const auto dropLock = [this] {
        state = kUndecided;
        stateSince = -1e9;
        emptyVotes();
        suspect = false;
        recentCount = 0;
    };
    // The k-th newest entry of recent (k = 0 newest).
    const auto newest = [this](int k) { return recent[static_cast<std::size_t>(((recentNext - 1 - k) % 7 + 7) % 7)]; };
    bool check = frontal;
    if (frontal && !suspect) {
        if (p < 0.85f) {
            suspect = true;
            suspectSince = t;
            recentCount = 0;
        } else {
            check = false;
        }
    }
    if (check) {
        // The count is taken before the push, so c >= 2 means three valid entries and c >= 6 a
        // full ring of seven.
        const std::int32_t c = recentCount;
        pushRecent(p);
        if (c >= 2 && newest(0) <= 0.3f && newest(1) <= 0.3f && newest(2) <= 0.3f) {
            dropLock();
            return;
        }
        if (c >= 6) {
            int certain = 0;
            float sum = 0;
            for (float v : recent) {
                certain += v >= 0.95f ? 1 : 0;
                sum += v;
            }
            // Seven results of 0.86 drop the lock: none is certain and the mean is below 0.88,
            // though each alone would not have raised a suspicion.
            if (certain <= 1 && sum / 7 < 0.88f) {
                dropLock();
                return;
            }
        }
        if (c >= 3 && newest(0) >= 0.9f && newest(1) >= 0.9f && newest(2) >= 0.9f && newest(3) >= 0.9f) {
            suspect = false;
            recentCount = 0;
        }
    }
    // This slower path needs no frontal view: once the female state is ten seconds old, a ring of
    // clearly low votes turns it straight to male.
    if (t - stateSince >= 10 && count >= 4) {
        float sum = 0;
        int below = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            sum += votes[static_cast<std::size_t>(i)];
            below += votes[static_cast<std::size_t>(i)] < 0.5f ? 1 : 0;
        }
        const float n = static_cast<float>(count);
        if (sum / n <= 0.3f && static_cast<float>(below) / n >= 0.8f) {
            state = kMale;
            stateSince = t;
            suspect = false;
            recentCount = 0;
        }
    }
}

void GenderLock::jump(double t) {
    if (recheck)
        return;
    if (state == kFemale) {
        // A second jump does not restart a running suspicion, so its 15 seconds still count from
        // the first cause.
        if (!suspect) {
            suspect = true;
            suspectSince = t;
            recentCount = 0;
        }
    } else if (state == kMale) {
        reset();
    }
}

} // namespace body_shape
