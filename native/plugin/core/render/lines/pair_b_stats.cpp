/*
 * Collects fades from drawn fields through addField(), then write() reduces them to one line and
 * empties everything for the next interval. The same ForceSecond has to be passed to both, since
 * its tail ends the line.
 */
#include "core/render/lines/pair_b_stats.h"

#include "core/render/lines/render_lines.h"
#include "core/render/lines/sample_stats.h"

namespace orvane::render_lines {

namespace {

constexpr float kSureScore = 0.9f;

} // namespace

void PairBStats::addField(const FieldPeople& people, ov::line_b::ForceSecond& force) {
    for (size_t i = 0; i < people.fades.size(); ++i) {
        const float fade = people.fades[i];
        // A person without a score counts as sure, and so does a score of exactly 0.9.
        if (i < people.scores.size() && people.scores[i] < kSureScore) {
            shadows_.push_back(fade);
            continue;
        }
        fades_.push_back(fade);
        // Without an id the fade still counts in the samples but never reaches force; a missing
        // value is passed as 0.
        if (i < people.ids.size())
            force.addPerson(people.ids[i], i < people.values.size() ? people.values[i] : 0.0f, fade);
    }
}

LineText PairBStats::write(int32_t people, double weight, ov::line_b::ForceSecond& force) {
    std::sort(fades_.begin(), fades_.end());
    std::sort(shadows_.begin(), shadows_.end());
    all_.assign(fades_.begin(), fades_.end());
    all_.insert(all_.end(), shadows_.begin(), shadows_.end());
    // Taken before force is cleared, and held in a local because line.tail only views it until the
    // line is formatted.
    const std::string tail = force.tail();
    PairBLine line;
    line.people = people;
    line.n = fades_.size();
    line.fadeMed = quantile(fades_, 0.5);
    // With 5 fades the index is floor(4 * 0.1 + 0.5) = 0, the smallest; with 11 it is floor(1.5) =
    // 1.
    line.fadeP10 = quantile(fades_, 0.1);
    line.fadeMin = smallest(fades_);
    line.fadeMax = largest(fades_);
    line.weight = weight;
    line.shadowN = shadows_.size();
    line.shadowMed = halfMedian(shadows_);
    line.allMed = halfMedian(all_);
    line.tail = tail;
    const LineText text = formatPairBLine(line);
    fades_.clear();
    shadows_.clear();
    all_.clear();
    force.clear();
    return text;
}

} // namespace orvane::render_lines
