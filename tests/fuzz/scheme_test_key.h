#pragma once
// The fixed key the scheme fuzz target and its seed writer seal scheme files under.
#include "studio/schemes/protected_scheme.h"

#include <cstddef>

namespace orvane::fuzz {

inline const orvane::SchemeKey& schemeKey() {
    static const orvane::SchemeKey key = [] {
        orvane::SchemeKey made{};
        for (size_t i = 0; i < made.size(); ++i)
            made[i] = static_cast<unsigned char>(i * 29 + 7);
        return made;
    }();
    return key;
}

} // namespace orvane::fuzz
