// The set review of a screenshot batch: counts per bucket, own-set check, the screen against
// stored profiles, the similar-profile check and the summary sentence.
#include "profiles/shots/shot_review.h"

#include "profiles/recognition/engine.h"
#include "profiles/shots/shot_screen.h"
#include "profiles/shots/shot_services.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace orvane::anchor {

namespace {

using Embedding = std::vector<double>;

// Only the first ruler step is hidden here: the model turns a sample's crop and mesh into
// features, and the full ruler projects them. Stored samples and new shots both go through this
// call, so their vectors can be compared with each other.
Embedding embed(const rr::Engine& engine, const FaceSample& sample) {
    return engine.full_ruler().project(engine.model().feats(sample.crop.data(), sample.mesh.data()));
}

// The pointers refer to elements of list and are used only during this call. An empty list gives
// an empty vector, which scores 0 against anything in similarity().
Embedding meanOf(const std::vector<Embedding>& list) {
    std::vector<const Embedding*> pointers;
    for (const Embedding& e : list)
        pointers.push_back(&e);
    return ov::line_a::unitMean(pointers);
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? "、" : "") + items[i];
    return out;
}

// Reads only the finished report and the two sets, so it must run after flagged and similarProfile
// are filled in. The text grows in a fixed order: what was accepted and what to add, then the
// flagged shots, then the similar profile. Each later part brings its own leading full stop, so
// any of them can be left out.
std::string summary(const ShotSetReport& report, const std::set<int32_t>& likeOther, const std::set<int32_t>& unlikeOwn,
                    int32_t firstOtherId, bool allUnlikeOwn) {
    std::string text;
    if (report.accepted == 0) {
        text = "还没有收下能用的截图；至少要 1 张正脸才能存，建议正脸 2 张、左右侧脸和抬头低头各 1 张";
    } else {
        std::vector<std::string> parts;
        for (size_t b = 0; b < 5; ++b)
            if (report.angleCounts[b] > 0)
                parts.push_back(std::string(shotAngleName(static_cast<ShotAngle>(b))) + " " +
                                std::to_string(report.angleCounts[b]));
        text = "已收 " + std::to_string(report.accepted) + " 张：" + joined(parts);
        if (!report.canSave)
            text += "。还没有正脸，至少要 1 张正脸才能存";
        // With counts front 1, left 1, right 0, up 1, down 0 the wanted list is front, right,
        // down. A second front shot is suggested only once the batch can be saved; without any
        // front the sentence above has already asked for one, which is why the loop over missing
        // skips that bucket.
        std::vector<std::string> wanted;
        if (report.canSave && report.angleCounts[0] < 2)
            wanted.push_back(shotAngleName(ShotAngle::Front));
        for (ShotAngle bucket : report.missing)
            if (bucket != ShotAngle::Front)
                wanted.push_back(shotAngleName(bucket));
        if (!wanted.empty())
            text += "。建议再补" + joined(wanted) + (wanted.size() > 1 ? "各" : "") + " 1 张，转头时认得更稳";
    }
    if (!report.flagged.empty()) {
        std::vector<std::string> other, notOwn, outlier;
        for (int32_t position : report.flagged) {
            // Positions are 0-based in the report but 1-based for the user, so position 0 reads as
            // shot 1.
            const std::string label = "第 " + std::to_string(position + 1) + " 张";
            // Each flagged shot lands in exactly one group. Being like another profile is tested
            // first, so a shot that is also unlike the person's own samples is named once, with
            // the stronger hint. A shot in neither set was flagged by the comparison within the
            // batch.
            if (likeOther.count(position))
                other.push_back(label);
            else if (unlikeOwn.count(position))
                notOwn.push_back(label);
            else
                outlier.push_back(label);
        }
        // When the whole batch is unlike the person, one question about the chosen profile
        // replaces the per-shot sentences for the first two groups. The outlier sentence below
        // still follows if that group has entries.
        if (allUnlikeOwn) {
            text += "。这批收下的 " + std::to_string(report.accepted) + " 张" + (report.accepted > 1 ? "都" : "") +
                    "和她已登记的脸不太像，是不是选错了主播？请确认";
        } else {
            if (!other.empty())
                text += "。" + joined(other) + "更像已登记的档案 " + std::to_string(firstOtherId) +
                        "，可能放错了人，请确认或删掉";
            if (!notOwn.empty())
                text += "。" + joined(notOwn) + "和她已登记的脸不太像，可能不是她本人，请确认或删掉";
        }
        if (!outlier.empty())
            text += "。" + joined(outlier) + "和这组其他截图不太像，可能混进了别人，请确认或删掉";
    }
    if (report.similarProfile != 0) {
        char similarity[64];
        std::snprintf(similarity, sizeof similarity, "%.2f", report.similarity);
        text += "。这组脸和档案 " + std::to_string(report.similarProfile) + " 很像（相似度 " + similarity +
                "），是不是重复登记或放错了人？";
    }
    return text;
}

} // namespace

