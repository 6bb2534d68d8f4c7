// The bounded HTTPS GET over libcurl and the notice transport built on it.
#include "gates/https_get.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace ov::account {
namespace {

// Fetches one address into memory within set limits and returns status, body and error text
// together; httpsNoticeFetch wraps that as a function for the notice client. httpsGet makes a
// fresh handle for each call, and configure points it at a BodySink that appends straight into the
// reply. While curl_easy_perform runs, libcurl calls appendBody and, if a cancel flag was given,
// progressStep. Either can end the transfer by its return value, and httpsGet then turns the
// outcome into one error text.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct BodySink {
    std::string* body;
    size_t limit;
    bool overflow = false;
};

// Returning anything but the full byte count makes libcurl end the transfer with a write error.
// The catch is needed because an exception must not unwind through the C library.
size_t appendBody(char* data, size_t size, size_t count, void* user) noexcept {
    auto* sink = static_cast<BodySink*>(user);
    const size_t bytes = size * count;
    // Subtracting avoids an overflowing sum, and it cannot wrap because the body never grows past
    // the limit. With a limit of 65536 and 65000 bytes held, a chunk of 536 still fits and one of
    // 537 is refused.
    if (bytes > sink->limit - sink->body->size()) {
        sink->overflow = true;
        return 0; // aborts the transfer
    }
    try {
        sink->body->append(data, bytes);
    } catch (...) {
        return 0;
    }
    return bytes;
}

// Stops the transfer once the owner asked for it (called while resolving, connecting and receiving).
int progressStep(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel->load() ? 1 : 0;
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Sets every option; false when libcurl refuses one.
bool configure(CURL* curl, const std::string& url, const HttpsOptions& options, BodySink& sink) {
    // The chain stops at the first refused option, and httpsGet then gives up before any transfer
    // starts. NOPROGRESS must be 0, or libcurl would not call progressStep.
    const auto ok = [](CURLcode code) { return code == CURLE_OK; };
    return ok(curl_easy_setopt(curl, CURLOPT_URL, url.c_str())) &&
           ok(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https")) &&
           ok(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https")) &&
           ok(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L)) &&
           ok(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L)) &&
           ok(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L)) &&
           ok(curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2)) &&
           (options.caFile.empty() || ok(curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str()))) &&
           (options.caFile.empty() || ok(curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr))) &&
           ok(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L)) &&
           ok(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()))) &&
           ok(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()))) &&
           ok(curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes))) &&
           ok(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody)) &&
           ok(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink)) &&
           (!options.cancel ||
            (ok(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L)) &&
             ok(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &progressStep)) &&
             ok(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(options.cancel.get())))));
}

} // namespace

HttpsReply httpsGet(const std::string& url, const HttpsOptions& options) noexcept {
    HttpsReply reply;
    try {
        initialiseCurlOnce();
        CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
        if (!curl) {
            reply.error = "transport unavailable";
            return reply;
        }
        BodySink sink{&reply.body, options.maxBodyBytes};
        char detail[CURL_ERROR_SIZE] = {};
        if (curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, detail) != CURLE_OK ||
            !configure(curl.get(), url, options, sink)) {
            reply.error = "transport settings refused";
            return reply;
        }
        const CURLcode code = curl_easy_perform(curl.get());
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
        // An overflow arrives here as a plain write error, so the sink's flag is tested before the
        // general code. A redirect is not followed and ends as, for example, HTTP status 302.
        if (code == CURLE_ABORTED_BY_CALLBACK)
            reply.error = "cancelled";
        else if (sink.overflow || code == CURLE_FILESIZE_EXCEEDED)
            reply.error = "reply too large";
        else if (code != CURLE_OK)
            reply.error = detail[0] ? std::string(detail) : std::string(curl_easy_strerror(code));
        else if (reply.status != 200)
            reply.error = "HTTP status " + std::to_string(reply.status);
    } catch (...) {
        reply.error = "out of memory";
    }
    // A transfer that failed part-way may have left bytes in the body; dropping them keeps a
    // caller from taking a cut-off reply for a whole one.
    if (!reply.ok())
        reply.body.clear();
    return reply;
}

NoticeFetch httpsNoticeFetch(HttpsOptions options) {
    // The closure owns its options, so the shared cancel flag lives as long as the fetch function.
    return [options = std::move(options)](const std::string& url) -> std::optional<std::string> {
        HttpsReply reply = httpsGet(url, options);
        if (!reply.ok())
            return std::nullopt;
        return std::move(reply.body);
    };
}

} // namespace ov::account
