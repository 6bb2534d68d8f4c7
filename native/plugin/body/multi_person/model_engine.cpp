// The multi-person engine: runtime loading with its own codes, model sources, the DirectML attempt
// and CPU fallback, the person-box model's input side and names, and the three model runs.

#include "body/multi_person/model_engine.h"

#include "body/multi_person/image_resample.h"
#include "body/multi_person/landmark_math.h"
#include "body/multi_person/multi_worker.h"
#include "face/face_runtime_impl.h"
#include "face/ort/ort_handles.h"
#include "face/ort/ort_loader.h"
#include "platform/load_library.h"

#include <onnxruntime_c_api.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

namespace body_multi::mr {
namespace ort = orvane::ort;
namespace {

using Clock = std::chrono::steady_clock;

// The table comes from the runtime through an untyped pointer and a cast, so this entry must stay
// first with this signature and calling convention. Entries that follow it in the runtime's own
// table are left undeclared because nothing here calls them.
struct DmlProviderTable {
    OrtStatus*(ORT_API_CALL* SessionOptionsAppendExecutionProvider_DML)(OrtSessionOptions* options, int device);
};

// Turns the loader's error text into this engine's codes: "face_runtime_version" becomes
// "multi_runtime_version", and any other runtime_error is reported as a missing runtime.
// Exceptions of other types pass through unchanged.
void loadRuntime(const std::filesystem::path& folder, const std::filesystem::path& runtimePath) {
    try {
        orvane::loadOrtOnce(folder, runtimePath);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string_view(e.what()) == "face_runtime_version" ? "multi_runtime_version"
                                                                                      : "multi_runtime_missing");
    }
}

std::string ioName(OrtSession* session, std::size_t index, bool input) {
    const OrtApi& api = ort::api();
    OrtAllocator* allocator = nullptr;
    ort::check(api.GetAllocatorWithDefaultOptions(&allocator));
    char* raw = nullptr;
    ort::check(input ? api.SessionGetInputName(session, index, allocator, &raw)
                     : api.SessionGetOutputName(session, index, allocator, &raw));
    // The name is copied before the runtime's buffer goes back to the allocator it came from, so
    // the returned string does not depend on that buffer.
    std::string name = raw ? raw : "";
    ort::check(api.AllocatorFree(allocator, raw));
    return name;
}

// Gives the dimensions of input 0, or an empty list when that input is not a tensor. The tensor
// info is a view into `info` and is not released itself; `info` is owned here and must be released
// on the throwing path as well as the normal one.
std::vector<std::int64_t> inputShape(OrtSession* session) {
    const OrtApi& api = ort::api();
    OrtTypeInfo* info = nullptr;
    ort::check(api.SessionGetInputTypeInfo(session, 0, &info));
    std::vector<std::int64_t> dims;
    try {
        const OrtTensorTypeAndShapeInfo* tensor = nullptr;
        ort::check(api.CastTypeInfoToTensorInfo(info, &tensor));
        std::size_t count = 0;
        if (tensor) {
            ort::check(api.GetDimensionsCount(tensor, &count));
            dims.resize(count);
            ort::check(api.GetDimensions(tensor, dims.data(), count));
        }
    } catch (...) {
        api.ReleaseTypeInfo(info);
        throw;
    }
    api.ReleaseTypeInfo(info);
    return dims;
}

double millisSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The floats of an output; "multi_model_shape" when there are fewer than `needed`.
std::span<const float> atLeast(const ort::Tensor& t, std::size_t needed) {
    const std::span<const float> values = t.floats();
    if (values.size() < needed)
        throw std::runtime_error("multi_model_shape");
    return values;
}

} // namespace

