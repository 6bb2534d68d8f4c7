// libFuzzer target: the texts a filter's settings carry beside the sliders, as stored by OBS or a
// scheme: the extra grade block, and the face refinement rows as the settings check them and as
// face shaping reads them. The first byte picks the reader. Each refuses with its reason (or an
// unusable refinement) and never crashes; a grade block that reads back is written out and read
// again to the same text.
#include "shaping/refine.h"
#include "studio/settings/face_refine.h"
#include "studio/settings/studio_extra.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 3 == 1) {
        try {
            orvane::validateFaceRefine(text);
        } catch (const std::exception&) {
        }
        return 0;
    }
    if (data[0] % 3 == 2) {
        const face_shape::Refine refine = face_shape::parseRefine(text);
        (void)face_shape::refineList(refine);
        return 0;
    }
    orvane::StudioExtra extra;
    try {
        extra = orvane::decodeStudioExtra(text);
    } catch (const std::exception&) {
        return 0;
    }
    const std::string written = orvane::serializeStudioExtra(extra);
    try {
        if (orvane::serializeStudioExtra(orvane::decodeStudioExtra(written)) != written)
            std::abort();
    } catch (const std::exception&) {
        std::abort(); // what the writer makes, the reader takes
    }
    return 0;
}
