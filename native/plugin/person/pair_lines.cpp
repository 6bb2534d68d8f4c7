// The per-second accumulators of the per-person plans and their log lines.
#include "person/pair_lines.h"

#include "person/c_format.h"
#include "person/person_values.h"

#include <algorithm>
#include <cmath>

namespace ov::line_b {
namespace {

// Counts what each frame brought and turns the counts into log lines, for the bindings, the
// parameter plan, the face results, the pause state, the face boxes and the solo strength.
// PairSecond and ParamSecond share one cycle: the add methods fill counters per slot and a map of
// seen keys, writeLine and describe pick the commonest key with mostFrequent, and restart or clear
// zeroes everything through keepSeen. describe hands a LineState coarser facts than the line
// prints, so a mere change in frame counts does not alter the description.
const char* sourceName(std::int32_t source) {
    switch (source) {
    case kProfile:
        return "profile";
    case kDefault:
        return "default";
    default:
        return "global";
    }
}

// -1 marks that nothing was counted, which a plain zero could not show: 0 of 5 gives 0.00, 0 of 0
// gives -1.00.
double ratio(std::int32_t part, std::int32_t whole) {
    return whole == 0 ? -1.0 : double(part) / whole;
}

// The most frequent key of a map of counts: the first in map order among equal counts.
template <typename Map>
typename Map::const_iterator mostFrequent(const Map& seen, std::uint32_t (*count)(const typename Map::value_type&)) {
    // An empty map yields end(), which must not be dereferenced, so callers test seen.empty()
    // first.
    auto best = seen.begin();
    for (auto it = seen.begin(); it != seen.end(); ++it)
        if (count(*it) > count(*best))
            best = it;
    return best;
}

// Zeroes the counts of the entries seen since the last restart and forgets the others.
template <typename Map, typename CountOf>
void keepSeen(Map& seen, CountOf countOf) {
    // A key survives one silent period with count 0 and is erased at the following restart, so a
    // key that keeps coming back reuses its map node. A zeroed key cannot win in mostFrequent,
    // because a slot with n above 0 has at least one key counted since.
    for (auto it = seen.begin(); it != seen.end();) {
        std::uint32_t& count = countOf(it->second);
        if (count == 0) {
            it = seen.erase(it);
        } else {
            count = 0;
            ++it;
        }
    }
}

// Member pointers choose which three counters of a slot addPicks raises, so one routine serves
// faces, bodies, beauty and makeup.
struct Counters {
    std::int32_t ParamSecond::Slot::*total;
    std::int32_t ParamSecond::Slot::*matched;
    std::int32_t ParamSecond::Slot::*same;
};

template <typename DigestOf>
void addPicks(ParamSecond& second, std::int32_t& restCounter, const Counters& counters, const ApplyFrame& frame,
              const std::vector<PickTag>& tags, DigestOf digestOf) {
    if (!frame.active)
        return;
    // Raised at most once per call, however many valid tags found no match.
    if (std::any_of(tags.begin(), tags.end(), [](const PickTag& t) { return t.valid && !t.matched; }))
        ++restCounter;
    for (std::size_t k = 0; k < frame.slots.size() && k < second.slots.size(); ++k) {
        const SlotApply& slot = frame.slots[k];
        ParamSecond::Slot& record = second.slots[k];
        ++(record.*counters.total);
        // Tags are paired with slots by track, not by position. A slot without a matched tag still
        // counts in total, so matched over total shows how often a pick reached it.
        const auto tag = std::find_if(tags.begin(), tags.end(),
                                      [&](const PickTag& t) { return t.valid && t.matched && t.track == slot.track; });
        if (tag == tags.end())
            continue;
        ++(record.*counters.matched);
        // The same person, source and profile are not enough: the checksum must also equal the
        // digest of the values the slot is heading to. With 30 slots counted, 24 matched and 18
        // the same, the line reports 0.75 agreement and 0.80 coverage.
        if (tag->person == slot.person && tag->source == slot.source && tag->profile == slot.profile &&
            tag->checksum == digestOf(headingTo(slot)))
            ++(record.*counters.same);
    }
}

} // namespace

void PairSecond::add(const PairFrame& frame, std::int32_t faceCount) {
    ++frames;
    paused += frame.paused ? 1 : 0;
    crossing += frame.crossing ? 1 : 0;
    // The latest frame's number, not a sum like the counters around it.
    faces = faceCount;
    for (std::size_t k = 0; k < frame.slots.size() && k < slots.size(); ++k) {
        const PairSlot& s = frame.slots[k];
        Slot& record = slots[k];
        ++record.n;
        record.frozen += s.held ? 1 : 0;
        record.verify += s.inGrace ? 1 : 0;
        record.suspect += s.suspect ? 1 : 0;
        // The key joins person and track, so a person who changes track splits the share: 20
        // frames on track 4 and 10 on track 7 print track:4 with share 0.67.
        ++record.seen[{s.person, s.track}];
    }
}

std::string PairSecond::line() const {
    BoundedLine text(512);
    writeLine(text);
    return text.text();
}

void PairSecond::writeLine(BoundedLine& text) const {
    text.restart(512);
    text.appendf("[orvane pair_b_id] frames=%ld paused=%ld crossing=%ld faces=%d", long(std::int32_t(frames)),
                 long(paused), long(crossing), faces);
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const Slot& record = slots[k];
        if (record.n == 0 || record.seen.empty()) {
            text.appendf(" slot%zu=none", k);
            continue;
        }
        const auto best = mostFrequent(
            record.seen, +[](const decltype(record.seen)::value_type& e) { return e.second; });
        text.appendf(" slot%zu=person:%d,share:%.2f,track:%d,frozen:%ld,verify:%ld,suspect:%ld,n:%ld", k,
                     best->first.first, double(best->second) / record.n, best->first.second, long(record.frozen),
                     long(record.verify), long(record.suspect), long(record.n));
    }
}

