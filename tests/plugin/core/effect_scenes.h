#pragma once
// Synthetic pictures and face analysis inputs for drawing the main effect: small enough for the
// CPU reference, varied enough to reach every branch of the grade.

#include "effect_reference/main_effect_values.h"

#include <span>

namespace orvane::test {

// Hue sweep across, lightness down, fine detail, a grey strip, a transparent and a half-transparent
// patch. Linear light, premultiplied.
effect::Texture colourSweep(uint32_t width, uint32_t height);

// Every colour of a grid of 64 levels per channel, each once (512 x 512, opaque): red across each
// 64-pixel tile, green down it, blue from tile to tile.
effect::Texture colourGrid();

// Values with nothing on for a picture of this size.
effect::MainEffectValues neutralValues(uint32_t width, uint32_t height);

// Curve tables: master a lift, luminance an S-curve, red, green and blue each their own bend.
effect::Texture curveTables();

// Turns every grade stage on at once: every hue band, four picked colours, degray, the basic extra
// grade with sharpening, multiply and add, every curve, master strength 0.9.
void turnOnEveryGradeStage(effect::MainEffectValues& values);

// A face: skin-coloured oval with pores, blemishes, eyes, lips, a shiny patch and teeth, a neck
// below, on a background; with its face mask, regions, reference frame, skin tone and tone map.
struct FaceScene {
    effect::Texture picture;         // linear, premultiplied
    effect::MainEffectValues values; // face inputs set, every beauty control off
};
FaceScene faceScene(uint32_t width, uint32_t height);
// The motion field of a face grown by `zoom` about its centre since it was analysed: each cell's
// shift from where its point was analysed, and the zoom less one.
effect::Texture zoomMotion(float zoom);
// The face scene's face grown by `zoom` about its centre (its detail a smooth pattern of the face's
// own and its edges softened, both grown with it), drawn from the masks, reference frame and skin
// tone of the face as it was analysed before it grew (a square side x side frame), with the motion
// field that carries them to it; one tone over the whole frame. A zoom of 1 is the analysed face.
FaceScene zoomedFaceScene(uint32_t side, float zoom);
// The tone map the face worker spreads from the scene's face (its tone the scene's) and from a
// neighbour of another tone whose face is centred at `neighbour` (uv): each cell the two tones'
// mean weighed by the inverse fourth power of the distance in 1.2 face widths.
effect::Texture toneMapBesideANeighbour(const effect::MainEffectValues& values, effect::float2 neighbour,
                                        effect::float4 neighbourTone);
// The values' face mask and region map laid over the whole frame, side x side texels, as the face
// worker lays them (face_rect the whole frame, zero outside the face's former rectangle).
void maskOverWholeFrame(effect::MainEffectValues& values, uint32_t side);
// The same with the face's mask and region map laid over each of `rects` (uv: left, top, width,
// height), as the worker lays several faces.
void masksOverWholeFrame(effect::MainEffectValues& values, uint32_t side, std::span<const effect::float4> rects);

} // namespace orvane::test
