/*
 * Turns a settings map and an extra grade block into one Uniforms record. The map is checked and
 * flattened into a row of doubles indexed by schema position; Maker then walks the groups of
 * settings, scales the values, stores them and notes whether anything is active. The neutral flag
 * comes last, because it depends on what the groups found. The tables of sorted keys and schema
 * positions are built on first use and shared by later calls. The UniformParams methods at the end
 * keep the set limited to the positions a record carries.
 */
#include "core/render/effect/uniforms.h"

#include "core/filter/features.h"
#include "studio/settings/bands.h"
#include "studio/settings/colour.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace orvane {

namespace {

// The face-shape slots in effect order; a slot is two-sided when the schema holds "_l" and "_r"
// keys for it.
constexpr std::string_view kFaceShapeSlots[] = {
    "smooth",    "small",    "thin",      "narrow",      "jawline",    "jawbone",  "cheekbone", "short",   "vface",
    "chin",      "lower",    "middle",    "upper",       "hairline",   "bigeye",   "brighteye", "eyedist", "eyecorner",
    "eyeheight", "eyetilt",  "nosethin",  "bridge",      "noseheight", "nosesize", "nose3d",    "tipup",   "hump",
    "root",      "teeth",    "mouthsize", "mouthheight", "mouthtilt",  "lips",     "smilelip",  "smile",   "browheight",
    "browdist",  "browpeak", "browtilt",  "browsmooth",  "willow",     "sword",    "forehead",  "temple",  "lowerlid",
    "noserot",   "mlip",     "browthick", "nasolabial"};
constexpr size_t kFaceShapePairs = std::size(kFaceShapeSlots);
// An entry's four floats hold two left/right pairs, so 49 slots fill 24 entries and half of the
// 25th: 49 + 1 == 25 * 2. Adding or removing a slot without revisiting kFaceShapeEntries stops the
// build here.
static_assert(kFaceShapePairs + 1 == UniformParams::kFaceShapeEntries * 2);

// The order here fixes the index of each value in Uniforms::makeup, and kMakeupLash must stay the
// index of makeup_lash.
constexpr std::string_view kMakeupKeys[kMakeupCount] = {"makeup_cream", "makeup_filter", "makeup_lip",
                                                        "makeup_brow",  "makeup_lash",   "makeup_eye",
                                                        "makeup_base",  "makeup_blush",  "makeup_contour"};
// makeup() skips this index, so its output keeps the initial 0 and its setting never makes a
// record active.
constexpr size_t kMakeupLash = 4;
// look_mode counts from 1, so mode 1 reads the warm keys, 2 the cool ones and 3 the pink ones.
// Reordering this list changes what a stored mode means.
constexpr std::string_view kLooks[] = {"warm", "cool", "pink"};

// The settings a record reads, as positions in schema order.
struct Slider {
    size_t enabled;
    size_t strength;
};

// buildPositions() fills this by member order. All members have one type, so swapping two of them
// would still compile but read the wrong settings; BandKeys has the same constraint.
struct CustomSlot {
    size_t enabled, color, width, softness, satTolerance, lightTolerance, hue, saturation, lightness;
};

struct BandKeys {
    size_t enabled, hue, saturation, lightness;
};

// For a one-sided slot both members hold the same position, so faceShapes() can read left and
// right without asking which kind of slot it has.
struct SidePair {
    size_t left;
    size_t right;
};

// Key names are resolved to positions once, so making a record needs array indexing and no string
// lookups.
struct Positions {
    size_t enabled, globalIntensity;
    std::vector<BandKeys> bands;
    CustomSlot custom[UniformParams::kCustomSlots];
    Slider degray, deyellow, uniform;
    size_t deyellowTemperature;
    size_t lookEnabled, lookMode;
    size_t lookStrength[3];
    size_t lookTemperature[3];
    Slider shine, undereye, teeth, clarity;
    Slider bodySlim, waist, shoulderSquare, shoulderWidth, smallHead, shoulderLeft, shoulderRight, hip, armSlim;
    size_t bust;
    Slider faceSmooth;
    SidePair faceShapes[kFaceShapePairs];
    size_t makeup[kMakeupCount];
};

// Schema keys sorted by byte order, with their schema positions: a validated map walks in this
// order, so one pass over it yields every value by position.
struct SortedSchema {
    std::vector<const SettingSpec*> specs;
    std::vector<size_t> positions;
};

SortedSchema buildSortedSchema() {
    const auto& list = schema();
    SortedSchema sorted;
    // Indices are sorted instead of the specs, so each key keeps its schema position. With "b" at
    // 0 and "a" at 1 the order becomes {1, 0}: specs points at a, then b, and positions holds 1,
    // then 0.
    std::vector<size_t> order(list.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&list](size_t a, size_t b) { return list[a].key < list[b].key; });
    for (size_t position : order) {
        // These pointers refer into the list returned by schema(), so they hold only while that
        // list stays in place.
        sorted.specs.push_back(&list[position]);
        sorted.positions.push_back(position);
    }
    return sorted;
}

