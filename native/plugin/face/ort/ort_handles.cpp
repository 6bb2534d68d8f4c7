/*
 * Wraps ONNX Runtime's C table in C++ objects that own their handles, and turns failed calls into
 * exceptions. An environment is made first, then session options, then sessions, and a run hands
 * back tensors that own their values. Calls go through api(), and a failed status is thrown by
 * check(), except when the shared arena cannot be registered. Where a temporary C object is held,
 * its release comes before the throw. The environment carries one CPU arena, and options built by
 * make let sessions draw on it.
 */
#include "face/ort/ort_handles.h"

#include "face/ort/ort_loader.h"

#include <stdexcept>

namespace orvane::ort {

const OrtApi& api() {
    const OrtApi* table = ortApi();
    if (!table)
        throw std::runtime_error("face_runtime_missing");
    return *table;
}

void check(OrtStatus* status) {
    if (!status)
        return;
    const OrtApi& table = api();
    // The text belongs to the status, so it is copied into a string before the status is released.
    std::string message = table.GetErrorMessage(status);
    table.ReleaseStatus(status);
    throw std::runtime_error(message.empty() ? std::string("onnxruntime_error") : message);
}

// The release functions run inside Owned::reset, which is noexcept, so an exception from api()
// there would end the process. The loader never clears a table it has stored, so a handle obtained
// through the table still finds it here.
void releaseEnv(OrtEnv* p) {
    api().ReleaseEnv(p);
}
void releaseSessionOptions(OrtSessionOptions* p) {
    api().ReleaseSessionOptions(p);
}
void releaseSession(OrtSession* p) {
    api().ReleaseSession(p);
}
void releaseValue(OrtValue* p) {
    api().ReleaseValue(p);
}
void releaseMemoryInfo(OrtMemoryInfo* p) {
    api().ReleaseMemoryInfo(p);
}

namespace {

// Registers the process's shared CPU arena with the environment: every session of every worker
// takes its CPU memory from it (see SessionOptions::make), so the process holds the largest
// working set its sessions use at one time rather than one arena per session, each grown to its
// own largest run. The arena grows by what is asked for, not to the next power of two. ONNX
// Runtime keeps one environment per process: when another worker registered it already, the call
// fails and changes nothing.
void shareCpuArena(OrtEnv* env) {
    OrtArenaCfg* rawConfig = nullptr;
    // The keys and values are parallel arrays, and the 1 passed with them is their length; a
    // further setting needs an entry in both and a larger count.
    const char* keys[] = {"arena_extend_strategy"};
    const size_t values[] = {1}; // kSameAsRequested
    check(api().CreateArenaCfgV2(keys, values, 1, &rawConfig));
    const MemoryInfo memory = cpuMemory();
    OrtStatus* status = api().CreateAndRegisterAllocator(env, memory.get(), rawConfig);
    // The configuration is released whether or not the registration worked. The status is dropped
    // rather than given to check(), because an arena registered earlier must not stop this
    // environment from being made.
    api().ReleaseArenaCfg(rawConfig);
    if (status)
        api().ReleaseStatus(status);
}

} // namespace

Env makeEnv(const char* logId) {
    OrtEnv* raw = nullptr;
    check(api().CreateEnv(ORT_LOGGING_LEVEL_ERROR, logId, &raw));
    // The handle gets its owner before the next calls, so a throw from either of them releases the
    // environment.
    Env env(raw);
    check(api().SetLanguageProjection(env.get(), ORT_PROJECTION_CPLUSPLUS));
    shareCpuArena(env.get());
    return env;
}

MemoryInfo cpuMemory() {
    OrtMemoryInfo* raw = nullptr;
    check(api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &raw));
    return MemoryInfo(raw);
}

SessionOptions SessionOptions::make(std::uint32_t intraThreads) {
    OrtSessionOptions* raw = nullptr;
    check(api().CreateSessionOptions(&raw));
    SessionOptions options;
    options.reset(raw);
    options.setIntraThreads(intraThreads);
    // Nodes run one after another in sequential mode, so parallel work comes from the intra-op
    // threads inside a node.
    check(api().SetInterOpNumThreads(options.get(), 1));
    check(api().SetSessionExecutionMode(options.get(), ORT_SEQUENTIAL));
    check(api().SetSessionGraphOptimizationLevel(options.get(), ORT_ENABLE_ALL));
    check(api().AddSessionConfigEntry(options.get(), "session.intra_op.allow_spinning", "0"));
    // Without this entry a session creates its own arena and takes nothing from the one
    // shareCpuArena registered.
    check(api().AddSessionConfigEntry(options.get(), "session.use_env_allocators", "1"));
    options.disableMemPattern();
    return options;
}

