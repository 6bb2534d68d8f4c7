// The process's notice service over HTTPS against a local TLS server: offering, snoozing and
// re-offering a newer release, the page's JSON without the address, certificate checks, and a
// stop (or a cancelled request) that ends a check the server never answers.
#include "gates/notice_service.h"

#include "temp_folder.h"
#include "tls_test_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

using namespace ov::account;
using namespace std::chrono_literals;
using orvane::test::TempFolder;
using orvane::test::TlsTestServer;

// Starts the process-wide notice service against local servers and follows it from start to stop.
// The fixture publishes a release on a TLS server, starts the service with that server's authority
// file, and runs checks by waiting for the status revision to move. Because the service is global
// to the process, each test has to leave it stopped: the fixture does so in its destructor, and
// the stop test does so in its body. The last two tests use a listener that accepts and stays
// mute, so only a stop or a cancel flag can end the request promptly.
constexpr const char* kNoticeId = "0123abcd-4567-89ef-0123-456789abcdef";

// A TCP listener on 127.0.0.1 that takes connections and never says a word.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The port is left at 0, so bind picks a free one, and getsockname then writes the chosen
        // port back into the address.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("listener");
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() {
        if (client_ >= 0)
            ::close(client_);
        ::close(fd_);
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // Waits for the client's connection; false when none came.
    bool accepted() {
        // Waiting at most 60 seconds here keeps accept4 from blocking forever when the client
        // never connects.
        pollfd wait{fd_, POLLIN, 0};
        if (::poll(&wait, 1, 60000) != 1)
            return false;
        // The connection is kept open until the destructor; closing it here would end the client's
        // request by itself.
        client_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return client_ >= 0;
    }

private:
    int fd_ = -1;
    int client_ = -1;
    int port_ = 0;
};

class NoticeService : public ::testing::Test {
protected:
    TempFolder folder{"orvane-notice-service"};
    TlsTestServer server{folder.path()};
    // Drops the 8 characters of the scheme and keeps host and port. It needs the server, so it
    // must stay declared after it.
    std::string host = server.url("").substr(std::string("https://").size());

    // A destructor body runs before the members are destroyed, so the service stops while the
    // server and its folder still exist.
    ~NoticeService() override { stopNoticeService(); }

    HttpsOptions trusting() const {
        HttpsOptions options;
        options.caFile = server.authorityFile().string();
        return options;
    }
    void publish(const std::string& version) const {
        const Json reply{{"product", "prismo"},
                         {"notice",
                          {{"id", kNoticeId},
                           {"product", "prismo"},
                           {"version", version},
                           {"notes", "修复\n\t稳定性"},
                           {"download_url", "https://" + host + "/releases/Orvane-" + version + ".exe"},
                           {"published_at", "2026-12-01T00:00:00Z"}}}};
        server.serve("/api/v1/update-notices/check", reply.dump());
    }
    static NoticeClient::Status checked(NoticeClient& client) {
        // Taken before the request, so a check that completes before the wait begins is not
        // missed.
        const uint64_t before = client.status().revision;
        EXPECT_TRUE(client.requestNoticeCheck());
        EXPECT_TRUE(client.waitForRevision(before + 1, 60s));
        return client.status();
    }
};

TEST_F(NoticeService, OffersANewerReleaseSnoozesItAndOffersItAgainAfterTheNextCheck) {
    publish("4.9.11");
    EXPECT_EQ(noticeService(), nullptr);
    startNoticeService({host, "prismo"}, trusting());
    const std::shared_ptr<NoticeClient> client = noticeService();
    ASSERT_NE(client, nullptr);

    const NoticeClient::Status offered = checked(*client);
    EXPECT_EQ(offered.state, "available");
    ASSERT_TRUE(offered.notice);
    EXPECT_EQ(offered.notice->version, "4.9.11");
    const std::string page = updateNoticeJSON(offered.notice, offered.state).dump();
    // Both words occur in the published download address, so finding neither shows that the
    // address did not reach the page.
    EXPECT_EQ(page.find("releases"), std::string::npos) << page;
    EXPECT_EQ(page.find("https"), std::string::npos) << page;
    // The recorded line ends in a tab with nothing after it, since this request carries no range.
    EXPECT_EQ(server.requests().at(0), "/api/v1/update-notices/check?product=prismo&version=4.9.10\t");

    EXPECT_TRUE(client->dismissNotice(kNoticeId));
    EXPECT_EQ(client->status().state, "snoozed");
    EXPECT_EQ(checked(*client).state, "available");

    // The release is withdrawn: the next check clears the notice.
    server.serve("/api/v1/update-notices/check", R"({"product":"prismo","notice":null})");
    EXPECT_FALSE(checked(*client).notice.has_value());

    stopNoticeService();
    EXPECT_EQ(noticeService(), nullptr);
    stopNoticeService(); // a second stop changes nothing
}

TEST_F(NoticeService, AServerOutsideTheTrustedAuthoritiesGivesNoNotice) {
    publish("4.9.11");
    startNoticeService({host, "prismo"}, HttpsOptions{}); // the system's authorities only
    // The temporary shared pointer lives until the end of the full expression, which keeps the
    // client alive for the whole check.
    const NoticeClient::Status status = checked(*noticeService());
    EXPECT_FALSE(status.notice.has_value());
    EXPECT_NE(status.state, "available");
    // The handshake fails before a request is sent, so the server has recorded nothing.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(NoticeService, StartingTwiceKeepsTheFirstService) {
    startNoticeService({host, "prismo"}, trusting());
    const std::shared_ptr<NoticeClient> first = noticeService();
    // The different host and options must have no effect while a service is running.
    startNoticeService({"elsewhere.invalid", "other"}, HttpsOptions{});
    EXPECT_EQ(noticeService(), first);
}

TEST(NoticeServiceStop, EndsACheckTheServerNeverAnswers) {
    SilentServer silent;
    HttpsOptions patient;
    patient.connectTimeout = 600s; // only the stop can end the check in time
    patient.totalTimeout = 600s;
    startNoticeService({silent.host(), "prismo"}, patient);
    ASSERT_TRUE(noticeService()->requestNoticeCheck());
    // Stopping only after the connection has arrived makes sure the check is under way, not merely
    // queued.
    ASSERT_TRUE(silent.accepted());
    stopNoticeService();
    EXPECT_EQ(noticeService(), nullptr);
}

TEST(HttpsGetCancel, ARequestWaitingOnASilentServerEndsAsCancelled) {
    SilentServer silent;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    HttpsOptions options;
    options.connectTimeout = 600s;
    options.totalTimeout = 600s;
    options.cancel = cancel;
    HttpsReply reply;
    std::thread request([&] { reply = httpsGet("https://" + silent.host() + "/x", options); });
    // Kept in a variable because an early return from a failed ASSERT would destroy a joinable
    // thread and terminate the process.
    const bool connected = silent.accepted();
    // Set even when no connection came, so that the join below does not have to wait for the 600
    // second timeouts.
    cancel->store(true);
    // The thread writes reply, so it may be read only after the join.
    request.join();
    EXPECT_TRUE(connected);
    EXPECT_EQ(reply.error, "cancelled");
    EXPECT_TRUE(reply.body.empty());
}

} // namespace