const SortedSchema& sortedSchema() {
    // C++ runs the initialisation of a local static once, even when several threads arrive
    // together; later calls only return the reference.
    static const SortedSchema sorted = buildSortedSchema();
    return sorted;
}

Positions buildPositions() {
    std::unordered_map<std::string, size_t> index;
    const auto& list = schema();
    for (size_t i = 0; i < list.size(); ++i)
        index.emplace(list[i].key, i);
    // at() throws std::out_of_range for a key the schema lacks, so a renamed or misspelt setting
    // fails here instead of quietly reading another position.
    auto at = [&index](const std::string& key) { return index.at(key); };
    auto slider = [&at](const std::string& name) { return Slider{at(name + "_enabled"), at(name + "_strength")}; };

    Positions p{};
    p.enabled = at("enabled");
    p.globalIntensity = at("global_intensity");
    for (const Band& band : bands())
        p.bands.push_back({at(band.key + "_enabled"), at(band.key + "_hue"), at(band.key + "_saturation"),
                           at(band.key + "_lightness")});
    // Slot keys count from 1 while the array counts from 0: n = 0 resolves the keys that start
    // with "custom1".
    for (size_t n = 0; n < UniformParams::kCustomSlots; ++n) {
        const std::string slot = "custom" + std::to_string(n + 1);
        p.custom[n] = {at(slot + "_enabled"),  at(slot + "_color"),         at(slot + "_width"),
                       at(slot + "_softness"), at(slot + "_sat_tolerance"), at(slot + "_light_tolerance"),
                       at(slot + "_hue"),      at(slot + "_saturation"),    at(slot + "_lightness")};
    }
    p.degray = slider("degray");
    p.deyellow = slider("deyellow");
    p.uniform = slider("uniform");
    p.deyellowTemperature = at("deyellow_temperature");
    p.lookEnabled = at("look_enabled");
    p.lookMode = at("look_mode");
    for (size_t i = 0; i < std::size(kLooks); ++i) {
        const std::string look(kLooks[i]);
        p.lookStrength[i] = at(look + "_strength");
        p.lookTemperature[i] = at(look + "_temperature");
    }
    p.shine = slider("shine");
    p.undereye = slider("undereye");
    p.teeth = slider("teeth");
    p.clarity = slider("clarity");
    p.bodySlim = slider("body_slim");
    p.waist = slider("waist");
    p.shoulderSquare = slider("shoulder_square");
    p.shoulderWidth = slider("shoulder_width");
    p.smallHead = slider("small_head");
    p.shoulderLeft = slider("shoulder_left");
    p.shoulderRight = slider("shoulder_right");
    p.hip = slider("hip");
    p.armSlim = slider("arm_slim");
    p.bust = at("face_shape_bust");
    p.faceSmooth = slider("face_smooth");
    for (size_t i = 0; i < kFaceShapePairs; ++i) {
        const std::string key = "face_shape_" + std::string(kFaceShapeSlots[i]);
        // Only the "_l" key is probed; once it exists, "_r" must exist too or at() throws. A slot
        // without "_l" uses its plain key for both sides.
        if (index.count(key + "_l"))
            p.faceShapes[i] = {at(key + "_l"), at(key + "_r")};
        else
            p.faceShapes[i] = {at(key), at(key)};
    }
    for (size_t i = 0; i < kMakeupCount; ++i)
        p.makeup[i] = at(std::string(kMakeupKeys[i]));
    return p;
}

