// libFuzzer target: a scheme file as the user picks it, read the way an import reads it: the
// protected container under a fixed test key, and the scheme text itself. Neither may crash or
// throw anything but its own refusal; what the container seals must open to the same text.
#include "studio/schemes/protected_scheme.h"
#include "studio/schemes/scheme.h"

#include "scheme_test_key.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

namespace {

void readScheme(std::string_view text) {
    try {
        (void)orvane::decode(text);
    } catch (const std::exception&) {
        // a refusal with its reason
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string opened;
    std::string error;
    if (orvane::openProtectedScheme(orvane::fuzz::schemeKey(), bytes, opened, error)) {
        if (opened.empty() || opened.size() > orvane::kProtectedPlainMax)
            std::abort();
        readScheme(opened);
    } else if (error.empty()) {
        std::abort(); // every refusal says why
    }
    readScheme(bytes);

    // Sealing the input as a scheme text and opening it again gives the same bytes.
    if (size > 0 && size <= 4096) {
        std::string sealed;
        if (!orvane::protectScheme(orvane::fuzz::schemeKey(), bytes, sealed, error) ||
            !orvane::isProtectedScheme(sealed))
            std::abort();
        std::string back;
        if (!orvane::openProtectedScheme(orvane::fuzz::schemeKey(), sealed, back, error) || back != bytes)
            std::abort();
    }
    return 0;
}
