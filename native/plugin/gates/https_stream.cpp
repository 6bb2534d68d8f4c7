// The streaming GET over libcurl, with callback exceptions carried across the C library.
#include "gates/https_stream.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <mutex>

namespace ov::account {
namespace {

// Streams one HTTPS reply to two callbacks without holding the body in memory. httpsStream checks
// the address, sets up the handle and runs the transfer, while a Transfer on its stack carries
// state between the libcurl callbacks and the code after curl_easy_perform. onHeaderLine keeps the
// Content-Range value, and the first onBody call delivers status and range before passing on any
// data. Exceptions and stop requests are noted in the Transfer and acted on once libcurl has
// returned. An HTTP status such as 404 is no error here; onHeaders receives it and must judge it.
struct Transfer {
    CURL* curl = nullptr;
    const std::function<void(long, const std::string&)>* onHeaders = nullptr;
    const std::function<bool(const uint8_t*, size_t)>* onData = nullptr;
    std::string contentRange;
    bool headersDelivered = false;
    bool stoppedByCaller = false;
    std::exception_ptr failure;

    void deliverHeaders() {
        if (headersDelivered)
            return;
        // Set before the callback runs, so an onHeaders that throws is not called a second time.
        headersDelivered = true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        (*onHeaders)(status, contentRange);
    }
};

// Takes the text up to the line end, drops leading spaces and caps the result at 255 characters.
// The bytes " bytes 100-199/200" followed by CR LF become "bytes 100-199/200". Each byte from 128
// up turns into its own question mark, so a two-byte UTF-8 character gives two.
std::string asciiValue(const char* data, size_t size) {
    std::string value;
    for (size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (byte == '\r' || byte == '\n')
            break;
        value += byte >= 128 ? '?' : static_cast<char>(byte);
    }
    while (!value.empty() && value.front() == ' ')
        value.erase(0, 1);
    return value.size() > 255 ? value.substr(0, 255) : value;
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    try {
        static const std::string name = "content-range:";
        // The length test keeps the comparison inside the buffer, since libcurl does not end a
        // header line with a zero byte. Header names ignore case, hence the lowering; a later
        // matching line replaces an earlier value.
        if (bytes > name.size()) {
            bool matches = true;
            for (size_t i = 0; i < name.size() && matches; ++i)
                matches = static_cast<char>(std::tolower(static_cast<unsigned char>(data[i]))) == name[i];
            if (matches)
                transfer->contentRange = asciiValue(data + name.size(), bytes - name.size());
        }
    } catch (...) {
        transfer->failure = std::current_exception();
        return 0;
    }
    return bytes;
}

size_t onBody(char* data, size_t size, size_t count, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    try {
        transfer->deliverHeaders();
        if (!(*transfer->onData)(reinterpret_cast<const uint8_t*>(data), bytes)) {
            // Returning 0 looks like a write error to libcurl, so this flag is what later tells a
            // wanted stop from a real failure.
            transfer->stoppedByCaller = true;
            return 0;
        }
    } catch (...) {
        transfer->failure = std::current_exception();
        return 0;
    }
    return bytes;
}

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The address must be https on the expected port.
void checkAddress(const std::string& url, long expectedPort) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parts(curl_url(), &curl_url_cleanup);
    if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        throw HttpsStreamError(HttpsStreamError::BadAddress, "invalid address");
    char* scheme = nullptr;
    char* port = nullptr;
    const bool gotScheme = curl_url_get(parts.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
    const bool gotPort = curl_url_get(parts.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK;
    // The got flags come first in the chain, so neither string is read while its pointer is still
    // null. Both are freed before the throw below.
    const bool secure = gotScheme && std::string(scheme) == "https" && gotPort && std::stol(port) == expectedPort;
    curl_free(scheme);
    curl_free(port);
    if (!secure)
        throw HttpsStreamError(HttpsStreamError::NotSecure, "not https on the expected port");
}

} // namespace

void httpsStream(const std::string& url, const HttpsStreamOptions& options,
                 const std::function<void(long, const std::string&)>& onHeaders,
                 const std::function<bool(const uint8_t*, size_t)>& onData) {
    initialiseCurlOnce();
    checkAddress(url, options.port);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        throw HttpsStreamError(HttpsStreamError::Connect, "transport unavailable");
    Transfer transfer;
    transfer.curl = curl.get();
    transfer.onHeaders = &onHeaders;
    transfer.onData = &onData;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    const auto addHeader = [&](const std::string& line) {
        // Appending to a non-empty list returns the same head pointer. Ownership must therefore be
        // released before the reset, which would otherwise free the very list it is about to hold.
        // When the append fails, the old list is still owned and is freed as the exception leaves.
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (!next)
            throw HttpsStreamError(HttpsStreamError::Settings, "out of memory");
        (void)headers.release();
        headers.reset(next);
    };
    addHeader("Cache-Control: no-cache");
    // An offset of 1000 sends "Range: bytes=1000-"; zero or less asks for the whole file.
    if (options.start > 0)
        addHeader("Range: bytes=" + std::to_string(options.start) + "-");
    // Milliseconds for connecting, but whole seconds for the stall limit: 15000 becomes 15. A
    // value of 500 would divide to 0, which switches libcurl's stall check off, so it is raised to
    // 1.
    const long timeout = static_cast<long>(options.timeout.count());
    const auto ok = [](CURLcode code) { return code == CURLE_OK; };
    CURL* c = curl.get();
    const bool configured =
        ok(curl_easy_setopt(c, CURLOPT_URL, url.c_str())) && ok(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https")) &&
        ok(curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https")) &&
        ok(curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L)) && ok(curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L)) &&
        ok(curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L)) &&
        ok(curl_easy_setopt(c, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2)) &&
        (options.caFile.empty() || ok(curl_easy_setopt(c, CURLOPT_CAINFO, options.caFile.c_str()))) &&
        ok(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L)) && ok(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout)) &&
        // A stall longer than the time-out ends the transfer; a steady slow one may go on.
        ok(curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L)) &&
        ok(curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, timeout / 1000))) &&
        ok(curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get())) &&
        (options.userAgent.empty() || ok(curl_easy_setopt(c, CURLOPT_USERAGENT, options.userAgent.c_str()))) &&
        ok(curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeaderLine)) &&
        ok(curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer)) &&
        ok(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBody)) &&
        ok(curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer));
    if (!configured)
        throw HttpsStreamError(HttpsStreamError::Settings, "transport settings refused");

    const CURLcode code = curl_easy_perform(c);
    // The callbacks' own outcomes are looked at before the libcurl code, because a callback that
    // returned 0 also makes that code an error.
    if (transfer.failure)
        std::rethrow_exception(transfer.failure);
    if (transfer.stoppedByCaller)
        return;
    if (code == CURLE_OK) {
        transfer.deliverHeaders(); // a reply without a body
        return;
    }
    // A status of 0 means that no response arrived, reported as Send; with a status the reply had
    // begun, reported as Read.
    if (!transfer.headersDelivered) {
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        throw HttpsStreamError(status == 0 ? HttpsStreamError::Send : HttpsStreamError::Read, curl_easy_strerror(code));
    }
    // The caller already has the headers and perhaps part of the body by now.
    throw HttpsStreamError(HttpsStreamError::Read, curl_easy_strerror(code));
}

} // namespace ov::account