void PairSecond::describe(LineState& state) const {
    // Whether a flag was set at all: how many frames a second holds follows the machine's load.
    const auto any = [&state](std::int32_t count) { state.exact(count > 0 ? 1 : 0); };
    any(paused);
    any(crossing);
    for (const Slot& record : slots) {
        if (record.n == 0 || record.seen.empty()) {
            // A slot nobody filled gives a single -1 in place of its person, track and three
            // flags.
            state.exact(-1);
            continue;
        }
        const auto best = mostFrequent(
            record.seen, +[](const decltype(record.seen)::value_type& e) { return e.second; });
        state.exact(best->first.first);
        state.exact(best->first.second);
        any(record.frozen);
        any(record.verify);
        any(record.suspect);
    }
}

void PairSecond::restart() {
    frames = 0;
    paused = crossing = faces = 0;
    for (Slot& slot : slots) {
        slot.n = slot.frozen = slot.verify = slot.suspect = 0;
        // The map is kept rather than cleared, so its nodes serve the next second.
        keepSeen(slot.seen, [](auto& count) -> std::uint32_t& { return count; });
    }
}

void ParamSecond::add(const ApplyFrame& frame) {
    ++frames;
    active += frame.active ? 1 : 0;
    paused += frame.paused ? 1 : 0;
    if (frame.slots.empty())
        return;
    // Counts frames, not slots: two slots blending in one frame add one.
    if (std::any_of(frame.slots.begin(), frame.slots.end(), [](const SlotApply& s) { return s.blending; }))
        ++blend;
    for (std::size_t k = 0; k < frame.slots.size() && k < slots.size(); ++k) {
        const SlotApply& s = frame.slots[k];
        ++slots[k].n;
        auto& entry = slots[k].seen[{s.person, s.source, s.profile}];
        ++entry.first;
        // Overwritten on every frame with this key, so the amounts printed later are the most
        // recent ones and not an average.
        entry.second = headingTo(s);
    }
}

void ParamSecond::addFaces(const ApplyFrame& frame, const std::vector<PickTag>& tags) {
    addPicks(*this, rest, {&Slot::faces, &Slot::faceMatched, &Slot::faceSame}, frame, tags, shapeDigest);
}