const Positions& positions() {
    static const Positions p = buildPositions();
    return p;
}

// The settings by schema position.
using Row = std::array<double, kSettingCount>;

// Validates settings and copies them into row. The common case is one pass over the map; any
// fault is reported by validate() itself, so the messages are exactly its own.
void readSettings(const Values& settings, Row& row) {
    const SortedSchema& sorted = sortedSchema();
    // Equal sizes come first: they keep i inside specs during the walk and, together with the
    // key-by-key match, prove that no setting is missing or extra.
    bool exact = settings.size() == sorted.specs.size();
    if (exact) {
        size_t i = 0;
        for (const auto& [key, value] : settings) {
            const SettingSpec& setting = *sorted.specs[i];
            if (key != setting.key || !acceptable(setting, value)) {
                exact = false;
                break;
            }
            // The walk runs in sorted order, and positions[i] sends the value back to its place in
            // schema order, which is what the Positions table indexes.
            row[sorted.positions[i]] = value;
            ++i;
        }
    }
    if (exact)
        return;
    // When validate() returns normally, the loop below copies the settings again from the first
    // one, so values left in row by an abandoned pass do not matter.
    validate(settings);
    const auto& list = schema();
    for (size_t i = 0; i < list.size(); ++i)
        row[i] = settings.at(list[i].key);
}

float asFloat(double value) {
    return static_cast<float>(value);
}

// The stored value divided in float, as the effect receives it.
float fraction(const Row& row, size_t position, float divisor) {
    // Narrowing comes before the division. Dividing as double and narrowing afterwards could round
    // the last bit differently.
    return asFloat(row[position]) / divisor;
}

// A stored 35 becomes 0.35. Negative values keep their sign and nothing is clamped here.
float percent(const Row& row, size_t position) {
    return fraction(row, position, 100.0f);
}

// strength / 100 when the slider is switched on, else 0.
float sliderAmount(const Row& row, const Slider& slider) {
    return row[slider.enabled] != 0 ? percent(row, slider.strength) : 0.0f;
}

// Magnitudes are added so that opposite shifts cannot cancel: 0.2, -0.2 and 0 sum to 0.4 and count
// as a shift. A sum of 0.000001 or less counts as none.
bool shifted(float a, float b, float c) {
    return static_cast<double>(std::fabs(a) + std::fabs(b) + std::fabs(c)) > 1e-6;
}

float flag(bool on) {
    return on ? 1.0f : 0.0f;
}

// Keeps references to the row, the extra block and the output, so all three must outlive it;
// makeUniforms() uses it as a temporary for a single run(). active_ starts false and is only ever
// turned on, so a later group cannot undo what an earlier one found.
class Maker {
public:
    Maker(const Row& row, const StudioExtra& extra, Uniforms& out) : row_(row), extra_(extra), out_(out) {}

    void run() {
        out_.intensity = percent(row_, p_.globalIntensity);
        bandsAndSlots();
        looksAndExtras();
        body();
        faceShapes();
        makeup();
        studio();
        // Has to follow the groups, since active_ is complete only then. With the filter on,
        // intensity 0.5 and a neutral extra block, one look strength of 20 gives neutral = false;
        // with intensity 0 the record is neutral whatever is active.
        out_.neutral = row_[p_.enabled] == 0 || out_.intensity <= 0 || (neutralStudioExtra(extra_) && !active_);
    }

private:
    void set(size_t position, float x, float y, float z, float w) { out_.params.set(position, Param4{x, y, z, w}); }

