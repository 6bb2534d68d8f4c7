// The HTTPS transport against a local TLS server whose authority the test makes: a checked fetch,
// the refusals that keep certificate checks meaningful, the body cap, and a full notice check.
#include "gates/https_get.h"

#include "temp_folder.h"
#include "tls_test_server.h"

#include <gtest/gtest.h>

namespace {

using namespace ov::account;
using namespace std::chrono_literals;
using orvane::test::TempFolder;
using orvane::test::TlsTestServer;

// Each test gets its own folder and TLS server. The folder is declared first because the server is
// constructed from its path, and members are destroyed in reverse order.
class HttpsGet : public ::testing::Test {
protected:
    TempFolder folder{"orvane-https"};
    TlsTestServer server{folder.path()};

    // Options under which a fetch from this server succeeds, since the authority file is the one
    // behind its certificate. The refusal cases start from these and change a single thing; the
    // timeouts keep a broken exchange from hanging the run.
    HttpsOptions trusting() const {
        HttpsOptions options;
        options.caFile = server.authorityFile().string();
        options.connectTimeout = 5s;
        options.totalTimeout = 20s;
        return options;
    }
};

TEST_F(HttpsGet, FetchesABodyFromAServerItsAuthorityVouchesFor) {
    server.serve("/hello.txt", "hello over TLS");
    const HttpsReply reply = httpsGet(server.url("/hello.txt"), trusting());
    EXPECT_TRUE(reply.ok()) << reply.error;
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "hello over TLS");
}

TEST_F(HttpsGet, RefusesWhatCertificateChecksOrTheReplyRuleOut) {
    server.serve("/hello.txt", "hello over TLS");
    server.serve("/big.bin", std::string(2000, 'x'));
    // A complete authority of its own that did not sign the server's certificate, so trusting it
    // must make the fetch fail.
    const auto other = orvane::test::makeTestAuthority(folder.path(), "someone-else");
    const std::string port = server.url("").substr(std::string("https://127.0.0.1").size());

    struct Case {
        const char* name;
        std::string url;
        HttpsOptions options;
    };
    HttpsOptions untrusted = trusting();
    untrusted.caFile = other.certificate.string();
    HttpsOptions small = trusting();
    // Half of the 2000 bytes that /big.bin serves.
    small.maxBodyBytes = 1000;
    const Case cases[] = {
        {"an authority the client does not trust", server.url("/hello.txt"), untrusted},
        {"a host name the certificate does not name", "https://localhost" + port + "/hello.txt", trusting()},
        {"the unencrypted scheme", "http://127.0.0.1" + port + "/hello.txt", trusting()},
        {"a missing file", server.url("/absent.txt"), trusting()},
        {"a body above the cap", server.url("/big.bin"), small},
    };
    for (const Case& c : cases) {
        const HttpsReply reply = httpsGet(c.url, c.options);
        EXPECT_FALSE(reply.ok()) << c.name;
        // A refused reply must not hand over a partial body or the text of an error page.
        EXPECT_TRUE(reply.body.empty()) << c.name;
    }
    EXPECT_EQ(httpsGet(server.url("/absent.txt"), trusting()).error, "HTTP status 404");
    EXPECT_EQ(httpsGet(server.url("/big.bin"), small).error, "reply too large");
}

TEST_F(HttpsGet, ANoticeCheckTravelsOverTheTransportAndOffersTheNewerRelease) {
    // Host and port without the scheme, which is the form the notice settings take.
    const std::string host = server.url("").substr(std::string("https://").size());
    const NoticeSettings settings{host, "prismo"};
    const Json reply{{"product", "prismo"},
                     {"notice",
                      {{"id", "0123abcd-4567-89ef-0123-456789abcdef"},
                       {"product", "prismo"},
                       {"version", "4.9.11"},
                       {"notes", "fixes"},
                       {"download_url", "https://" + host + "/releases/Orvane-4.9.11.exe"},
                       {"published_at", "2026-12-01T00:00:00Z"}}}};
    server.serve("/api/v1/update-notices/check", reply.dump());

    NoticeClient client(settings, "4.9.10", httpsNoticeFetch(trusting()));
    // The check is only requested here and its result arrives later, so the test waits for the
    // first revision before reading the status.
    ASSERT_TRUE(client.requestNoticeCheck());
    ASSERT_TRUE(client.waitForRevision(1, 30s));
    const NoticeClient::Status status = client.status();
    EXPECT_EQ(status.state, "available");
    ASSERT_TRUE(status.notice);
    EXPECT_EQ(status.notice->version, "4.9.11");
    // One request to one check, with the product and the running version in its query.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], "/api/v1/update-notices/check?product=prismo&version=4.9.10\t");
}

// Nothing is expected to listen on port 1. Whether the connection is refused or goes unanswered,
// the timeouts bound the call to a few seconds.
TEST(HttpsGetOffline, AClosedPortIsAFailureNotAHang) {
    HttpsOptions options;
    options.connectTimeout = 2s;
    options.totalTimeout = 5s;
    EXPECT_FALSE(httpsGet("https://127.0.0.1:1/x", options).ok());
}

} // namespace