void ParamSecond::addBodies(const ApplyFrame& frame, const std::vector<PickTag>& tags) {
    addPicks(*this, brest, {&Slot::bodies, &Slot::bodyMatched, &Slot::bodySame}, frame, tags, bodyDigest);
}

void ParamSecond::addBeauty(const ApplyFrame& frame, const std::vector<PickTag>& tags) {
    addPicks(*this, trest, {&Slot::beauty, &Slot::beautyMatched, &Slot::beautySame}, frame, tags, beautyDigest);
}

void ParamSecond::addMakeup(const ApplyFrame& frame, const std::vector<PickTag>& tags) {
    // Makeup is compared by the sum over its items alone, so a difference in any other parameter
    // does not count against it.
    addPicks(*this, mrest, {&Slot::makeup, &Slot::makeupMatched, &Slot::makeupSame}, frame, tags,
             [](const PersonParams& p) { return makeupItemsSum(p.makeup); });
}

std::string ParamSecond::line() const {
    BoundedLine text(1024);
    writeLine(text);
    return text.text();
}

bool ParamSecond::writeLine(BoundedLine& text) const {
    text.restart(1024);
    // The text has already been restarted here, so a caller that gets false no longer holds its
    // earlier content.
    if (frames == 0)
        return false;
    text.appendf("[orvane pair_b_param] frames=%ld active=%ld paused=%ld", long(frames), long(active), long(paused));
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const Slot& r = slots[k];
        if (r.n == 0 || r.seen.empty()) {
            text.appendf(" slot%zu=none", k);
            continue;
        }
        const auto best = mostFrequent(
            r.seen, +[](const decltype(r.seen)::value_type& e) { return e.second.first; });
        const auto& [person, source, profile] = best->first;
        const PersonParams& p = best->second.second;
        text.appendf(" slot%zu=person:%d,src:%s,prof:%d,share:%.2f,eye:%.2f/%.2f,thin:%.2f/%.2f,slim:%.2f,"
                     "waist:%.2f,sum:%08x,face:%.2f,fn:%.2f,body:%.2f,bn:%.2f,bty:%.2f,btn:%.2f,mk:%.2f,mkn:%.2f",
                     k, person, sourceName(source), profile, double(best->second.first) / r.n, double(p.shape[28]),
                     double(p.shape[29]), double(p.shape[4]), double(p.shape[5]), double(p.bodyAmount[0]),
                     double(p.bodyAmount[1]), paramSum(p), ratio(r.faceSame, r.faceMatched),
                     ratio(r.faceMatched, r.faces), ratio(r.bodySame, r.bodyMatched), ratio(r.bodyMatched, r.bodies),
                     ratio(r.beautySame, r.beautyMatched), ratio(r.beautyMatched, r.beauty),
                     ratio(r.makeupSame, r.makeupMatched), ratio(r.makeupMatched, r.makeup));
    }
    text.appendf(" rest=%ld brest=%ld trest=%ld mrest=%ld blend=%ld sbody=%ld", long(rest), long(brest), long(trest),
                 long(mrest), long(blend), long(sbody));
    return true;
}

void ParamSecond::describe(LineState& state) const {
    // Which pipelines drew a slot's face or body with other values than the plan's. How many of
    // them matched a slot at all follows the workers' pace, not the scene.
    const auto disagreed = [&state](std::int32_t same, std::int32_t matched) {
        // No match at all counts as no disagreement: 0 of 0 gives 0, 24 of 24 gives 0, 20 of 24
        // gives 1.
        state.exact(matched > 0 && same < matched ? 1 : 0);
    };
    state.exact(active > 0 ? 1 : 0);
    state.exact(paused > 0 ? 1 : 0);
    state.exact(blend > 0 ? 1 : 0);
    for (const Slot& r : slots) {
        if (r.n == 0 || r.seen.empty()) {
            state.exact(-1);
            continue;
        }
        const auto best = mostFrequent(
            r.seen, +[](const decltype(r.seen)::value_type& e) { return e.second.first; });
        const auto& [person, source, profile] = best->first;
        state.exact(person);
        state.exact(source);
        state.exact(profile);
        // The sum covers the values themselves, so an edited setting can show up even while
        // person, source and profile stay the same.
        state.exact(paramSum(best->second.second));
        disagreed(r.faceSame, r.faceMatched);
        disagreed(r.bodySame, r.bodyMatched);
        disagreed(r.beautySame, r.beautyMatched);
        disagreed(r.makeupSame, r.makeupMatched);
    }
}

