#pragma once
// Turns one RGB frame from the depth exchange block into the depth model's input tensor: scaled
// so the long side is 252 and both sides are multiples of 14, normalised with the ImageNet
// statistics, channels red, green, blue in planes (1 x 3 x H x W).

#include <cstdint>
#include <span>
#include <vector>

namespace body_multi::depthproto {

inline constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
inline constexpr float kStdv[3] = {0.229f, 0.224f, 0.225f};
inline constexpr int kTargetSide = 256;

// The tensor size for a w x h frame and target side `side`: each side 14 x round(side * s / 14)
// (ties to even) and at least 14, where s = side / max(w, h).
struct TensorSize {
    int width = 0;
    int height = 0;
};
TensorSize tensorSize(int w, int h, int side);

// Fills `tensor` with 3 x H x W floats for the frame of w x h RGB pixels (3 bytes each, rows
// from the top) and returns H and W. Enlarging in either direction samples bilinearly; otherwise
// the planes are area-averaged. Throws std::invalid_argument for a frame that does not hold
// w x h x 3 bytes or a size below 1.
void preprocess(std::span<const std::uint8_t> frame, int w, int h, int side, std::vector<float>& tensor, int& H,
                int& W);

} // namespace body_multi::depthproto
