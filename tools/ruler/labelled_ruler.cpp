// Learning a whole ruler folder from labelled photos, and scoring photo pairs with the engine.

#include "labelled_ruler.h"

#include <cstdio>
#include <map>
#include <stdexcept>
#include <unistd.h>

namespace orvane::ruler {

namespace {

// The aligned crop mirrored left to right: the crop centres the face between the eyes, so this is
// the crop of the mirrored face (its head shape kept as it is).
anchor::FaceSample mirroredCrop(const anchor::FaceSample& face) {
    anchor::FaceSample out = face;
    const size_t side = size_t{rr::kCropSide};
    // Reads from the untouched input, so no column is overwritten before it is used: in a crop 64
    // wide, column 0 takes column 63. The three channels of a pixel keep their order.
    for (size_t y = 0; y < side; ++y)
        for (size_t x = 0; x < side; ++x)
            for (size_t c = 0; c < 3; ++c)
                out.crop[(y * side + x) * 3 + c] = face.crop[(y * side + (side - 1 - x)) * 3 + c];
    return out;
}

} // namespace

// Works in two passes: the first gathers the usable faces and sets the reference shape, the second
// computes features against that shape. Both rulers are then learnt from the same samples and
// person numbers. Throws std::invalid_argument when no face is usable, and lets the same exception
// from the learning through.
RulerFolderContent learnLabelledFolder(const FaceCache& cache, const std::vector<PhotoRef>& photos,
                                       const LabelledRulerSettings& settings) {
    std::vector<const CachedFace*> found;
    std::vector<int32_t> personOfFace;
    std::map<std::string, int32_t> persons;
    for (const PhotoRef& photo : photos) {
        // The number is given before the cache is asked, so people without a usable face leave
        // gaps. That does no harm, as the learning only groups by equal numbers.
        const auto person = persons.emplace(photo.person, static_cast<int32_t>(persons.size())).first->second;
        if (const CachedFace* face = cache.find(photo)) {
            found.push_back(face);
            personOfFace.push_back(person);
        }
    }
    if (found.empty())
        throw std::invalid_argument("none of the photos has a usable face");
    // The reference head shape from at most 2,000 faces picked evenly.
    std::vector<const float*> some;
    // With 13,000 faces the picks are numbers 0, 6, 13, 19 and so on; with 2,000 or fewer every
    // face is taken.
    const size_t picked = std::min<size_t>(found.size(), 2000);
    for (size_t i = 0; i < picked; ++i)
        some.push_back(found[i * found.size() / picked]->sample.mesh.data());
    RulerFolderContent content;
    content.ref = meanShape(some);
    content.version = settings.version;
    rr::Model model;
    // Has to come before the first feats call, so that all samples are described against the same
    // reference.
    model.set_ref(content.ref.data());
    // Every face, its mirrored crop and its camera variants, each a sample of the face's person.
    std::vector<rr::Feat> feats;
    std::vector<int32_t> personOf;
    // One as-is sample, one mirrored if wanted, and the variants: mirrored with 2 variants makes 4
    // per face.
    feats.reserve(found.size() * size_t(1 + int(settings.mirrored) + std::max(settings.cropVariants, 0)));
    for (size_t i = 0; i < found.size(); ++i) {
        const anchor::FaceSample& face = found[i]->sample;
        const auto add = [&](const anchor::FaceSample& sample) {
            feats.push_back(model.feats(sample.crop.data(), sample.mesh.data()));
            personOf.push_back(personOfFace[i]);
        };
        add(face);
        if (settings.mirrored)
            add(mirroredCrop(face));
        anchor::FaceSample varied = face;
        // Each variant starts from the original crop, not from the one before, and keeps the
        // face's mesh. The seed follows the face's place among the usable ones, so leaving photos
        // out shifts the variants of later faces.
        for (const CropVariant& v : cropVariantList(settings.cropVariants, settings.variantSeed + uint32_t(i))) {
            varied.crop = applyCropVariant(face.crop, v);
            add(varied);
        }
    }
    // Pointers are taken only once feats has stopped growing, as a reallocation would leave them
    // dangling.
    std::vector<const rr::Feat*> samples;
    for (const rr::Feat& f : feats)
        samples.push_back(&f);
    content.full = learnLabelledRuler(settings.fullShares, samples, personOf, settings.full);
    content.upper = learnLabelledRuler(settings.upperShares, samples, personOf, settings.upper);
    return content;
}

void loadEngine(rr::Engine& engine, const RulerFolderContent& content, const std::filesystem::path& scratch) {
    static int counter = 0;
    // The process number and the counter keep apart the folders of parallel runs and of successive
    // calls.
    const std::filesystem::path folder =
        scratch / ("ruler-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(scratch);
    writeRulerFolder(folder, content);
    const bool loaded = engine.load(folder.string());
    std::error_code error;
    // Removed before the result is looked at, so a refused ruler leaves no folder behind either. A
    // failed removal is ignored, as it does not affect the loaded engine.
    std::filesystem::remove_all(folder, error);
    if (!loaded)
        throw std::runtime_error("the engine does not load the learnt ruler: " + engine.load_error());
}

// A photo's position in feats is at once its index, its person number in both galleries and its
// place in the projected lists. The four must stay in step, which is why photos without a face and
// repeated photos are skipped before anything is added.
PhotoSimilarities::PhotoSimilarities(const rr::Engine& engine, const FaceCache& cache,
                                     const std::vector<PhotoRef>& photos)
    : full_(engine.full_ruler(), engine.theta, engine.margin),
      upper_(engine.upper_ruler(), engine.theta_up, engine.margin_up) {
    std::vector<rr::Feat> feats;
    std::vector<int32_t> persons;
    for (const PhotoRef& photo : photos) {
        const CachedFace* face = cache.find(photo);
        if (!face || index_.count(photo))
            continue;
        const auto at = static_cast<int32_t>(feats.size());
        index_[photo] = at;
        feats.push_back(engine.model().feats(face->sample.crop.data(), face->sample.mesh.data()));
        persons.push_back(at);
    }
    full_.fit(feats, persons);
    upper_.fit(feats, persons);
    for (const rr::Feat& f : feats) {
        fullProjected_.push_back(engine.full_ruler().project(f));
        upperProjected_.push_back(engine.upper_ruler().project(f));
    }
}

// Callers must check for -1 before asking for a similarity, since full and upper use the index
// unchecked.
int32_t PhotoSimilarities::index(const PhotoRef& photo) const {
    const auto it = index_.find(photo);
    return it == index_.end() ? -1 : it->second;
}

// Returns one score per pair in the order given. All photos are gathered first, so a photo that
// occurs in many pairs is projected only once.
std::vector<PairScore> scorePairs(const rr::Engine& engine, const LabelledSet& set, const FaceCache& cache,
                                  const std::vector<PhotoPair>& pairs) {
    std::vector<PhotoRef> photos;
    for (const PhotoPair& p : pairs) {
        photos.push_back(p.a);
        photos.push_back(p.b);
    }
    const PhotoSimilarities sims(engine, cache, photos);
    std::vector<PairScore> out;
    out.reserve(pairs.size());
    for (const PhotoPair& p : pairs) {
        PairScore s;
        const int32_t a = sims.index(p.a), b = sims.index(p.b);
        // Tested before the index, so a missing file is reported as absent and not as faceless,
        // even if its face is still cached. Pairs that are not scored keep similarities of 0, so
        // the state must be read first.
        if (!std::filesystem::exists(set.photoPath(p.a)) || !std::filesystem::exists(set.photoPath(p.b))) {
            s.state = PairState::photoAbsent;
        } else if (a < 0 || b < 0) {
            s.state = PairState::noFace;
        } else {
            s.full = sims.full(a, b);
            s.upper = sims.upper(a, b);
        }
        out.push_back(s);
    }
    return out;
}

// Only usable photos enter the lists, so each index looked up below exists. A person with 4 photos
// gives 6 same-person pairs; 10 people give 45 different-person pairs.
HeldOutPair heldOutScores(const rr::Engine& engine, const FaceCache& cache, const std::vector<PhotoRef>& photos,
                          size_t perPerson, size_t others) {
    std::vector<std::vector<PhotoRef>> people;
    std::map<std::string, size_t> at;
    std::vector<PhotoRef> used;
    for (const PhotoRef& photo : photos) {
        if (!cache.find(photo))
            continue;
        const auto it = at.emplace(photo.person, people.size()).first;
        // Equal only when the person was just inserted, as the number given is the size the list
        // had before.
        if (it->second == people.size())
            people.emplace_back();
        if (people[it->second].size() < perPerson) {
            people[it->second].push_back(photo);
            used.push_back(photo);
        }
    }
    const PhotoSimilarities sims(engine, cache, used);
    HeldOutPair out;
    const auto both = [&](auto&& add) {
        add(out.full, [&](int32_t a, int32_t b) { return sims.full(a, b); });
        add(out.upper, [&](int32_t a, int32_t b) { return sims.upper(a, b); });
    };
    // Run once per ruler over the same lists, so the full and upper scores line up entry by entry.
    both([&](HeldOutScores& scores, auto sim) {
        for (size_t p = 0; p < people.size(); ++p) {
            const auto& list = people[p];
            for (size_t i = 0; i < list.size(); ++i)
                for (size_t j = i + 1; j < list.size(); ++j) {
                    const int32_t a = sims.index(list[i]), b = sims.index(list[j]);
                    const double own = sim(a, b);
                    scores.genuine.push_back(own);
                    // Takes the following people and wraps round: for person 8 of 10 these are 9,
                    // 0, 1 and so on. The bound on k stops before the walk returns to the person
                    // itself, so with 3 people there are 2 others at most. The template changes
                    // while the shown photo b stays the same, which makes the two numbers of a
                    // triple comparable.
                    for (size_t k = 1; k <= others && k < people.size(); ++k)
                        scores.triples.push_back({own, sim(sims.index(people[(p + k) % people.size()].front()), b)});
                }
            for (size_t q = p + 1; q < people.size(); ++q)
                scores.impostor.push_back(sim(sims.index(people[p].front()), sims.index(people[q].front())));
        }
    });
    return out;
}

HeldOutPair crossValidatedScores(const FaceCache& cache, const std::vector<PhotoRef>& photos,
                                 const LabelledRulerSettings& settings, int32_t groups,
                                 const std::filesystem::path& scratch) {
    std::map<std::string, int32_t> groupOf;
    for (const PhotoRef& photo : photos)
        groupOf.emplace(photo.person, static_cast<int32_t>(groupOf.size() % size_t(groups)));
    HeldOutPair pooled;
    for (int32_t g = 0; g < groups; ++g) {
        std::vector<PhotoRef> learn, held;
        for (const PhotoRef& photo : photos)
            (groupOf[photo.person] == g ? held : learn).push_back(photo);
        rr::Engine engine;
        try {
            loadEngine(engine, learnLabelledFolder(cache, learn, settings), scratch);
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument("held-out group " + std::to_string(g + 1) + " of " + std::to_string(groups) +
                                        ": " + e.what() + " (too few people for that many groups)");
        }
        const HeldOutPair scores = heldOutScores(engine, cache, held);
        std::printf("held-out group %d of %d: %zu same-person and %zu different-person pairs\n", g + 1, groups,
                    scores.full.genuine.size(), scores.full.impostor.size());
        std::fflush(stdout);
        pooled.full.add(scores.full);
        pooled.upper.add(scores.upper);
    }
    return pooled;
}

} // namespace orvane::ruler
