#pragma once
// The labelled learning's settings on the command line of the benchmarks that learn rulers, named
// as orvane-make-ruler names them.

#include "labelled_ruler.h"
#include "tool_options.h"

#include <string>

namespace orvane::ruler {

// The settings the labelled ruler is learnt with (tools/ruler/make-labelled-ruler.sh).
inline LabelledRulerSettings scriptLabelledSettings() {
    LabelledRulerSettings s;
    s.full.withinFloor = 0.1;
    s.upper = s.full;
    s.fullShares = parseShares("tex:1,tex2:1,col:0.5,colr:0.5,shape:2");
    s.upperShares = parseShares("tex_up:1,tex2_up:1,col_up:0.5,colr_up:0.5,shape_up:2");
    return s;
}

// Reads one learning option into the full-face settings (the upper-face ruler takes the same:
// call finishLabelledOptions after the last); false when `arg` is none of them.
inline bool readLabelledOption(ArgumentReader& args, const std::string& arg, LabelledRulerSettings& s) {
    if (arg == "--components")
        s.full.components = static_cast<int32_t>(args.whole(arg, 1, 4096));
    else if (arg == "--outputs")
        s.full.outputs = static_cast<int32_t>(args.whole(arg, 1, 4096));
    else if (arg == "--weighting")
        s.full.weighting = args.number(arg, 0.0, 8.0);
    else if (arg == "--spread-floor")
        s.full.spreadFloor = args.number(arg, 0.0, 10.0);
    else if (arg == "--within-floor")
        s.full.withinFloor = args.number(arg, 0.0, 100.0);
    else if (arg == "--crop-variants")
        s.cropVariants = static_cast<int32_t>(args.whole(arg, 0, 16));
    else if (arg == "--no-mirror")
        s.mirrored = false;
    else if (arg == "--full")
        s.fullShares = parseShares(args.value(arg));
    else if (arg == "--upper")
        s.upperShares = parseShares(args.value(arg));
    else
        return false;
    return true;
}

inline void finishLabelledOptions(LabelledRulerSettings& s) {
    s.upper = s.full;
}

} // namespace orvane::ruler
