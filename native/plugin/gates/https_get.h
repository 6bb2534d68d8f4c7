#pragma once
// One bounded HTTPS GET: certificate and host-name checks always on, https only, no redirects,
// time-outs and a cap on the body. The notice client's transport in the plug-in.

#include "gates/notice_client.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace ov::account {

struct HttpsOptions {
    // A PEM file of the only authorities to trust; empty trusts the system's authorities.
    std::string caFile;
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds totalTimeout{30000};
    size_t maxBodyBytes = 65536;
    // When set and true, a request in progress stops at its next progress step ("cancelled").
    std::shared_ptr<const std::atomic<bool>> cancel;
};

struct HttpsReply {
    long status = 0;   // the HTTP status, 0 when no response arrived
    std::string body;  // at most maxBodyBytes
    std::string error; // empty on a complete 200 reply
    bool ok() const { return error.empty(); }
};

// Never throws; every failure (transport, certificate, status other than 200, oversized body)
// is an error text and an empty body.
HttpsReply httpsGet(const std::string& url, const HttpsOptions& options) noexcept;

// The notice client's transport over httpsGet.
NoticeFetch httpsNoticeFetch(HttpsOptions options);

} // namespace ov::account
