#pragma once
// A model's parametric ReLU activations written in a form ONNX Runtime's CPU provider runs several
// times faster. Its own PRelu kernel picks between x and x * slope element by element through a
// branch, which real pictures (whose activations change sign at random) mispredict about half the
// time: on the face mesh that kernel took more than half of a run. Where no slope of an activation
// exceeds 1, PRelu(x) equals Max(x, x * slope) exactly (the product is the same product, and the
// larger of x and x * slope is x for x > 0 and x * slope for x < 0); where none is below 1, it
// equals Min(x, x * slope). Mul, Max and Min are vectorised. An activation with slopes on both
// sides of 1, and any model this reader does not fully understand, is left as it is.

#include "face/ort/ort_handles.h"

#include <cstddef>
#include <filesystem>
#include <span>
#include <vector>

namespace orvane::ort {

struct RewrittenModel {
    std::vector<std::byte> bytes; // the model, rewritten or as it came
    std::size_t replaced = 0;     // activations written as Max or Min of x and x * slope
};

// The serialised model with its top-level graph's eligible PRelu nodes each replaced by a Mul and
// a Max or Min node (same output name, so the rest of the graph is unchanged). Bytes that do not
// parse as a model, a model without a default-domain opset of at least 8 and activations whose
// slopes are not a constant float initializer on one side of 1 come back unchanged.
RewrittenModel rewriteParametricRelu(std::span<const std::byte> model);

// The file's bytes, rewritten as above. Throws std::runtime_error "model_unreadable" when the file
// cannot be read.
RewrittenModel readRewrittenModel(const std::filesystem::path& file);

// A session over the model file rewritten as above; a file that cannot be read is opened by its
// path, so that ONNX Runtime reports what is wrong with it.
Session openWithVectorisedSlopes(const Env& env, const std::filesystem::path& file, const SessionOptions& options);

} // namespace orvane::ort
