#pragma once
// The project's own thin owning wrapper over ONNX Runtime's C function table: one small
// move-only owner per handle kind, and every failed call turned into std::runtime_error carrying
// ONNX Runtime's own message. Needs loadOrtOnce to have succeeded.

#include <onnxruntime_c_api.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orvane::ort {

// The loaded function table; throws "face_runtime_missing" when the runtime is not loaded.
const OrtApi& api();

// Throws std::runtime_error with the status's message when `status` is a failure (and releases it).
void check(OrtStatus* status);

// One owned ONNX Runtime object released through its table entry.
template <typename T, void (*Release)(T*)>
class Owned {
public:
    Owned() = default;
    explicit Owned(T* handle) noexcept : handle_(handle) {}
    Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { reset(); }

    T* get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    void reset(T* handle = nullptr) noexcept {
        if (handle_)
            Release(handle_);
        handle_ = handle;
    }

private:
    T* handle_ = nullptr;
};

void releaseEnv(OrtEnv* p);
void releaseSessionOptions(OrtSessionOptions* p);
void releaseSession(OrtSession* p);
void releaseValue(OrtValue* p);
void releaseMemoryInfo(OrtMemoryInfo* p);

using Env = Owned<OrtEnv, releaseEnv>;
using MemoryInfo = Owned<OrtMemoryInfo, releaseMemoryInfo>;

// Environment at log level error with the given log identifier, language projection set to the
// runtime's own C++ wrapper value, with the process's shared CPU arena registered.
Env makeEnv(const char* logId);

// CPU memory description: arena allocator, default memory.
MemoryInfo cpuMemory();

// Session options with the settings every face session shares: sequential execution, all graph
// optimisations (99), inter-op threads 1, no spinning intra-op threads and CPU memory from the
// environment's shared arena.
class SessionOptions : public Owned<OrtSessionOptions, releaseSessionOptions> {
public:
    static SessionOptions make(std::uint32_t intraThreads);
    void setIntraThreads(std::uint32_t threads);
    void disableMemPattern();
};

// A tensor value returned by a run: float data behind a checked shape.
class Tensor {
public:
    explicit Tensor(OrtValue* value) : value_(value) {}
    std::vector<std::int64_t> shape() const;
    std::size_t elementCount() const;
    // The float elements; empty when the tensor does not hold 32-bit floats (callers check sizes).
    std::span<const float> floats() const;

private:
    Owned<OrtValue, releaseValue> value_;
};

// An inference session over one model file.
class Session {
public:
    Session() = default;
    Session(const Env& env, const std::filesystem::path& model, const SessionOptions& options);
    // A session over model bytes held in memory (the bytes are not needed after construction).
    Session(const Env& env, std::span<const std::byte> model, const SessionOptions& options);
    explicit operator bool() const noexcept { return static_cast<bool>(session_); }
    void reset() noexcept { session_.reset(); }
    // The runtime's handle, for the queries this wrapper does not offer (input and output names).
    OrtSession* get() const noexcept { return session_.get(); }

    // Runs the model on one float input of the given shape (the data is not copied) and returns
    // the named outputs in the order asked for.
    std::vector<Tensor> run(const MemoryInfo& memory, const char* inputName, std::span<float> input,
                            std::span<const std::int64_t> shape, std::span<const char* const> outputNames) const;

private:
    Owned<OrtSession, releaseSession> session_;
};

} // namespace orvane::ort
