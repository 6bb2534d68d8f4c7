// The parametric ReLU rewrite: small models written here (one PRelu with slopes below 1, above 1,
// on both sides, or computed by a node) give the same bits through ONNX Runtime before and after,
// bytes that are not a model come back untouched, and the real face mesh gives the same landmarks
// on a real face (skipped when the real models are absent).
#include "face/mesh_stage.h"
#include "face/ort/ort_handles.h"
#include "face/ort/ort_loader.h"
#include "face/ort/slope_rewrite.h"

#include "face_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace orvane {
namespace {

// --- a minimal protocol buffer writer for the test models ----------------------------------------
using Message = std::vector<std::uint8_t>;

void varint(Message& m, std::uint64_t v) {
    while (v >= 0x80u) {
        m.push_back(static_cast<std::uint8_t>(v | 0x80u));
        v >>= 7;
    }
    m.push_back(static_cast<std::uint8_t>(v));
}
void number(Message& m, std::uint32_t field, std::uint64_t v) {
    varint(m, static_cast<std::uint64_t>(field) << 3);
    varint(m, v);
}
void bytes(Message& m, std::uint32_t field, const void* data, std::size_t size) {
    varint(m, (static_cast<std::uint64_t>(field) << 3) | 2u);
    varint(m, size);
    const auto* p = static_cast<const std::uint8_t*>(data);
    m.insert(m.end(), p, p + size);
}
void text(Message& m, std::uint32_t field, const std::string& s) {
    bytes(m, field, s.data(), s.size());
}
void sub(Message& m, std::uint32_t field, const Message& inner) {
    bytes(m, field, inner.data(), inner.size());
}

// A float tensor value description of shape [1, channels, 2, 2].
Message valueInfo(const std::string& name, std::int64_t channels) {
    Message shape;
    for (const std::int64_t d : {std::int64_t{1}, channels, std::int64_t{2}, std::int64_t{2}}) {
        Message dim;
        number(dim, 1, static_cast<std::uint64_t>(d));
        sub(shape, 1, dim);
    }
    Message tensorType;
    number(tensorType, 1, 1); // float
    sub(tensorType, 2, shape);
    Message type;
    sub(type, 1, tensorType);
    Message info;
    text(info, 1, name);
    sub(info, 2, type);
    return info;
}

Message node(const std::string& op, std::vector<std::string> inputs, const std::string& output) {
    Message n;
    for (const std::string& i : inputs)
        text(n, 1, i);
    text(n, 2, output);
    text(n, 3, op + "_node");
    text(n, 4, op);
    return n;
}

// x [1, C, 2, 2] -> PRelu(x, slope [C, 1, 1]) -> y. With `computed` the slope is the output of an
// Identity node rather than an initializer.
std::vector<std::byte> preluModel(const std::vector<float>& slopes, bool computed = false) {
    const auto channels = static_cast<std::int64_t>(slopes.size());
    Message slope;
    for (const std::int64_t d : {channels, std::int64_t{1}, std::int64_t{1}})
        number(slope, 1, static_cast<std::uint64_t>(d));
    number(slope, 2, 1);
    text(slope, 8, computed ? "stored" : "slope");
    bytes(slope, 9, slopes.data(), slopes.size() * sizeof(float));
    Message graph;
    if (computed)
        sub(graph, 1, node("Identity", {"stored"}, "slope"));
    sub(graph, 1, node("PRelu", {"x", "slope"}, "y"));
    text(graph, 2, "prelu");
    sub(graph, 5, slope);
    sub(graph, 11, valueInfo("x", channels));
    sub(graph, 12, valueInfo("y", channels));
    Message opset;
    text(opset, 1, "");
    number(opset, 2, 17);
    Message model;
    number(model, 1, 8); // IR version
    sub(model, 7, graph);
    sub(model, 8, opset);
    std::vector<std::byte> out(model.size());
    std::memcpy(out.data(), model.data(), model.size());
    return out;
}

std::vector<float> run(std::span<const std::byte> model, std::vector<float> x) {
    loadOrtOnce(ORVANE_TEST_TINY_MODELS "/good", ORVANE_TEST_ORT_PATH);
    const ort::Env env = ort::makeEnv("slope test");
    const ort::Session session(env, model, ort::SessionOptions::make(1));
    const std::array<std::int64_t, 4> shape = {1, static_cast<std::int64_t>(x.size() / 4), 2, 2};
    const std::array<const char*, 1> outputs = {"y"};
    const std::vector<ort::Tensor> out = session.run(ort::cpuMemory(), "x", x, shape, outputs);
    const std::span<const float> values = out[0].floats();
    return {values.begin(), values.end()};
}

TEST(SlopeRewrite, GivesTheSameBitsForEverySlopeKind) {
    struct Case {
        const char* what;
        std::vector<float> slopes;
        bool computed;
        std::size_t replaced;
    };
    const std::vector<Case> cases = {
        {"at most one, negative too", {0.25f, -0.7f, 1.0f}, false, 1},
        {"at least one", {1.0f, 2.5f, 7.0f}, false, 1},
        {"both sides of one", {-0.3f, 1.7f, 0.5f}, false, 1},
        {"computed by a node", {0.25f, 0.5f, 0.75f}, true, 0},
    };
    // Positive, negative, zero, tiny and huge values in every channel.
    const std::vector<float> x = {3.5f,    -2.25f, 0.0f,  -0.0f, 1e-30f, -1e-30f, 6e37f, -6e37f,
                                  -1.125f, 0.375f, -7.0f, 9.0f};
    for (const Case& c : cases) {
        const std::vector<std::byte> original = preluModel(c.slopes, c.computed);
        const ort::RewrittenModel rewritten = ort::rewriteParametricRelu(original);
        EXPECT_EQ(rewritten.replaced, c.replaced) << c.what;
        const std::vector<float> before = run(original, x), after = run(rewritten.bytes, x);
        ASSERT_EQ(before.size(), after.size()) << c.what;
        for (std::size_t k = 0; k < before.size(); ++k)
            EXPECT_EQ(before[k], after[k]) << c.what << " at " << k;
    }
}

TEST(SlopeRewrite, LeavesWhatItDoesNotUnderstandUntouched) {
    const std::vector<std::byte> model = preluModel({0.5f, 0.25f});
    std::vector<std::vector<std::byte>> inputs = {{}, std::vector<std::byte>(64, std::byte{0xff})};
    // Every cut-off copy of the model (the opset comes last, so none is a whole model).
    for (std::size_t n = 1; n < model.size(); ++n)
        inputs.emplace_back(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(n));
    for (const std::vector<std::byte>& in : inputs) {
        const ort::RewrittenModel out = ort::rewriteParametricRelu(in);
        EXPECT_EQ(out.replaced, 0u) << in.size();
        EXPECT_EQ(out.bytes, in) << in.size();
    }
    EXPECT_EQ(ort::rewriteParametricRelu(model).replaced, 1u);
    EXPECT_THROW(ort::readRewrittenModel("/nonexistent/face_mesh.onnx"), std::runtime_error);
}

TEST(SlopeRewrite, RealFaceMeshGivesTheSameLandmarks) {
    const std::optional<std::filesystem::path> shared = test::sharedDir();
    if (!shared)
        GTEST_SKIP() << "real models and photos not present";
    const std::filesystem::path file = *shared / "models" / "face_mesh.onnx";
    loadOrtOnce(*shared / "models", ORVANE_TEST_ORT_PATH);
    const ort::RewrittenModel rewritten = ort::readRewrittenModel(file);
    EXPECT_GT(rewritten.replaced, 0u);
    const ort::Env env = ort::makeEnv("slope test");
    const ort::Session original(env, file, ort::SessionOptions::make(1));
    const ort::Session opened = ort::openWithVectorisedSlopes(env, file, ort::SessionOptions::make(1));

    // The face of the portrait, cropped as the mesh stage crops it (the face's box found by eye
    // once: centre and side in the 1280 x 720 letterbox).
    const FaceInput frame = test::letterbox(test::loadPhoto(*shared / "photos" / "woman_portrait.jpg"), 1280, 720);
    std::vector<float> crop(3u * face_detail::kMeshInputSide * face_detail::kMeshInputSide);
    face_detail::fillMeshInput(frame, face_detail::MeshCrop{640.0f, 300.0f, 420.0f, 1.0f, 0.0f}, crop);
    const std::array<std::int64_t, 4> shape = {1, 3, face_detail::kMeshInputSide, face_detail::kMeshInputSide};
    const std::array<const char*, 2> outputs = {"Identity", "Identity_1"};
    const ort::MemoryInfo memory = ort::cpuMemory();
    const std::vector<ort::Tensor> a = original.run(memory, "input_12", crop, shape, outputs);
    const std::vector<ort::Tensor> b = opened.run(memory, "input_12", crop, shape, outputs);
    EXPECT_GT(a[1].floats()[0], 0.0f) << "the crop holds a face";
    for (std::size_t t = 0; t < outputs.size(); ++t) {
        const std::span<const float> x = a[t].floats(), y = b[t].floats();
        ASSERT_EQ(x.size(), y.size());
        for (std::size_t k = 0; k < x.size(); ++k)
            EXPECT_EQ(x[k], y[k]) << outputs[t] << " " << k;
    }
}

} // namespace
} // namespace orvane
