/*
 * Builds the engines that run face detection and face meshes through ONNX Runtime. The factory
 * loads the runtime, opens both models in one Models object and returns an engine whose two
 * functions share ownership of it, so the sessions live as long as either function does. DirectML
 * is tried first when wanted, and a failure there moves both models to the CPU together. A
 * detection goes from frame to tensor, through the model, then through decoding and suppression,
 * with a second pass at half size when the first is not conclusive.
 */
#include "geometry/geometry_engine.h"

#include "face/detect_stage.h"
#include "face/face_runtime.h"
#include "face/face_runtime_impl.h"
#include "face/ort/ort_handles.h"
#include "face/ort/ort_loader.h"
#include "face/ort/slope_rewrite.h"
#include "platform/load_library.h"

#include <algorithm>
#include <stdexcept>

namespace orvane::geometry {
namespace {

constexpr std::uint32_t kDetectorLongSide = 1280;

// The first entry of the DirectML provider table.
struct DmlProviderTable {
    // The table arrives as an untyped pointer and is cast to this struct, so this entry must stay
    // first and keep its exact signature.
    OrtStatus*(ORT_API_CALL* SessionOptionsAppendExecutionProvider_DML)(OrtSessionOptions* options, int device);
};

// Members in release order reversed: the mesh session goes first, the environment last.
struct Models {
    ort::Env env;
    ort::Session detector;
    ort::Session mesh;
    ort::MemoryInfo memory;
    std::uint8_t providerMode = kCpuOnly;

    // Both sessions on DirectML; any failure leaves neither session open.
    bool tryDirectMl(const std::filesystem::path& modelDir) {
        // A missing library, a missing provider table and a session that cannot be opened all end
        // in the same catch, which turns them into false so that the caller can go on with the
        // CPU.
        try {
            platform_library::Library directMl =
                platform_library::Library::open(modelDir / face_detail::kDirectMlLibrary);
            if (!directMl.loaded())
                throw std::runtime_error("directml_missing"); // stays loaded when found
            const void* table = nullptr;
            OrtStatus* status = ort::api().GetExecutionProviderApi("DML", kOrtApiVersion, &table);
            // Released before the checks that may throw, or it would leak. Afterwards the pointer
            // is only tested for null, not read.
            if (status)
                ort::api().ReleaseStatus(status);
            const auto* dml = static_cast<const DmlProviderTable*>(table);
            if (status || !dml || !dml->SessionOptionsAppendExecutionProvider_DML)
                throw std::runtime_error("directml_api");
            ort::SessionOptions options = ort::SessionOptions::make(1);
            // The DirectML provider does not support memory patterns, so they must be off before
            // the sessions are created.
            options.disableMemPattern();
            ort::check(dml->SessionOptionsAppendExecutionProvider_DML(options.get(), 0));
            detector = ort::Session(env, modelDir / face_detail::kDetectorModel, options);
            mesh = ort::Session(env, modelDir / face_detail::kMeshModel, options);
            return true;
        } catch (const std::exception&) {
            // The detector may already be open when the mesh model fails, so both are closed.
            mesh.reset();
            detector.reset();
            return false;
        }
    }

    // The full pass and, when it saw no face for sure, the half-size pass: a close-up face too
    // large for the full pass is found whole there.
    std::vector<face_detail::Detection> detect(const FaceInput& input) const {
        std::vector<face_detail::Detection> found = pass(input, kDetectorLongSide);
        // The decision uses the longer side of the frame itself, not the analysed size. The second
        // pass runs at 640 and its faces are merged with those of the first.
        if (face_detail::halfPassWanted(found, std::max(input.width, input.height)))
            found = face_detail::mergePasses(std::move(found), pass(input, kDetectorLongSide / 2));
        return found;
    }

    std::vector<face_detail::Detection> pass(const FaceInput& input, std::uint32_t longSide) const {
        face_detail::DetectorTensor tensor;
        face_detail::fillDetectorInput(input, longSide, tensor);
        // One image, three colour channels, then height before width.
        const std::array<std::int64_t, 4> shape = {1, 3, tensor.tensorHeight, tensor.tensorWidth};
        const std::vector<ort::Tensor> outputs =
            detector.run(memory, "input", tensor.data, shape, face_detail::kDetectorOutputs);
        // The views refer to the output tensors, which therefore have to stay in scope until
        // decoding is done.
        std::vector<face_detail::OutputView> views;
        views.reserve(outputs.size());
        for (const ort::Tensor& t : outputs)
            views.push_back({t.shape(), t.floats()});
        return face_detail::detectorNms(face_detail::decodeDetections(views, tensor, input.width, input.height));
    }
};

} // namespace

EngineFactory modelEngines(std::filesystem::path modelDir, std::filesystem::path runtimePath) {
    return [modelDir = std::move(modelDir), runtimePath = std::move(runtimePath)](bool useGpu) {
        // Has to come first, since the environment, memory info and sessions below all need the
        // loaded runtime.
        loadOrtOnce(modelDir, runtimePath);
        // Shared, because both engine functions hold it and std::function needs captures that can
        // be copied.
        auto models = std::make_shared<Models>();
        models->env = ort::makeEnv("Norlite smooth face");
        models->memory = ort::cpuMemory();
        const bool attempt = useGpu && !faceGpuFailed();
        if (attempt && models->tryDirectMl(modelDir)) {
            models->providerMode = kDirectMl;
        } else {
            const ort::SessionOptions options = ort::SessionOptions::make(2);
            models->detector = ort::Session(models->env, modelDir / face_detail::kDetectorModel, options);
            models->mesh = ort::openWithVectorisedSlopes(models->env, modelDir / face_detail::kMeshModel, options);
            // A DirectML attempt that failed gives kCpuAfterDirectMl. If the GPU was not asked
            // for, or is already marked as failed for the process, the mode is kCpuOnly.
            models->providerMode = (!useGpu || faceGpuFailed()) ? kCpuOnly : kCpuAfterDirectMl;
        }
        auto engine = std::make_unique<Engine>();
        engine->providerMode = models->providerMode;
        engine->detect = [models](const FaceInput& input) { return models->detect(input); };
        engine->mesh = [models](const FaceInput& input, const RotatedRegion& region, Landmarks& out, double& score) {
            return face_detail::meshRegion(models->mesh, models->memory, input, region, out, score);
        };
        return engine;
    };
}

} // namespace orvane::geometry