// The counts, the missing buckets and canSave come from the shots alone. Everything about likeness
// needs the engine, so when it does not load, flagged stays empty, similarProfile stays 0 and the
// sentence still tells the user what to add.
ShotSetReport reviewShots(const std::vector<ShotResult>& shots, const std::string& rulerFolder, const Gallery* gallery,
                          int32_t profileId) {
    shot_detail::warmTables();
    ShotSetReport report;
    std::vector<size_t> accepted; // positions in shots
    for (size_t i = 0; i < shots.size(); ++i) {
        // The later call to samples.front() relies on this test: only shots with at least one
        // sample enter accepted.
        if (!shots[i].ok || shots[i].samples.empty())
            continue;
        accepted.push_back(i);
        ++report.accepted;
        // The remainder keeps the index inside the five counters whatever value the angle holds.
        ++report.angleCounts[static_cast<size_t>(shots[i].angle) % 5];
    }
    report.canSave = report.angleCounts[0] > 0;
    for (size_t b = 0; b < 5; ++b)
        if (report.angleCounts[b] == 0)
            report.missing.push_back(static_cast<ShotAngle>(b));

    rr::Engine engine;
    bool loaded = false;
    try {
        // A throwing load is treated like one that returns false, so a ruler problem costs the
        // likeness checks but not the report.
        loaded = engine.load(rulerFolder);
    } catch (...) {
        loaded = false;
    }
    std::set<int32_t> likeOther, unlikeOwn;
    int32_t firstOtherId = 0;
    bool allUnlikeOwn = false;
    if (loaded && !accepted.empty()) {
        const rr::SimilarityScale scale = engine.similarityScale();
        std::vector<Embedding> embeddings;
        std::vector<bool> front;
        // embeddings and front run parallel to accepted, not to shots. If shots 0, 2 and 3 were
        // accepted, k = 1 stands for batch position 2, so each index k must go through accepted[k]
        // before it is reported. Only the first sample of a shot is compared.
        for (size_t position : accepted) {
            embeddings.push_back(embed(engine, shots[position].samples.front()));
            front.push_back(shots[position].angle == ShotAngle::Front);
        }
        // Own-set check.
        std::vector<Embedding> fronts;
        for (size_t k = 0; k < embeddings.size(); ++k)
            if (front[k])
                fronts.push_back(embeddings[k]);
        // Front shots set the reference when there are any; otherwise the mean of the whole batch
        // has to serve, and each shot then has a share in its own reference.
        const Embedding reference = meanOf(fronts.empty() ? embeddings : fronts);
        std::set<int32_t> flagged;
        for (size_t k = 0; k < embeddings.size(); ++k) {
            // Turned heads are held to the lower stated similarity of 0.3, fronts to 0.45.
            // scale.similarity() converts these stated values into the range of the raw scores, so
            // a raw score must not be compared with 0.3 or 0.45 directly.
            if (!front[k]) {
                if (ov::line_a::similarity(embeddings[k], reference) < scale.similarity(0.3))
                    flagged.insert(static_cast<int32_t>(accepted[k]));
            } else if (fronts.size() > 1) {
                // A front shot is left out of its own reference, since it would otherwise pull the
                // mean towards itself and hide the difference. With two fronts each is measured
                // against the other alone; a single front has nothing to be compared with and is
                // not flagged here.
                std::vector<Embedding> rest;
                for (size_t j = 0; j < embeddings.size(); ++j)
                    if (front[j] && j != k)
                        rest.push_back(embeddings[j]);
                if (ov::line_a::similarity(embeddings[k], meanOf(rest)) < scale.similarity(0.45))
                    flagged.insert(static_cast<int32_t>(accepted[k]));
            }
        }
        // Profile means, computed once for the screen and the similar-profile check.
        std::vector<std::pair<int32_t, Embedding>> means;
        if (gallery)
            for (const GalleryEntry& entry : gallery->entries) {
                // Entries without samples have no mean, so they can be neither the own profile nor
                // a rival below.
                if (entry.samples.empty())
                    continue;
                std::vector<Embedding> list;
                for (const FaceSample& sample : entry.samples)
                    list.push_back(embed(engine, sample));
                means.emplace_back(entry.profileId, meanOf(list));
            }
        if (gallery && shotFeatureOn("line_a_anchor_beauty")) {
            ov::line_a::ShotScreenInput input;
            input.shots = embeddings;
            input.front = front;
            input.scale = scale;
            for (const auto& [id, mean] : means) {
                // If profileId matches no entry with samples, input.own stays empty, and
                // screenShots() then judges the other profiles by a fixed threshold instead of
                // against the person's own score.
                if (id == profileId)
                    input.own = mean;
                else
                    input.others.push_back({id, mean});
            }
            const ov::line_a::ShotScreenResult screen = ov::line_a::screenShots(input);
            // The screen reports indices into input.shots, which are translated back into batch
            // positions here.
            for (int32_t k : screen.unlikeOwn)
                unlikeOwn.insert(static_cast<int32_t>(accepted[static_cast<size_t>(k)]));
            for (int32_t k : screen.likeOther)
                likeOther.insert(static_cast<int32_t>(accepted[static_cast<size_t>(k)]));
            if (!screen.otherIds.empty())
                firstOtherId = screen.otherIds.front();
            allUnlikeOwn = screen.allUnlikeOwn;
            // The set merges these with the outliers found above, so a shot caught by several
            // checks appears once and report.flagged comes out ascending.
            flagged.insert(unlikeOwn.begin(), unlikeOwn.end());
            flagged.insert(likeOther.begin(), likeOther.end());
        }
        report.flagged.assign(flagged.begin(), flagged.end());
        if (gallery) {
            // This check asks about the batch as a whole and does not depend on the feature
            // switch. It can find a duplicate registration even when no single shot was flagged.
            const Embedding centroid = meanOf(embeddings);
            double best = -1.0;
            int32_t bestId = 0;
            for (const auto& [id, mean] : means) {
                if (id == profileId)
                    continue;
                const double s = ov::line_a::similarity(centroid, mean);
                if (s > best) {
                    best = s;
                    bestId = id;
                }
            }
            // An id of 0 means that no other profile was found, matching the report's default. The
            // comparison uses the raw score, while the report gets the stated value that the user
            // reads.
            if (bestId != 0 && best >= scale.similarity(0.52)) {
                report.similarProfile = bestId;
                report.similarity = scale.stated(best);
            }
        }
    }
    report.text = summary(report, likeOther, unlikeOwn, firstOtherId, allUnlikeOwn);
    return report;
}

} // namespace orvane::anchor
