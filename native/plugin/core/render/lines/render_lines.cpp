/*
 * Turns filled records and short notes into finished log lines, each returned by value in its own
 * LineText, with no state kept between calls. Formats and arguments match by position alone, so a
 * new field goes into both at the same place, with a conversion that fits its type. Text beyond
 * the storage is cut at 2047 characters and stays terminated. Packed values take two steps:
 * packedBodyValues() builds the number list, then a line formatter puts its tag in front.
 */
#include "core/render/lines/render_lines.h"

#include <cstdio>

namespace orvane::render_lines {

namespace {

// The precision of "%.*s" must be an int, and it bounds the read, so the view needs no terminator.
int viewLength(std::string_view text) {
    return static_cast<int>(text.size());
}

} // namespace

// Values that belong together share one key, split by slashes: invalid counts of 1, 0 and 2 print
// as gender_invalid=side1/small0/vis2. A reader of the log has to split these again, so their
// order matters as much as the key names.
LineText formatBodyLine(const BodyLine& v) {
    LineText line;
    std::snprintf(line.text.data(), line.text.size(),
                  "[orvane body] results=%u gpu=%d infer_ms_med=%.2f infer_ms_p95=%.2f lag_frames_med=%.1f "
                  "lag_frames_p95=%.1f detector=%u tracking=%d reacq=%u sync_delay=%u sync_lag_med=%.1f "
                  "sync_lag_p95=%.1f people=%d multi_gate=%.2f gender=%d bust=%.2f bust_gate=%.3f/%.3f bust_amp=%.3f "
                  "female=%.2f bust_pending=%d gender_prob=%.3f gender_valid=%d "
                  "gender_invalid=side%d/small%d/vis%d want_gender=%d gen_lost=%.1f",
                  v.results, v.gpu, v.inferMed, v.inferP95, v.lagMed, v.lagP95, v.detector, v.tracking,
                  v.reacquisitions, v.syncDelay, v.syncLagMed, v.syncLagP95, v.people, v.multiGate, v.gender, v.bust,
                  v.bustGateA, v.bustGateB, v.bustAmp, v.female, v.bustPending, v.genderProb, v.genderValid,
                  v.invalidSide, v.invalidSmall, v.invalidVisibility, v.wantGender, v.genderLost);
    return line;
}

// sideMin and holdMin start at -1, so a record that leaves them untouched prints -1.000 beside a
// count of 0, which tells "no samples" from a real minimum of 0.
LineText formatSlimELine(const SlimELine& v) {
    LineText line;
    std::snprintf(line.text.data(), line.text.size(),
                  "[orvane slim_e] n=%zu strength_med=%.3f strength_p10=%.3f strength_min=%.3f drop_max=%.3f "
                  "fast_med=%.3f fast_min=%.3f frontal_med=%.3f frontal_min=%.3f slim=%.2f waist=%.2f side70_n=%zu "
                  "side70_min=%.3f reacq=%u lost_n=%u hold_n=%zu hold_min=%.3f",
                  v.n, v.strengthMed, v.strengthP10, v.strengthMin, v.dropMax, v.fastMed, v.fastMin, v.frontalMed,
                  v.frontalMin, v.slim, v.waist, v.sideN, v.sideMin, v.reacquisitions, v.lost, v.holdN, v.holdMin);
    return line;
}

// Nine significant digits are enough to read back the exact float. A finite value takes at most 15
// characters, such as -1.17549435e-38, so 92 of them with 91 commas need at most 1471 and fit the
// storage.
LineText packedBodyValues(const float (&values)[92]) {
    LineText line;
    size_t used = 0;
    for (size_t i = 0; i < 92; ++i) {
        char value[32];
        // The comma leads every value but the first, so the list has none at its end: 0.5, 1 and 0
        // become "0.5,1,0".
        std::snprintf(value, sizeof value, "%s%.9g", i == 0 ? "" : ",", static_cast<double>(values[i]));
        // Stops one short of the end: used reaches 2047 at most, which leaves the last byte for
        // the terminator written after the loop.
        for (const char* c = value; *c && used + 1 < line.text.size(); ++c)
            line.text[used++] = *c;
    }
    line.text[used] = '\0';
    return line;
}

LineText formatPackedLine(std::string_view packed) {
    LineText line;
    std::snprintf(line.text.data(), line.text.size(), "[orvane slim_e packed] %.*s", viewLength(packed), packed.data());
    return line;
}

// Frame number and seconds join the values in one comma-separated row, so the packed values start
// at the third column: frame 7 at 1.5 s begins "7,1.5000,".
LineText formatPackedFrameLine(unsigned long long frame, double seconds, std::string_view packed) {
    LineText line;
    std::snprintf(line.text.data(), line.text.size(), "[orvane slim_e packed_f] %llu,%.4f,%.*s", frame, seconds,
                  viewLength(packed), packed.data());
    return line;
}

// The contact arguments are deliberately out of numeric order: c0 to c3 of 1, 2, 3, 4 print as
// c=1,3/2,4. The six miss counters print in array order, and the contact, scale and frame values
// are rounded to whole numbers.
LineText formatBustLine(const BustLine& v) {
    LineText line;
    std::snprintf(line.text.data(), line.text.size(),
                  "[orvane bust_d] n=%zu k_med=%.4f k_max=%.4f k_min=%.4f amp_med=%.3f female=%.2f gate=%.3f/%.3f "
                  "tracking=%d people=%d gender_free=%d slider=%.2f miss=%u/%u/%u/%u/%u/%u pres_max=%.3f frontal=%.2f "
                  "front=%.2f arm=%.2f/%.2f loose=%.2f/%.2f shv=%.2f/%.2f c=%.0f,%.0f/%.0f,%.0f s=%.0f "
                  "frame=%.0fx%.0f guard=%d prot=%.2f/%.2f tune=%.2f/%.2f/%d",
                  v.n, v.kMed, v.kMax, v.kMin, v.ampMed, v.female, v.gateA, v.gateB, v.tracking, v.people, v.genderFree,
                  v.slider, v.miss[0], v.miss[1], v.miss[2], v.miss[3], v.miss[4], v.miss[5], v.presenceMax, v.frontal,
                  v.front, v.armA, v.armB, v.looseA, v.looseB, v.shoulderA, v.shoulderB, v.c0, v.c2, v.c1, v.c3,
                  v.scale, v.frameWidth, v.frameHeight, v.guard, v.protectA, v.protectB, v.tuneFloor, v.tuneGain,
                  v.tuneSteps);
    return line;
}

// The timing and lag fields default to -1, so a statistic without samples shows as -1 and not as a
// fast 0. Upload time gets three decimals where the other times get two.
LineText formatFaceSmoothLine(const FaceSmoothLine& v) {
    LineText line;
    std::snprintf(line.text.data(), line.text.size(),
                  "[orvane face_smooth] results=%u gpu=%d total_ms_med=%.2f total_ms_p95=%.2f mesh_ms_med=%.2f "
                  "field_ms_med=%.2f field_ms_p95=%.2f upload_ms_med=%.3f detect_ms_med=%.2f shape_ms_med=%.2f "
                  "shape_ms_p95=%.2f lag_frames_med=%.1f lag_frames_p95=%.1f detector=%u faces_avg=%.2f detected=%u "
                  "meshed=%u coasted=%u",
                  v.results, v.gpu, v.totalMed, v.totalP95, v.meshMed, v.fieldMed, v.fieldP95, v.uploadMed, v.detectMed,
                  v.shapeMed, v.shapeP95, v.lagMed, v.lagP95, v.detector, v.facesAvg, v.detected, v.meshed, v.coasted);
    return line;
}

// used_draws is drawn over counted, so 45/60 means 45 of 60 counted frames. The worker view is
// read only during this call and comes last, so spaces in its text cannot shift another key.
LineText formatBodyMultiLine(const BodyMultiLine& v) {
    LineText line;
    std::snprintf(line.text.data(), line.text.size(),
                  "[orvane body_multi] people=%d frames=%zu render_ms_med=%.2f render_ms_max=%.2f compose_ms_med=%.2f "
                  "compose_ms_max=%.2f grid=%dx%d weight=%.2f used_draws=%u/%u too_many=%d errors=%u worker=%.*s",
                  v.people, v.frames, v.renderMed, v.renderMax, v.composeMed, v.composeMax, v.gridWidth, v.gridHeight,
                  v.weight, v.drawn, v.counted, v.tooMany, v.errors, viewLength(v.worker), v.worker.data());
    return line;
}

// The tail follows all_med with no separator, so it has to bring its own leading space; an empty
// tail ends the line at the number.
LineText formatPairBLine(const PairBLine& v) {
    LineText line;
    std::snprintf(line.text.data(), line.text.size(),
                  "[orvane pair_b] people=%d n=%zu fade_med=%.3f fade_p10=%.3f fade_min=%.3f fade_max=%.3f weight=%.2f "
                  "shadow_n=%zu shadow_med=%.3f all_med=%.3f%.*s",
                  v.people, v.n, v.fadeMed, v.fadeP10, v.fadeMin, v.fadeMax, v.weight, v.shadowN, v.shadowMed, v.allMed,
                  viewLength(v.tail), v.tail.data());
    return line;
}

// Shares its tag with the periodic multi-person line; the words after the tag tell a mode change
// from statistics.
LineText formatMultiModeLine(bool entering) {
    LineText line;
    std::snprintf(line.text.data(), line.text.size(), "[orvane body_multi] %s",
                  entering ? "enter multi" : "back to single");
    return line;
}

LineText formatPairModeLine(bool on) {
    LineText line;
    std::snprintf(line.text.data(), line.text.size(), "[orvane pair_b_id] %s",
                  on ? "on (pair recognition + PairBinder)" : "off");
    return line;
}

// The note is copied as it stands, up to the room left after the tag.
LineText formatPairGateLine(std::string_view note) {
    LineText line;
    std::snprintf(line.text.data(), line.text.size(), "[orvane pair_b_gate] %.*s", viewLength(note), note.data());
    return line;
}

} // namespace orvane::render_lines