void SessionOptions::setIntraThreads(std::uint32_t threads) {
    // Zero leaves the number of threads to ONNX Runtime.
    check(api().SetIntraOpNumThreads(get(), static_cast<int>(threads)));
}

void SessionOptions::disableMemPattern() {
    check(api().DisableMemPattern(get()));
}

std::vector<std::int64_t> Tensor::shape() const {
    OrtTensorTypeAndShapeInfo* info = nullptr;
    check(api().GetTensorTypeAndShape(value_.get(), &info));
    size_t count = 0;
    OrtStatus* status = api().GetDimensionsCount(info, &count);
    // A failure is carried in status past the release of info and thrown after it. A scalar has no
    // dimensions, so it gives an empty vector here while elementCount gives 1.
    std::vector<std::int64_t> dims(status ? 0 : count);
    if (!status && count)
        status = api().GetDimensions(info, dims.data(), count);
    api().ReleaseTensorTypeAndShapeInfo(info);
    check(status);
    return dims;
}

std::size_t Tensor::elementCount() const {
    OrtTensorTypeAndShapeInfo* info = nullptr;
    check(api().GetTensorTypeAndShape(value_.get(), &info));
    size_t count = 0;
    OrtStatus* status = api().GetTensorShapeElementCount(info, &count);
    api().ReleaseTensorTypeAndShapeInfo(info);
    check(status);
    return count;
}

std::span<const float> Tensor::floats() const {
    OrtTensorTypeAndShapeInfo* info = nullptr;
    check(api().GetTensorTypeAndShape(value_.get(), &info));
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    size_t count = 0;
    OrtStatus* status = api().GetTensorElementType(info, &type);
    if (!status)
        status = api().GetTensorShapeElementCount(info, &count);
    api().ReleaseTensorTypeAndShapeInfo(info);
    check(status);
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || count == 0)
        return {};
    // The runtime hands out an untyped pointer, so the cast below relies on the element type check
    // above. The span borrows the tensor's memory and must not outlive the value's owner.
    void* data = nullptr;
    check(api().GetTensorMutableData(value_.get(), &data));
    return {static_cast<const float*>(data), count};
}

Session::Session(const Env& env, const std::filesystem::path& model, const SessionOptions& options) {
    OrtSession* raw = nullptr;
    check(api().CreateSession(env.get(), model.c_str(), options.get(), &raw));
    session_.reset(raw);
}

Session::Session(const Env& env, std::span<const std::byte> model, const SessionOptions& options) {
    OrtSession* raw = nullptr;
    check(api().CreateSessionFromArray(env.get(), model.data(), model.size(), options.get(), &raw));
    session_.reset(raw);
}

std::vector<Tensor> Session::run(const MemoryInfo& memory, const char* inputName, std::span<float> input,
                                 std::span<const std::int64_t> shape, std::span<const char* const> outputNames) const {
    OrtValue* rawInput = nullptr;
    // The input tensor borrows the caller's buffer, which has to stay alive through Run and be
    // large enough for the shape: 1 x 3 x 256 x 256 needs 196608 floats, or 786432 bytes.
    check(api().CreateTensorWithDataAsOrtValue(memory.get(), input.data(), input.size_bytes(), shape.data(),
                                               shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &rawInput));
    Owned<OrtValue, releaseValue> inputValue(rawInput);
    // A null entry asks the runtime to allocate that output itself.
    std::vector<OrtValue*> outputs(outputNames.size(), nullptr);
    const OrtValue* inputs[] = {inputValue.get()};
    const char* inputNames[] = {inputName};
    OrtStatus* status = api().Run(session_.get(), nullptr, inputNames, inputs, 1, outputNames.data(),
                                  outputNames.size(), outputs.data());
    std::vector<Tensor> result;
    // Room is reserved first so that the loop does not reallocate while some of the raw values
    // still have no owner.
    result.reserve(outputs.size());
    for (OrtValue* value : outputs)
        result.emplace_back(value); // owns even on failure
    check(status);
    return result;
}

} // namespace orvane::ort
