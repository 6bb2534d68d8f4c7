#pragma once
// A streaming HTTPS GET for downloads: an optional resume offset, the reply's status and
// Content-Range handed over before the body, and the body in chunks to a callback that may stop
// it. The same transport rules as httpsGet: certificate checks on, https only, no redirects.

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace ov::account {

struct HttpsStreamOptions {
    std::string caFile;                       // empty: the system's authorities
    std::chrono::milliseconds timeout{15000}; // connect, and the longest stall while receiving
    int64_t start = 0;                        // > 0 asks for the bytes from this offset on
    std::string userAgent;
    long port = 443; // the only port accepted in the address
};

// Where a stream failed; the caller words it for the user.
class HttpsStreamError : public std::runtime_error {
public:
    enum Kind { BadAddress, NotSecure, Connect, Settings, Send, Read };
    HttpsStreamError(Kind kind, const std::string& detail) : std::runtime_error(detail), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// onHeaders(status, contentRange) runs once before any data (contentRange empty when absent,
// bytes from 128 up as "?"); onData returns false to stop. Exceptions of the callbacks pass
// through unchanged; transport failures throw HttpsStreamError.
void httpsStream(const std::string& url, const HttpsStreamOptions& options,
                 const std::function<void(long status, const std::string& contentRange)>& onHeaders,
                 const std::function<bool(const uint8_t* bytes, size_t count)>& onData);

} // namespace ov::account