    // Adds the activity check to sliderAmount(). Only a value above 0 counts here, while body()
    // and faceShapes() call sliderAmount() directly because they accept any nonzero value.
    float amount(const Slider& slider) {
        const float value = sliderAmount(row_, slider);
        active_ = active_ || value > 0;
        return value;
    }

    void bandsAndSlots() {
        for (size_t b = 0; b < p_.bands.size(); ++b) {
            const BandKeys& band = p_.bands[b];
            const float hue = fraction(row_, band.hue, 360.0f);
            const float saturation = percent(row_, band.saturation);
            const float lightness = percent(row_, band.lightness);
            // The three shifts are sent even for a band that is switched off; the switch travels
            // beside them in w. Activity needs both the switch and a real shift.
            const double enabled = row_[band.enabled];
            set(UniformParams::bandValues(b), hue, saturation, lightness, asFloat(enabled));
            active_ = active_ || (enabled != 0 && shifted(hue, saturation, lightness));
        }
        // Runs from 1 because customValues(), customTarget() and customMask() subtract 1
        // themselves, whereas p_.custom is indexed from 0.
        for (size_t n = 1; n <= UniformParams::kCustomSlots; ++n) {
            const CustomSlot& slot = p_.custom[n - 1];
            // The step through int64_t matters for negative values: converting a negative double
            // directly to uint32_t is undefined, while the integer conversion wraps, so -1 becomes
            // 0xFFFFFFFF.
            const auto color = static_cast<uint32_t>(static_cast<int64_t>(row_[slot.color]));
            const HSL hsl = rgbToHsl(rgbFromColor(color));
            // For a low-chroma target the hue and saturation shifts are dropped and only lightness
            // remains. A grey slot with nothing but a hue shift therefore counts as off.
            const bool grey = lowChroma(color);
            const float hue = grey ? 0.0f : fraction(row_, slot.hue, 360.0f);
            const float saturation = grey ? 0.0f : percent(row_, slot.saturation);
            const float lightness = percent(row_, slot.lightness);
            // Unlike a band, a slot passes its switch on only together with a real shift: enabled
            // with all three values at 0 still sends w = 0.
            const bool on = row_[slot.enabled] != 0 && shifted(hue, saturation, lightness);
            active_ = active_ || on;
            set(UniformParams::customValues(n), hue, saturation, lightness, flag(on));
            set(UniformParams::customTarget(n), asFloat(hsl.h / 360.0), asFloat(hsl.s), asFloat(hsl.l), flag(grey));
            set(UniformParams::customMask(n), fraction(row_, slot.width, 360.0f), percent(row_, slot.softness),
                percent(row_, slot.satTolerance), percent(row_, slot.lightTolerance));
        }
    }

    void looksAndExtras() {
        const float degray = amount(p_.degray);
        const float deyellow = amount(p_.deyellow);
        const float uniform = amount(p_.uniform);
        set(UniformParams::kCorrections, degray, deyellow, uniform, percent(row_, p_.deyellowTemperature));

        int mode = 0;
        float strength = 0;
        float temperature = 0;
        if (row_[p_.lookEnabled] != 0) {
            mode = static_cast<int>(asFloat(row_[p_.lookMode]));
            // A mode outside 1..3 is still sent, but with strength and temperature left at 0. The
            // check also keeps mode - 1 within the look arrays.
            if (mode >= 1 && mode <= static_cast<int>(std::size(kLooks))) {
                const auto look = static_cast<size_t>(mode - 1);
                strength = percent(row_, p_.lookStrength[look]);
                temperature = percent(row_, p_.lookTemperature[look]);
                // Only strength counts as activity; a look temperature with strength 0 leaves the
                // record as it was.
                active_ = active_ || strength > 0;
            }
        }
        set(UniformParams::kStyleControls, static_cast<float>(mode), strength, temperature, 0);

        const float shine = amount(p_.shine);
        const float undereye = amount(p_.undereye);
        const float teeth = amount(p_.teeth);
        const float clarity = amount(p_.clarity);
        set(UniformParams::kBeautyExtras, shine, undereye, teeth, clarity);
    }

