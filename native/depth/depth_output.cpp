// The depth model's output checks.

#include "depth/depth_output.h"

#include "shared/depth_exchange/block_fields.h"

namespace gauge {

// Takes rows and columns from the last two dimensions, while the element count rules out larger
// leading ones. Shape {1, 2, 3} with 6 elements gives 2 rows and 3 columns; {2, 2, 3} with 12 ends
// as "depth_size".
OutputCheck checkDepthOutput(std::span<const std::int64_t> shape, std::size_t elementCount) {
    OutputCheck check;
    if (shape.size() < 2) {
        check.error = "depth_shape";
        return check;
    }
    const std::int64_t rows = shape[shape.size() - 2];
    const std::int64_t columns = shape[shape.size() - 1];
    if (!body_multi::depthproto::mapSizeAccepted(columns, rows) ||
        static_cast<std::uint64_t>(rows * columns) != elementCount) {
        check.error = "depth_size";
        return check;
    }
    check.rows = static_cast<int>(rows);
    check.columns = static_cast<int>(columns);
    return check;
}

} // namespace gauge
