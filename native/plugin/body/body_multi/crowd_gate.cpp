// The crowd gate's run, gap and firing rules.

#include "body/body_multi/crowd_gate.h"

#include "body/multi_switch.h"

#include <algorithm>
#include <cmath>

namespace body_multi {

bool CrowdGate::withFaces(double t, std::span<const double> faceSizes, int width, int height) {
    double largest = 0.0;
    for (const double size : faceSizes)
        largest = std::max(largest, size);
    // In a 1920 x 1080 frame the floor is 32.4 pixels. Faces of 200, 90 and 70 keep two, since 70
    // is below 0.4 * 200 = 80.
    const double least = 0.03 * std::min(width, height);
    std::int32_t kept = 0;
    for (const double size : faceSizes)
        if (size >= 0.4 * largest && size >= least)
            ++kept;
    faceCount = kept;
    ++faceFrames;

    const bool crowdFrame = kept >= 3;
    if (crowdFrame) {
        // A gap of up to 0.3 s keeps the old runStart; a longer one restarts the clock.
        if (gapOpen && t - gapStart > 0.3001)
            inRun = false;
        if (!inRun)
            runStart = t;
        inRun = true;
        gapOpen = false;
        lastCrowdSeen = t;
        ++crowdRun;
    } else {
        if (inRun && !gapOpen) {
            if (t - lastCrowdSeen > 0.3001) {
                inRun = false;
            } else {
                gapStart = t;
                gapOpen = true;
            }
        }
        // Any frame below three faces resets the count, even while a short gap keeps the run
        // itself alive.
        crowdRun = 0;
    }
    lastFaceTime = t;
    lastFaceCount = kept;

    const bool wasRecent = recent(t);
    const bool ready = wasRecent || t - runStart >= 0.9999;
    // A recent firing waives the one-second wait, and under the anti-jitter rules also the three
    // consecutive frames.
    const std::int32_t need = wasRecent && lineBDejitter() ? 1 : 3;
    if (!(crowdFrame && crowdRun >= need && ready))
        return false;
    crowdTime = t;
    return true;
}

bool CrowdGate::withoutFaces(double t) {
    if (!(lineBDejitter() && lastFaceCount >= 3 && t - lastFaceTime <= 1.000000001 && recent(t)))
        return false;
    // This renews recent(), but lastFaceTime stays put, so such firings end about a second after
    // the last face list.
    crowdTime = t;
    return true;
}

double crowdStamp(double t) {
    return std::trunc(t * 1e9) / 1e9;
}

} // namespace body_multi