    void body() {
        const float slim = sliderAmount(row_, p_.bodySlim);
        const float waist = sliderAmount(row_, p_.waist);
        const float square = sliderAmount(row_, p_.shoulderSquare);
        const float width = sliderAmount(row_, p_.shoulderWidth);
        const float head = sliderAmount(row_, p_.smallHead);
        // With the feature switch off the setting is replaced by 0, so it neither reaches the
        // effect nor makes the record active.
        const float bust = ov::base::featureEnabled("line_d_bust") ? percent(row_, p_.bust) : 0.0f;
        const float left = sliderAmount(row_, p_.shoulderLeft);
        const float right = sliderAmount(row_, p_.shoulderRight);
        const float hip = sliderAmount(row_, p_.hip);
        const float arm = sliderAmount(row_, p_.armSlim);
        set(UniformParams::kBodyAmount, slim, waist, square, width);
        set(UniformParams::kBodyAmount2, head, 0, 0, bust);
        set(UniformParams::kBodyAmount3, left, right, hip, arm);
        // Compared with != 0 and not > 0, so a negative amount counts as active too.
        for (float value : {slim, waist, square, width, head, bust, left, right, hip, arm})
            active_ = active_ || value != 0;
    }

    void faceShapes() {
        const float smooth = sliderAmount(row_, p_.faceSmooth);
        active_ = active_ || smooth != 0;
        // Of the 25 * 4 = 100 floats the 49 pairs fill 98; the braces zero the last two, which go
        // out as z and w of the final entry.
        std::array<float, UniformParams::kFaceShapeEntries * 4> halves{};
        for (size_t i = 0; i < kFaceShapePairs; ++i) {
            float left = percent(row_, p_.faceShapes[i].left);
            float right = percent(row_, p_.faceShapes[i].right);
            // Slot 0 is "smooth". The face_smooth slider stands in only when both of its sides are
            // 0; a value on either side wins and leaves the other side at 0.
            if (i == 0 && left == 0 && right == 0) {
                left = smooth;
                right = smooth;
            }
            active_ = active_ || left != 0 || right != 0;
            // Slot 3, "narrow", lands in halves 6 and 7, which the loop below sends as z and w of
            // entry 1.
            halves[2 * i] = left;
            halves[2 * i + 1] = right;
        }
        for (size_t k = 0; k < UniformParams::kFaceShapeEntries; ++k)
            set(UniformParams::faceShape(k), halves[4 * k], halves[4 * k + 1], halves[4 * k + 2], halves[4 * k + 3]);
        set(UniformParams::kFaceSlim, std::max(halves[0], halves[1]), 0, 0, 0);
    }

    void makeup() {
        for (size_t i = 0; i < kMakeupCount; ++i) {
            if (i == kMakeupLash)
                continue;
            out_.makeup[i] = asFloat(row_[p_.makeup[i]]);
            active_ = active_ || row_[p_.makeup[i]] > 0;
        }
    }

    // Leaves active_ alone, because run() asks neutralStudioExtra() about the block as a whole.
    void studio() {
        const StudioExtra& e = extra_;
        set(UniformParams::kStudioBasic, asFloat(e.gamma), asFloat(e.contrast), asFloat(e.brightness),
            asFloat(e.saturation));
        set(UniformParams::kStudioBalance, asFloat(e.temperature), asFloat(e.tint), asFloat(e.hueShift) / 360.0f,
            asFloat(e.sharpness));
        const RGB multiply = rgbFromColor(e.multiplyColor);
        // The top byte of the colour is its alpha. With opacity 0.5 and alpha 51, w becomes 0.5 *
        // 51 / 255 = 0.1.
        const double alpha = static_cast<double>(e.multiplyColor >> 24);
        set(UniformParams::kStudioMultiply, asFloat(multiply.r), asFloat(multiply.g), asFloat(multiply.b),
            asFloat(e.opacity * alpha / 255.0));
        const RGB add = rgbFromColor(e.addColor);
        set(UniformParams::kStudioAdd, asFloat(add.r), asFloat(add.g), asFloat(add.b), 0);
        // Curves 2, 3 and 4 share one flag, so changing any of them turns it on; curves 0 and 1
        // have their own.
        const bool channels = !identityCurve(e.curves[2]) || !identityCurve(e.curves[3]) || !identityCurve(e.curves[4]);
        set(UniformParams::kStudioCurves, flag(!identityCurve(e.curves[0])), flag(!identityCurve(e.curves[1])),
            flag(channels), 0);
    }