void ParamSecond::clear() {
    frames = active = paused = rest = brest = trest = mrest = blend = sbody = 0;
    for (Slot& slot : slots) {
        // Assigning a fresh Slot resets every counter at once but would also destroy the map, so
        // the map is moved out first and put back afterwards.
        auto seen = std::move(slot.seen); // the map's nodes move with it
        slot = Slot{};
        slot.seen = std::move(seen);
        keepSeen(slot.seen, [](auto& entry) -> std::uint32_t& { return entry.first; });
    }
}

void ForceSecond::addFaceResult(bool isFresh, bool isUsable, double ageMs, double workMs) {
    ++results;
    fresh += isFresh ? 1 : 0;
    usable += isUsable ? 1 : 0;
    // Both lists grow with every result, so a results count of at least 1 guarantees that tail
    // finds neither of them empty.
    ages.push_back(static_cast<float>(ageMs));
    works.push_back(static_cast<float>(workMs));
}

void ForceSecond::addPerson(std::int32_t person, float tag, float value) {
    Per& per = persons[person];
    per.values.push_back(value);
    // The newest tag replaces the earlier one, while the values pile up for the median.
    per.tag = tag;
}

std::string ForceSecond::tail() const {
    BoundedLine text(512);
    text.append(formatC(" gate=%.2f big=%d..%d per=", frames == 0 ? -1.0 : double(gated) / frames, bigMin, bigMax));
    std::vector<std::pair<float, std::int32_t>> order;
    // Sorted by tag and then by person number. Persons without values are left out, since the
    // median below would read the first element of an empty list.
    for (const auto& [person, per] : persons)
        if (!per.values.empty())
            order.emplace_back(per.tag, person);
    std::sort(order.begin(), order.end());
    if (order.empty())
        text.append("none");
    for (std::size_t i = 0; i < order.size() && i < 6; ++i) {
        std::vector<float> values = persons.at(order[i].second).values;
        std::sort(values.begin(), values.end());
        // Picks the middle value, or the upper of the two middle ones, without averaging: 5 values
        // give index 2, and 4 values also give index 2.
        const auto index = static_cast<std::size_t>(std::floor((double(values.size()) - 1) / 2 + 0.5));
        text.append(formatC("%s%d@%.2f:%.3f", i == 0 ? "" : ",", order[i].second, double(order[i].first),
                            double(values[index])));
    }
    // A negative ffMin means nothing was recorded and prints -1; otherwise the span from lowest to
    // highest is printed.
    text.append(formatC(" ff=%ld", ffMin < 0 ? -1L : long(ffMax - ffMin)));
    if (results >= 1) {
        std::vector<float> a = ages, w = works;
        std::sort(a.begin(), a.end());
        std::sort(w.begin(), w.end());
        // Each pair is the middle value, the upper one for an even number, followed by the
        // largest.
        text.append(formatC(" fr=%ld/%ld/%ld fage=%.0f/%.0f fwork=%.0f/%.0f", long(results), long(fresh), long(usable),
                            double(a[a.size() / 2]), double(a.back()), double(w[w.size() / 2]), double(w.back())));
    }
    return text.text();
}

