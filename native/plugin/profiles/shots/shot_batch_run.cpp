// The batch run of screenshot enrolment.
#include "profiles/shots/shot_batch_run.h"

#include "profiles/shots/shot_services.h"
#include "shared/picture/shot_decoder.h"
#include "studio/settings/text_checks.h"

namespace orvane::anchor::shots {

namespace {

// Carries one import from files to a reviewed set on the calling thread. Each file reached goes
// through decoding, then the engine's analyze or reject, then a step to the consumer; the review
// afterwards reads what the engine recorded. A failure while judging a file costs that file alone,
// while one in building the engine becomes the text of every step.
std::string withCause(const char* sentence, const std::string& cause) {
    return cause.empty() ? std::string(sentence) : std::string(sentence) + "：" + cause;
}

std::string nameOf(const std::filesystem::path& file) {
    const std::string bytes = file.string();
    const orvane::Utf8Fault fault = orvane::firstUtf8Fault(bytes);
    if (fault != orvane::Utf8Fault::None && fault != orvane::Utf8Fault::Control)
        return "（文件名读不出）";
    return displayName(bytes);
}

} // namespace

// The pointer must not be null. An exception outside std::exception yields an empty string, and
// withCause then leaves out the colon.
std::string failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

void runBatch(Batch& batch, const std::vector<std::filesystem::path>& files, const BatchRunHooks& hooks) {
    if (!batch.abandoned.load()) {
        try {
            batch.engine = hooks.makeEngine ? hooks.makeEngine(batch)
                                            : std::make_unique<Engine>(batch.modelDir, batch.runtimePath);
        } catch (...) {
            // A null engine is the mark the loop tests: each file then gets this error as its
            // text, with the default kFailed verdict.
            batch.engine.reset();
            batch.error = withCause("找脸模型没加载起来", failureText(std::current_exception()));
        }
    }
    const bool checkComplete = shotFeatureOn("line_a_anchor_beauty");
    for (size_t i = 0; i < files.size() && !batch.cancelled.load() && !batch.abandoned.load(); ++i) {
        Step step;
        step.index = static_cast<int32_t>(i);
        step.name = nameOf(files[i]);
        if (!batch.engine) {
            step.item.text = batch.error;
        } else {
            Engine& engine = *batch.engine;
            try {
                if (hooks.beforeDecode)
                    hooks.beforeDecode(i);
                // Decoded straight to the analysis size; abandoning the batch stops a long decode.
                orvane_picture::Picture picture;
                const int32_t code =
                    orvane_picture::decodeShot(files[i], checkComplete, &batch.abandoned, picture);
                if (hooks.afterDecode)
                    hooks.afterDecode(i);
                // The flag may have cut the decoding short, so its code is not judged.
                if (batch.abandoned.load())
                    break; // no step for this file
                // analyze gets only a pointer and dimensions, so the buffer must hold width x
                // height x 4 bytes, 5,760,000 for 1600 x 900. The product is taken in size_t, not
                // uint32_t.
                if (code != orvane_picture::kDecoded ||
                    picture.rgba.size() < size_t{picture.width} * picture.height * 4)
                    step.item = engine.reject(code == orvane_picture::kDecoded ? kUnreadable : code);
                else
                    step.item = engine.analyze(picture.rgba.data(), picture.width, picture.height);
            } catch (...) {
                // A shot's number is its file's index, so a file that threw before being recorded
                // still needs an entry. If file 2 fails in detection, two shots exist and the
                // rejection becomes number 2; had it been recorded already, none is added.
                if (engine.shots().size() == i) {
                    try {
                        engine.reject(kFailed);
                    } catch (...) {
                    }
                }
                step.item = Item{};
            }
        }
        {
            // Held across both test and call, so a consumer that has cleared deliver under it gets
            // no step afterwards.
            std::lock_guard guard(batch.lock);
            bool handed = false;
            if (batch.deliver) {
                try {
                    handed = !hooks.deliver || hooks.deliver(step);
                } catch (...) {
                    handed = false;
                }
            }
            if (!handed)
                batch.abandoned.exchange(true);
        }
        if (hooks.afterFile)
            hooks.afterFile(i);
    }
    // A cancelled run passes here and reviews the files it finished.
    if (batch.abandoned.load() || !batch.engine || batch.engine->shots().empty())
        return;
    try {
        std::shared_ptr<const Gallery> gallery;
        if (batch.store)
            gallery = galleryCopy(*batch.store);
        if (batch.abandoned.load())
            return;
        batch.review = batch.engine->review(batch.rulerDir.string(), gallery.get(), batch.profile);
    } catch (...) {
        batch.error = withCause("整组核对没做成", failureText(std::current_exception()));
    }
}

} // namespace orvane::anchor::shots