// Declaration order matters: members are destroyed in reverse, so the sessions go before the
// environment they were created in. The byte and float buffers are scratch space kept between runs
// to spare allocations, which is why two runs on one engine must not overlap.
struct Engine::Impl {
    std::filesystem::path folder;
    EngineOptions options;
    bool gpu = false;
    ModelCounters counters;
    ort::Env env;
    ort::MemoryInfo memory;
    ort::Session detector;
    ort::Session landmarker;
    ort::Session boxes;
    // The person-box model's names are read from the model when it opens, whereas the other two
    // models are run with fixed names.
    std::string yoloxInput;
    std::string yoloxOutput;
    int yoloxSize = 640;
    std::vector<std::array<float, 3>> grid;
    std::vector<std::array<float, 2>> anchors;
    // Borrowed, not owned: the caller keeps the frame alive and unchanged for as long as models
    // may run on it.
    const Rgb* frame = nullptr;
    std::vector<std::uint8_t> masked;
    std::vector<std::uint8_t> crop;
    // Shared by detect() and yolox(). detCrop is separate because detect() reads the crop while it
    // fills this buffer.
    std::vector<std::uint8_t> resized;
    std::vector<std::uint8_t> detCrop;
    std::vector<float> detInput;
    std::vector<float> lmkInput;
    std::vector<float> yoloxIn;
    std::int32_t nextId = 0;

    // Embedded bytes win when a resource name is given and the callback returns some; an empty
    // span falls through to the file in the model folder. The person-box model passes no resource
    // name, so it is read from the folder.
    ort::Session openModel(const char* file, const char* resource, const ort::SessionOptions& o) const {
        if (resource && options.embeddedModel) {
            const std::span<const std::byte> bytes = options.embeddedModel(resource);
            if (!bytes.empty())
                return ort::Session(env, bytes, o);
        }
        const std::filesystem::path path = folder / file;
        // With the error_code overload, a path that cannot be examined counts as missing and gets
        // the same error instead of a filesystem exception.
        std::error_code error;
        if (!std::filesystem::exists(path, error))
            throw std::runtime_error(std::string("multi_model_missing:") + file);
        return ort::Session(env, path, o);
    }

    // May throw after one or two sessions are already open; whoever catches that and tries again
    // calls release() first.
    void open(const ort::SessionOptions& o) {
        detector = openModel(kDetectorFile, kDetectorResource, o);
        landmarker = openModel(kLandmarkFile, kLandmarkResource, o);
        boxes = openModel(kYoloxFile, nullptr, o);
        yoloxInput = ioName(boxes.get(), 0, true);
        yoloxOutput = ioName(boxes.get(), 0, false);
        const std::vector<std::int64_t> dims = inputShape(boxes.get());
        // The input must be four-dimensional with a fixed square side of at most 4096. For
        // example, 1 x 3 x 640 x 640 passes, while a dynamic side, which the runtime reports as
        // -1, is refused because the grid and input buffer need a real size.
        if (dims.size() != 4 || dims[2] <= 0 || dims[2] != dims[3] || dims[2] > 4096)
            throw std::runtime_error("multi_yolox_input");
        yoloxSize = static_cast<int>(dims[2]);
        grid = yoloxGrid(yoloxSize);
    }

    void release() {
        boxes.reset();
        landmarker.reset();
        detector.reset();
    }

    const Rgb& current() const {
        if (!frame)
            throw std::logic_error("multi_no_frame");
        return *frame;
    }

    // The current frame, or a copy with the masked pixels painted black.
    std::span<const std::uint8_t> source(const std::vector<std::uint8_t>* mask) {
        const Rgb& f = current();
        const std::size_t pixels = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
        // Without a mask this is a view straight onto the frame, with no copy. With one, the view
        // is onto `masked` and holds until the next masked call overwrites it.
        if (!mask)
            return {f.rgb.data(), pixels * 3};
        masked.assign(f.rgb.begin(), f.rgb.begin() + static_cast<std::ptrdiff_t>(pixels * 3));
        // A mask shorter than the frame leaves the remaining pixels as they are, and extra mask
        // bytes are ignored. Mask entry 5 blackens bytes 15 to 17.
        const std::size_t n = std::min(pixels, mask->size());
        for (std::size_t i = 0; i < n; ++i)
            if ((*mask)[i] != 0)
                std::fill_n(masked.begin() + static_cast<std::ptrdiff_t>(i * 3), 3, std::uint8_t{0});
        return masked;
    }
};

