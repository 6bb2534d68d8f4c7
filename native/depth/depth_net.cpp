// Loading the depth model and running it on one frame.

#include "depth/depth_net.h"

#include "depth/depth_output.h"
#include "depth/exit_codes.h"
#include "face/ort/ort_loader.h"
#include "platform/load_library.h"
#include "shared/depth_exchange/depth_preprocess.h"

#include <onnxruntime_c_api.h>

#include <exception>
#include <stdexcept>
#include <system_error>

namespace gauge {

namespace {

// Starts an ONNX Runtime session for the depth model and turns frames into depth maps, one at a
// time. start works in a fixed order (runtime, environment, model file, session), and each stage
// that fails throws its own Fail, so the steps cannot be swapped without changing the exit code. A
// missing accelerated session is no error: it leaves session_ empty, and the CPU session takes its
// place. run prepares the tensor and passes it to runOnce, and a failure there may swap session_
// through fallbackCpu for one repetition.
constexpr std::uint32_t kCpuIntraThreads = 2;
constexpr std::uint32_t kDirectMlIntraThreads = 1;

std::string nameAt(OrtSession* session, std::size_t index, bool input) {
    const OrtApi& api = orvane::ort::api();
    OrtAllocator* allocator = nullptr;
    orvane::ort::check(api.GetAllocatorWithDefaultOptions(&allocator));
    char* raw = nullptr;
    orvane::ort::check(input ? api.SessionGetInputName(session, index, allocator, &raw)
                             : api.SessionGetOutputName(session, index, allocator, &raw));
    // raw belongs to the allocator, so the name is copied before it is freed below.
    std::string name = raw != nullptr ? raw : "";
    orvane::ort::check(api.AllocatorFree(allocator, raw));
    return name;
}

} // namespace

Net::Net(std::filesystem::path folder) : folder_(std::move(folder)), modelPath_(folder_ / kDepthModelName) {}

std::unique_ptr<Net> Net::start(const std::filesystem::path& folder, const AcceleratedOpener& accelerated) {
    try {
        orvane::loadOrtOnce(folder, {});
    } catch (const std::exception&) {
        throw Fail{kExitRuntime};
    }
    std::unique_ptr<Net> net(new Net(folder));
    try {
        net->env_ = orvane::ort::makeEnv(kDepthLogId);
        net->memory_ = orvane::ort::cpuMemory();
    } catch (const std::exception&) {
        throw Fail{kExitStartup};
    }
    // The error_code overload does not throw, so a path that cannot be examined also ends as
    // kExitModelMissing.
    std::error_code error;
    if (!std::filesystem::exists(net->modelPath_, error) || error) {
        throw Fail{kExitModelMissing};
    }
    try {
        net->session_ = accelerated ? accelerated(net->env_, net->modelPath_)
                                    : openDirectMl(net->folder_, net->env_, net->modelPath_);
    } catch (const std::exception&) {
        // openDirectMl catches its own failures, so this mainly covers a supplied opener that
        // throws. The empty session makes gpu_ false and leads to openCpu.
        net->session_.reset();
    }
    net->gpu_ = static_cast<bool>(net->session_);
    try {
        if (!net->gpu_) {
            net->openCpu();
        }
        // Read once here and kept across fallbackCpu, which opens the same model file and so has
        // the same names.
        net->inputName_ = nameAt(net->session_.get(), 0, true);
        net->outputName_ = nameAt(net->session_.get(), 0, false);
    } catch (const std::exception&) {
        throw Fail{kExitStartup};
    }
    return net;
}

orvane::ort::Session openDirectMl(const std::filesystem::path& folder, const orvane::ort::Env& env,
                                  const std::filesystem::path& model) {
    try {
        const auto library = platform_library::Library::open(folder / kDirectMlLibraryName);
        if (!library.loaded()) {
            // The reasons thrown in this function are caught at its end and come out only as an
            // empty session.
            throw std::runtime_error("directml_missing");
        }
        const OrtApi& api = orvane::ort::api();
        const void* providerApi = nullptr;
        // A non-null status is an error the caller must release. Clearing providerApi then sends
        // this case through the same check as a missing table.
        OrtStatus* status = api.GetExecutionProviderApi("DML", orvane::kOrtApiVersion, &providerApi);
        if (status != nullptr) {
            api.ReleaseStatus(status);
            providerApi = nullptr;
        }
        using AppendDirectMl = OrtStatus*(ORT_API_CALL*)(OrtSessionOptions*, int);
        // Only the first table entry is used, as the function that appends DirectML to the session
        // options; the 0 passed to it below is the device index.
        const auto* table = static_cast<const AppendDirectMl*>(providerApi);
        if (table == nullptr || table[0] == nullptr) {
            throw std::runtime_error("directml_api");
        }
        auto options = orvane::ort::SessionOptions::make(kDirectMlIntraThreads);
        // DirectML does not support memory patterns, so they are turned off before the session is
        // created.
        options.disableMemPattern();
        orvane::ort::check(table[0](options.get(), 0));
        return orvane::ort::Session(env, model, options);
    } catch (const std::exception&) {
        return {};
    }
}

void Net::openCpu() {
    auto options = orvane::ort::SessionOptions::make(kCpuIntraThreads);
    options.disableMemPattern();
    // Built in a local first: if the constructor throws, session_ keeps what it held.
    orvane::ort::Session session(env_, modelPath_, options);
    session_ = std::move(session);
}

bool Net::fallbackCpu() {
    if (!gpu_) {
        return false;
    }
    // Cleared before the attempt, so a CPU session that fails to open is not tried again on the
    // next request.
    gpu_ = false;
    try {
        openCpu();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<DepthMap> Net::runOnce(std::span<float> tensor, int tensorHeight, int tensorWidth) const {
    try {
        // Batch of one, three channels, then height before width.
        const std::int64_t shape[] = {1, 3, tensorHeight, tensorWidth};
        const char* outputs[] = {outputName_.c_str()};
        const auto result = session_.run(memory_, inputName_.c_str(), tensor, shape, outputs);
        const auto dims = result.at(0).shape();
        const OutputCheck check = checkDepthOutput(dims, result.at(0).elementCount());
        if (!check.error.empty()) {
            return std::nullopt;
        }
        const auto values = result.at(0).floats();
        if (values.size() != static_cast<std::size_t>(check.rows) * static_cast<std::size_t>(check.columns)) {
            return std::nullopt;
        }
        return DepthMap{check.columns, check.rows, std::vector<float>(values.begin(), values.end())};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<DepthMap> Net::run(std::span<const std::uint8_t> frame, int width, int height) {
    try {
        std::vector<float> tensor;
        int tensorHeight = 0;
        int tensorWidth = 0;
        body_multi::depthproto::preprocess(frame, width, height, body_multi::depthproto::kTargetSide, tensor,
                                           tensorHeight, tensorWidth);
        auto map = runOnce(tensor, tensorHeight, tensorWidth);
        // A rejected output counts as a failure just like a run that threw, so it also causes the
        // switch. On the CPU fallbackCpu returns false and the request fails after one run. The
        // tensor is reused without preprocessing the frame again.
        if (!map && fallbackCpu()) {
            map = runOnce(tensor, tensorHeight, tensorWidth);
        }
        return map;
    } catch (...) {
        // No memory for the tensor or the map: the request fails, the protocol stays intact.
        return std::nullopt;
    }
}

} // namespace gauge