    const Positions& p_ = positions();
    const Row& row_;
    const StudioExtra& extra_;
    Uniforms& out_;
    bool active_ = false;
};

// The positions a record carries.
std::bitset<UniformParams::kCount> carriedPositions() {
    using P = UniformParams;
    // Any position Maker writes must be marked here as well, or UniformParams::set() throws for
    // it.
    std::bitset<P::kCount> carried;
    for (size_t b = 0; b < P::kBands; ++b)
        carried.set(P::bandValues(b));
    for (size_t n = 1; n <= P::kCustomSlots; ++n) {
        carried.set(P::customValues(n));
        carried.set(P::customTarget(n));
        carried.set(P::customMask(n));
    }
    for (size_t position :
         {P::kCorrections, P::kStyleControls, P::kBeautyExtras, P::kBodyAmount, P::kBodyAmount2, P::kBodyAmount3,
          P::kFaceSlim, P::kStudioBasic, P::kStudioBalance, P::kStudioMultiply, P::kStudioAdd, P::kStudioCurves})
        carried.set(position);
    for (size_t k = 0; k < P::kFaceShapeEntries; ++k)
        carried.set(P::faceShape(k));
    return carried;
}

} // namespace

bool UniformParams::carries(size_t position) {
    static const std::bitset<kCount> carried = carriedPositions();
    // The range test goes first because bitset::test() throws for an index of kCount or more; such
    // a position simply gives false.
    return position < kCount && carried.test(position);
}

std::optional<size_t> UniformParams::positionOf(std::string_view name) {
    // An unknown name comes back as kMainEffectParamCount, which carries() rejects. Unknown names
    // and known ones that a record does not carry thus both give nothing.
    const size_t position = mainParamPosition(name);
    if (!carries(position))
        return std::nullopt;
    return position;
}

const Param4* UniformParams::find(std::string_view name) const {
    const std::optional<size_t> position = positionOf(name);
    return position ? find(*position) : nullptr;
}

void UniformParams::set(size_t position, const Param4& value) {
    // Checked before either write, so a failing call leaves the set unchanged.
    if (!carries(position))
        throw std::out_of_range("not a uniform parameter position");
    values_[position] = value;
    present_.set(position);
}

void UniformParams::set(std::string_view name, const Param4& value) {
    const std::optional<size_t> position = positionOf(name);
    if (!position)
        throw std::out_of_range("unknown uniform parameter: " + std::string(name));
    set(*position, value);
}

void UniformParams::erase(size_t position) {
    if (position < kCount) {
        // The value is cleared along with its bit because the defaulted operator== compares both
        // members; a leftover value would make two sets with the same entries unequal. A position
        // out of range is ignored here, where set() would throw.
        values_[position] = Param4{};
        present_.reset(position);
    }
}

Uniforms makeUniforms(const Values& settings, const StudioExtra& extra) {
    Row row;
    // Row has no values until this call fills it, so it must precede Maker. Faults in the settings
    // are also reported before faults in the extra block.
    readSettings(settings, row);
    validateStudioExtra(extra);
    Uniforms uniforms;
    Maker(row, extra, uniforms).run();
    return uniforms;
}

void setFaceRefine(Uniforms& uniforms, std::string text, bool filterEnabled) {
    uniforms.faceRefine = std::move(text);
    // Reads the member because text has been moved from. The intensity must already be set, so
    // this follows makeUniforms(). It can only clear neutral; an empty text does not set it back
    // to true.
    if (!uniforms.faceRefine.empty() && filterEnabled && uniforms.intensity > 0)
        uniforms.neutral = false;
}

} // namespace orvane