Engine::Engine(const std::filesystem::path& folder, bool useGpu, EngineOptions options)
    : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.folder = folder;
    m.options = std::move(options);
    m.anchors = makeAnchors();
    m.grid = yoloxGrid(m.yoloxSize);
    // Has to come before the first use of the runtime's API, which starts with the environment on
    // the next line.
    loadRuntime(folder, m.options.runtimePath);
    m.env = ort::makeEnv("Norlite body multi");
    m.memory = ort::cpuMemory();
    warmUpFloatWarp();
    // Any standard exception inside this block leads to the CPU attempt below, so the DirectML
    // codes thrown here do not reach the caller.
    if (useGpu && !gpuFailed()) {
        try {
            const platform_library::Library directMl = platform_library::Library::open(
                std::filesystem::absolute(folder / orvane::face_detail::kDirectMlLibrary));
            if (!directMl.loaded())
                throw std::runtime_error("directml_missing");
            const void* table = nullptr;
            OrtStatus* status = ort::api().GetExecutionProviderApi("DML", orvane::kOrtApiVersion, &table);
            // A failing call hands over a status object that must be freed. Afterwards the pointer
            // is only tested for null, not read through.
            if (status)
                ort::api().ReleaseStatus(status);
            const auto* dml = static_cast<const DmlProviderTable*>(table);
            if (status || !dml || !dml->SessionOptionsAppendExecutionProvider_DML)
                throw std::runtime_error("directml_api");
            ort::SessionOptions o = ort::SessionOptions::make(1);
            // The DirectML provider does not support the memory pattern optimisation, so it is
            // turned off before the provider is added.
            o.disableMemPattern();
            ort::check(dml->SessionOptionsAppendExecutionProvider_DML(o.get(), 0));
            m.open(o);
            // Set after all three models have opened, so onGpu() does not report a half-finished
            // attempt.
            m.gpu = true;
            return;
        } catch (const std::exception&) {
            // Closes whatever sessions the failed attempt had opened before the CPU attempt opens
            // its own.
            m.release();
        }
    }
    // Errors now reach the caller. A model file missing from the folder fails the DirectML attempt
    // first and is then reported from here.
    m.open(ort::SessionOptions::make(2));
}

Engine::~Engine() {
    impl_->release();
}

// Null unbinds the frame; model runs on it then throw "multi_no_frame" until another is set.
void Engine::setFrame(const Rgb* frame) {
    impl_->frame = frame;
}

bool Engine::onGpu() const {
    return impl_->gpu;
}

ModelCounters Engine::counters() const {
    return impl_->counters;
}

int Engine::yoloxSize() const {
    return impl_->yoloxSize;
}

std::size_t Engine::yoloxCells() const {
    return impl_->grid.size();
}

std::vector<std::uint8_t> Engine::fullMask(const PRes& result, int width, int height) const {
    return segFull(result, width, height);
}

std::vector<Det> Engine::detect(std::span<const std::uint8_t> rgb, int width, int height) {
    Impl& m = *impl_;
    const auto t0 = Clock::now();
    // The same fit places the image in the model input and maps the results back, so coordinates
    // come out in pixels of `rgb`. For detectCrop() that means crop pixels, not frame pixels.
    const DetectorFit fit = detectorFit(width, height);
    fillDetectorInput(rgb, width, height, fit, m.resized, m.detInput);
    const std::int64_t shape[] = {1, kDetectorSide, kDetectorSide, 3};
    const char* outputs[] = {"Identity", "Identity_1"};
    const auto result = m.detector.run(m.memory, "input_1", m.detInput, shape, outputs);
    // Output 0 must hold 12 values per anchor and output 1 one score per anchor; the order follows
    // the names requested above.
    const auto dets = decodeDetections(atLeast(result[0], kAnchors * 12), atLeast(result[1], kAnchors), m.anchors, fit);
    // A run that throws is not counted. The time covers preparing the input and decoding, but not
    // the warp detectCrop() does beforehand.
    m.counters.detectCalls += 1;
    m.counters.detectMs += millisSince(t0);
    return dets;
}

std::vector<Det> Engine::detectFull() {
    const Rgb& f = impl_->current();
    return detect(impl_->source(nullptr), f.width, f.height);
}