std::string GateEvents::note(bool nowPaused, std::int32_t newCount) {
    // A negative newCount means the count is unknown, so the previous big flag and count both
    // stand.
    std::int32_t newBig = big;
    if (newCount >= 0)
        newBig = newCount > 2 ? 1 : 0;
    const std::int32_t pausedFlag = nowPaused ? 1 : 0;
    const bool changed = pausedFlag != paused || newBig != big;
    // Stored even when no line results: going from 3 to 4 people changes no flag and stays silent,
    // but the next line prints 4.
    if (newCount >= 0)
        count = newCount;
    if (!changed)
        return {};
    // The state moves on before the limit of ten lines is tested, so a dropped change is counted
    // once and not reported again on the next call.
    paused = pausedFlag;
    big = newBig;
    if (lines < 10) {
        ++lines;
        return formatC("paused=%d big=%d", paused, count);
    }
    ++dropped;
    return {};
}

std::string GateEvents::line(std::int32_t droppedCount) const {
    if (droppedCount != 0)
        return formatC("paused=%d big=%d dropped=%d", paused, count, droppedCount);
    return formatC("paused=%d big=%d", paused, count);
}

std::string faceBoxLine(const std::vector<ov::base::Rect>& faces, const std::vector<PickTag>& tags) {
    BoundedLine text(4096);
    writeFaceBoxLine(text, faces, tags);
    return text.text();
}

void writeFaceBoxLine(BoundedLine& text, const std::vector<ov::base::Rect>& faces, const std::vector<PickTag>& tags) {
    text.restart(4096);
    text.appendf("[orvane pair_b_face] n=%zu", faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        // Tags go with faces by index. A face beyond the end of the tags, or with an invalid or
        // unmatched tag, gets person -9.
        const bool tagged = i < tags.size() && tags[i].valid && tags[i].matched;
        const ov::base::Rect& f = faces[i];
        text.appendf(" f%zu=person:%d,x:%.4f,y:%.4f,w:%.4f,h:%.4f", i, tagged ? tags[i].person : -9, double(f.x),
                     double(f.y), double(f.w), double(f.h));
    }
}

void describeFaceBoxes(LineState& state, const std::vector<ov::base::Rect>& faces, const std::vector<PickTag>& tags) {
    state.exact(static_cast<double>(faces.size()));
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const bool tagged = i < tags.size() && tags[i].valid && tags[i].matched;
        // Count and person go in as exact values and the box as measured ones, in the order of the
        // faces, so the same faces listed in another order make a different description.
        state.exact(tagged ? tags[i].person : -9);
        state.measured(faces[i].x);
        state.measured(faces[i].y);
        state.measured(faces[i].w);
        state.measured(faces[i].h);
    }
}

std::string soloStrengthLine(std::vector<float> samples) {
    BoundedLine text(160);
    // Sorts its own by-value copy, so the caller's samples keep their order.
    writeSoloStrengthLine(text, samples);
    return text.text();
}

void writeSoloStrengthLine(BoundedLine& text, std::vector<float>& samples) {
    text.restart(160);
    if (samples.empty()) {
        text.append("[orvane pair_b_solo] n=0 str_med=-1.000 str_min=-1.000 str_max=-1.000");
        return;
    }
    // Reorders the caller's vector. describeSoloStrength relies on ascending order and does not
    // sort, so it has to come after this or another sort.
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    // An even number averages the two middle samples: 0.2, 0.4, 0.6 and 0.9 give 0.5.
    const double median = n % 2 ? double(samples[n / 2]) : (double(samples[n / 2 - 1]) + double(samples[n / 2])) / 2;
    text.appendf("[orvane pair_b_solo] n=%zu str_med=%.3f str_min=%.3f str_max=%.3f", n, median,
                 double(samples.front()), double(samples.back()));
}

void describeSoloStrength(LineState& state, const std::vector<float>& sorted) {
    const std::size_t n = sorted.size();
    // Only whether there were samples is described, not how many; an empty list then adds 0.0 as
    // its median.
    state.exact(n > 0 ? 1 : 0);
    state.measured(n == 0 ? 0.0
                   : n % 2  ? double(sorted[n / 2])
                            : (double(sorted[n / 2 - 1]) + double(sorted[n / 2])) / 2);
}

} // namespace ov::line_b
