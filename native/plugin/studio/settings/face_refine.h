#pragma once
// The point-control face refinement text: empty, or one strict JSON object
// {"v":1,"on":bool,"manual":[[point,dx,dy,r,r0],...],"auto":{"mode":"","list":[[point,dx,dy],...],"amt":n}}.

#include <cstddef>
#include <string_view>

namespace orvane {

inline constexpr size_t kFaceRefineMaxBytes = 16384;
inline constexpr size_t kFaceRefineMaxRows = 126;

// Fails with the user-facing reason unless the text is acceptable. Changes nothing.
void validateFaceRefine(std::string_view text);

} // namespace orvane
