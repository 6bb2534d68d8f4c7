// The notice client with a scripted transport: checks, dismissal, re-offer after a new check,
// and failures that leave no notice.
#include "gates/notice_client.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace ov::account;
using namespace std::chrono_literals;

// Runs the notice client against canned replies, so no network is touched. A test loads a body
// into the scripted service, drives one check to its end with checked(), and reads the outcome
// from the returned status. The body and the recorded addresses are shared between test and fetch
// function, so both sides take the service's mutex. The service is declared before the client and
// therefore outlives it.
const NoticeSettings settings{"rel.example.test", "prismo"};

std::string replyText(const std::string& version) {
    return Json{{"product", "prismo"},
                {"notice",
                 {{"id", "0123abcd-4567-89ef-0123-456789abcdef"},
                  {"product", "prismo"},
                  {"version", version},
                  {"notes", "notes"},
                  {"download_url", "https://rel.example.test/releases/Orvane-" + version + ".exe"},
                  {"published_at", "2026-12-01T00:00:00Z"}}}}
        .dump();
}

// A transport that answers every request with the body set last and records the addresses.
struct ScriptedService {
    std::mutex mutex;
    std::optional<std::string> body;
    std::vector<std::string> urls;

    // The returned function holds a pointer to this object, so the service must outlive a client
    // that was given it.
    NoticeFetch fetch() {
        return [this](const std::string& url) {
            std::lock_guard lock(mutex);
            urls.push_back(url);
            return body;
        };
    }
    void answer(std::optional<std::string> next) {
        std::lock_guard lock(mutex);
        body = std::move(next);
    }
};

NoticeClient::Status checked(NoticeClient& client) {
    // Read before the request, so that a check finishing at once still counts as a step past this
    // value.
    const uint64_t before = client.status().revision;
    EXPECT_TRUE(client.requestNoticeCheck());
    EXPECT_TRUE(client.waitForRevision(before + 1, 10s));
    return client.status();
}

TEST(NoticeClient, AsksWithProductAndVersionAndOffersANewerRelease) {
    ScriptedService service;
    service.answer(replyText("4.9.11"));
    NoticeClient client(settings, "4.9.10", service.fetch());
    const NoticeClient::Status status = checked(client);
    EXPECT_EQ(status.state, "available");
    ASSERT_TRUE(status.notice);
    EXPECT_EQ(status.notice->version, "4.9.11");
    std::lock_guard lock(service.mutex);
    EXPECT_EQ(service.urls.at(0), "https://rel.example.test/api/v1/update-notices/check?product=prismo&version=4.9.10");
}

TEST(NoticeClient, ADismissedNoticeIsSnoozedUntilTheNextCheck) {
    ScriptedService service;
    service.answer(replyText("4.9.11"));
    NoticeClient client(settings, "4.9.10", service.fetch());
    checked(client);
    // This id differs from the offered one only in its last digit, and the refusal must leave the
    // offer standing.
    EXPECT_FALSE(client.dismissNotice("0123abcd-4567-89ef-0123-456789abcdee"));
    EXPECT_EQ(client.status().state, "available");
    EXPECT_TRUE(client.dismissNotice("0123abcd-4567-89ef-0123-456789abcdef"));
    EXPECT_EQ(client.status().state, "snoozed");
    EXPECT_TRUE(client.status().notice.has_value());
    EXPECT_EQ(checked(client).state, "available");
}

TEST(NoticeClient, FailedOrEmptyRepliesLeaveNoNotice) {
    ScriptedService service;
    service.answer(replyText("4.9.11"));
    NoticeClient client(settings, "4.9.10", service.fetch());
    checked(client);
    // In order: a failed fetch, text that is not JSON, a repeated key, a version equal to the
    // client's own 4.9.10, and blanks one byte over the reply limit.
    const std::optional<std::string> bodies[] = {std::nullopt, "not json", R"({"a":1,"a":2})", replyText("4.9.10"),
                                                 std::string(NoticeClient::kMaxReplyBytes + 1, ' ')};
    for (const auto& body : bodies) {
        // Offering 4.9.11 again gives the bad body a notice to clear; without it, a notice lost in
        // the round before would let this round pass.
        service.answer(replyText("4.9.11"));
        checked(client);
        service.answer(body);
        const NoticeClient::Status status = checked(client);
        EXPECT_FALSE(status.notice.has_value()) << body.value_or("(failed)");
        EXPECT_NE(status.state, "available");
    }
    service.answer(R"({"product":"prismo","notice":null})");
    const NoticeClient::Status none = checked(client);
    EXPECT_FALSE(none.notice.has_value());
    // With the notice gone, even the id that was accepted while it was offered is refused.
    EXPECT_FALSE(client.dismissNotice("0123abcd-4567-89ef-0123-456789abcdef"));
}

} // namespace
