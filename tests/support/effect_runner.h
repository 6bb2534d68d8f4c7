#pragma once
// Draws a picture through an effect file with given parameter values on the real OBS renderer,
// into a float target, and reads the result back. For effect tests and benchmarks; the picture
// texture is bound as the effect's `image`, every other texture parameter left unset gets a
// 1 x 1 texture of zeros so the effect never samples an unbound texture. Textures travel as four
// floats a texel unless a parameter is told to travel in 8-bit texels, as the filter binds them.

#include <graphics/graphics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct gs_effect;
struct gs_effect_param;
struct gs_texture;
struct gs_texture_render;
struct gs_stage_surface;

namespace orvane::test {

// Four floats per texel, rows top to bottom (and with a depth above one, a 3-D texture's slices
// one after another).
struct FloatImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    std::vector<float> rgba;

    float* at(uint32_t x, uint32_t y) { return rgba.data() + (size_t(y) * width + x) * 4; }
    const float* at(uint32_t x, uint32_t y) const { return rgba.data() + (size_t(y) * width + x) * 4; }
    static FloatImage filled(uint32_t w, uint32_t h, std::array<float, 4> value);
};

// How a texture parameter's texels travel to the renderer. Float keeps the values exactly. Bytes
// rounds each value to 8-bit RGBA, read back as it is (the filter's face maps and makeup atlas).
// SrgbBytes stores linear colour sRGB-encoded in 8-bit RGBA (alpha as it is) and binds it decoded
// back to linear, as OBS hands a filter its input (one 8-bit step of the encoded colour away from
// the float picture). The software renderer decodes such texels one by one before it filters
// them, which costs it more than reading float texels: timings of the filter's frame need it.
enum class TexelForm { Float, Bytes, SrgbBytes };

using EffectValue = std::variant<float, std::array<float, 2>, std::array<float, 4>, FloatImage>;
using EffectValues = std::map<std::string, EffectValue>;

// A pre-pass the runner draws before each draw of a technique that reads it, as the filter does:
// technique into a float target of the size targetSize gives for the picture's (width, height),
// bound to param while one of readers draws.
struct PrepassRule {
    std::string technique;
    std::string param;
    std::function<std::array<uint32_t, 2>(uint32_t, uint32_t)> targetSize;
    std::vector<std::string> readers;
};

struct EffectParamInfo {
    std::string name;
    int type = 0; // enum gs_shader_param_type
};

class EffectRunner {
public:
    // Compiles the effect file; throws std::runtime_error with the renderer's error text.
    explicit EffectRunner(const std::string& effectPath);
    // Uses an effect owned by OBS (e.g. a base effect); it is not destroyed.
    explicit EffectRunner(gs_effect* borrowed);
    ~EffectRunner();
    EffectRunner(const EffectRunner&) = delete;
    EffectRunner& operator=(const EffectRunner&) = delete;

    // The parameters of the compiled effect, in declaration order.
    std::vector<EffectParamInfo> params() const;

    // Uploads the picture (linear, premultiplied) and the values; throws on an unknown name or a
    // value of the wrong kind.
    void prepare(const FloatImage& image, const EffectValues& values);
    // Draws the prepared picture at its own size and reads the target back; without readBack it
    // only waits until the renderer has finished the draw and returns an empty picture.
    FloatImage drawPrepared(const std::string& technique, bool readBack = true);
    // Draws the prepared picture with draw (given the effect and the picture texture, inside the
    // float target at the picture's size, blending and sRGB off) and reads the target back.
    FloatImage drawPreparedBy(const std::function<void(gs_effect*, gs_texture*)>& draw, bool readBack = true);
    // Draws the prepared picture with prepassTechnique into a float target of its size first, then
    // with technique, that target's texture bound to prepassParam (a pre-pass the technique reads).
    // An empty prepassTechnique draws technique alone.
    FloatImage drawPreparedAfter(const std::string& prepassTechnique, const std::string& prepassParam,
                                 const std::string& technique, bool readBack = true);
    // Draws the prepared picture with technique into a float target of its size and returns that
    // target's texture, kept until the next pre-pass.
    gs_texture* drawPrepass(const std::string& technique);
    // How a texture parameter ("image" included) travels from the next prepare on (Float until set).
    void setTexelForm(const std::string& param, TexelForm form) { forms_[param] = form; }
    // The pre-pass target's texel format (RGBA32F until set); takes effect before the first pre-pass.
    void setPrepassFormat(gs_color_format format) { prepassFormat_ = format; }
    // Draws rule's pre-pass before every later draw of one of its readers.
    void addPrepassRule(PrepassRule rule);
    // Sets every prepared value again (inside a draw, after a technique of the effect ended: the
    // renderer forgets its values then).
    void bindPreparedValues() { bindValues(); }

    FloatImage draw(const FloatImage& image, const EffectValues& values, const std::string& technique = "Draw") {
        prepare(image, values);
        return drawPrepared(technique);
    }

private:
    struct Binding {
        struct gs_effect_param* param = nullptr;
        std::variant<float, std::array<float, 2>, std::array<float, 4>, gs_texture*> value;
        bool srgb = false; // a texture bound decoded from sRGB to linear
    };

    struct RuledPrepass {
        PrepassRule rule;
        gs_effect_param* param = nullptr;
        gs_texture_render* target = nullptr;
    };

    TexelForm formOf(const std::string& param) const;
    // Draws the ruled pre-passes technique reads; returns their textures with their parameters.
    std::vector<std::pair<gs_effect_param*, gs_texture*>> drawRuledPrepasses(const std::string& technique);
    void releaseTextures();
    void bindValues();
    void waitForTarget();
    // Draws into target (made on first use: RGBA32F at the picture's size) with every value bound,
    // blending and sRGB off.
    void drawInto(gs_texture_render*& target, const std::function<void(gs_effect*, gs_texture*)>& draw);
    void drawInto(gs_texture_render*& target, uint32_t width, uint32_t height,
                  const std::function<void(gs_effect*, gs_texture*)>& draw);

    gs_effect* effect_ = nullptr;
    bool owned_ = false;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    gs_texture* image_ = nullptr;
    std::vector<gs_texture*> textures_;
    std::vector<Binding> bindings_; // every parameter's value, set again before each draw
    std::map<std::string, TexelForm> forms_;
    gs_texture_render* target_ = nullptr;
    gs_texture_render* prepass_ = nullptr;
    gs_color_format prepassFormat_ = GS_RGBA32F;
    std::vector<RuledPrepass> ruled_;
    gs_texture* corner_ = nullptr;
    gs_stage_surface* cornerStage_ = nullptr;
};

} // namespace orvane::test
