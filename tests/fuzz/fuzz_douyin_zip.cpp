// libFuzzer target: the zip entry reader and the DEFLATE decoder on any bytes. Both must either
// return or throw std::runtime_error, never read outside the input, and honour the output cap.
#include "douyin/inflater.h"
#include "douyin/zip_entry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

constexpr uint64_t kCap = 8u << 20; // the real cap's logic, at a size a fuzzer can reach quickly

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> archive(data, data + size);
    try {
        (void)ov::line_a::zip::readEntry(archive, "config.json", kCap);
    } catch (const std::runtime_error&) {
    }
    try {
        const std::string output = ov::line_a::zip::Inflater(data, size, kCap).run();
        if (output.size() > kCap)
            std::abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