std::vector<Det> Engine::detectCrop(const double* m, int side, const std::vector<std::uint8_t>* mask) {
    Impl& e = *impl_;
    const Rgb& f = e.current();
    // Bounds the buffer below: at side 4096 it takes 4096 x 4096 x 3 = 50,331,648 bytes.
    if (side < 1 || side > 4096)
        throw std::invalid_argument("multi_bad_region");
    const std::span<const std::uint8_t> src = e.source(mask);
    e.detCrop.resize(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 3);
    warpRgb(src, f.width, f.height, m, true, side, side, e.detCrop);
    return detect(e.detCrop, side, side);
}

std::shared_ptr<PRes> Engine::landmarks(const Roi& roi, const std::vector<std::uint8_t>* mask) {
    Impl& m = *impl_;
    // A non-finite region is refused before it can reach the matrix and the warp.
    if (!std::isfinite(roi.cx) || !std::isfinite(roi.cy) || !std::isfinite(roi.size) || !std::isfinite(roi.angle))
        throw std::invalid_argument("multi_bad_region");
    const auto t0 = Clock::now();
    const Rgb& f = m.current();
    const std::span<const std::uint8_t> src = m.source(mask);
    auto result = std::make_shared<PResX>();
    result->id = m.nextId++;
    // One matrix serves both directions of the work: the warp uses it to find the frame point for
    // each crop pixel, and the decoder uses it to place the model's points in the frame.
    const std::array<double, 6> toFrame = cropToFrame(roi);
    m.crop.resize(static_cast<std::size_t>(kLandmarkSide * kLandmarkSide * 3));
    warpRgb(src, f.width, f.height, toFrame.data(), true, kLandmarkSide, kLandmarkSide, m.crop);
    m.lmkInput.resize(m.crop.size());
    // Bytes become 0 to 1, so 255 gives 1.0 and 51 gives 0.2.
    for (std::size_t i = 0; i < m.crop.size(); ++i)
        m.lmkInput[i] = static_cast<float>(m.crop[i]) / 255.0f;
    const std::int64_t shape[] = {1, kLandmarkSide, kLandmarkSide, 3};
    const char* outputs[] = {"Identity", "Identity_1", "Identity_2", "Identity_3"};
    const auto out = m.landmarker.run(m.memory, "input_1", m.lmkInput, shape, outputs);
    // The lengths are checked before decoding. These are views into `out`, which must stay alive
    // until decodeLandmarks() is done.
    const LandmarkOutputs raw{atLeast(out[0], kPointValues), atLeast(out[1], 1), atLeast(out[2], kSegmentValues),
                              atLeast(out[3], kHeatmapValues)};
    decodeLandmarks(raw, toFrame, f.width, f.height, *result);
    m.counters.landmarkCalls += 1;
    m.counters.landmarkMs += millisSince(t0);
    return result;
}

std::vector<YDet> Engine::yolox(const std::vector<std::uint8_t>* mask) {
    Impl& m = *impl_;
    const auto t0 = Clock::now();
    const Rgb& f = m.current();
    const std::span<const std::uint8_t> src = m.source(mask);
    const YoloxFit fit = yoloxFit(m.yoloxSize, f.width, f.height);
    fillYoloxInput(src, f.width, f.height, m.yoloxSize, fit, m.resized, m.yoloxIn);
    // Channels come first here, unlike the other two models, whose input ends with the channel
    // dimension.
    const std::int64_t shape[] = {1, 3, m.yoloxSize, m.yoloxSize};
    const char* outputs[] = {m.yoloxOutput.c_str()};
    const auto out = m.boxes.run(m.memory, m.yoloxInput.c_str(), m.yoloxIn, shape, outputs);
    // The actual shape goes to the decoder along with the floats, in place of the fixed minimum
    // lengths the other runs check.
    const std::vector<std::int64_t> outShape = out[0].shape();
    const auto boxes = decodeYolox(out[0].floats(), outShape, m.grid, fit.scale, f.width, f.height);
    m.counters.yoloxCalls += 1;
    m.counters.yoloxMs += millisSince(t0);
    return boxes;
}

double Engine::sharp(const std::vector<Pt>& pts) {
    const Rgb& f = impl_->current();
    // The qualification is needed: a plain `sharp` would find this member function instead of the
    // free one.
    return body_multi::sharp(f.rgb, f.width, f.height, pts);
}

} // namespace body_multi::mr
