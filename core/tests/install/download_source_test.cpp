/*
 * Drives a ChannelSource over real HTTP against a local server double, and checks what a fetch
 * returns and what it costs in requests, waits and token renewals. SourceFixture joins the parts:
 * one stored object, a channel record that hands out the token "fresh", and a source that starts
 * with the token "old". A test queues faults on the storage, fetches the object, then compares the
 * result with the recorded waits and requests. The fetch_into tests replace the returned string
 * with a RecordingSink, which shows where one attempt ends and the next begins.
 */
#include "install/source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "api/endpoints.h"
#include "base/api_error.h"
#include "studio/server.h"
#include "studio/storage.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

using namespace std::chrono_literals;
using studio::Fault;
using testing::TempDir;
using testing::write_test_file;

constexpr std::string_view key = "patches/aa/bb.zst";
// 40,003 bytes, so the limits of 1,000 bytes set in the tests below are passed by a whole and
// undamaged body.
const std::string object = std::string(40'000, 'p') + "end";

// Only the token varies. The manifest address names a host that doesn't exist, so a fetch that
// succeeds after a renewal shows that the source kept the storage address it was built with and
// took just the token from this record.
std::string channel_json(std::string_view token) {
    return R"({"channel": "release", "build": "9", "manifest": "http://elsewhere.test/manifests/9.json",)"
           R"( "manifestSha256": "00", "totalBytes": 1, "dlToken": ")" +
           std::string(token) + R"(", "dlTokenExpires": 1})";
}

// A storage double with one object, its channel record and a source over it
// that records its waits instead of sleeping.
struct SourceFixture {
    // Members are destroyed from the last to the first, so the source, whose wait callback writes
    // to waits under waits_mutex, is gone before either of them.
    TempDir folder;
    studio::StudioServer server;
    studio::DownloadStorage storage{folder.path(), "old"};
    std::mutex waits_mutex;
    std::vector<std::chrono::milliseconds> waits;
    std::shared_ptr<ChannelSource> source;

    explicit SourceFixture(HttpLimits limits = {}) {
        write_test_file(folder / std::string(key), object);
        storage.attach(server, "/storage/alpha");
        // Both tokens are good from here on, so a plain fetch passes with "old" and a renewed one
        // with "fresh". Only replace_token in a test makes "old" fail.
        storage.accept_token("fresh");
        server.serve_channel("alpha", "release", channel_json("fresh"));
        auto client = make_api_client(Environment::production, "sign-in", server.origin(), limits);
        // ASSERT_TRUE can't be used here: it returns from the function, which a constructor
        // doesn't allow.
        EXPECT_TRUE(client);
        source = std::make_shared<ChannelSource>(std::move(*client), "alpha", "release", storage.url(server), "old",
                                                 [this](std::chrono::milliseconds time) {
                                                     // The concurrent test calls this from eight threads
                                                     // through the one source, so the list needs the
                                                     // lock.
                                                     std::lock_guard lock(waits_mutex);
                                                     waits.push_back(time);
                                                 });
    }

    // The number of token renewals, since a renewal is what reads the channel record. Each one
    // found is also checked for the sign-in token, so a count of zero checks nothing more.
    std::size_t channel_requests() const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) {
            if (request.target == "/v1/launcher/games/alpha/channels/release") {
                EXPECT_EQ(request.header("Authorization"), "Bearer sign-in");
                ++count;
            }
        }
        return count;
    }
};

TEST(StorageBase, IsTheAddressBeforeTheFirstManifestsPart) {
    // The cut is at the first "/manifests/", so a later folder of the same name doesn't move it;
    // an address without that part comes back whole.
    EXPECT_EQ(storage_base_of("https://dl.test/builds/12/manifests/b42.json"), "https://dl.test/builds/12");
    EXPECT_EQ(storage_base_of("https://dl.test/a/manifests/b/manifests/c.json"), "https://dl.test/a");
    EXPECT_EQ(storage_base_of("https://dl.test/a/b42.json"), "https://dl.test/a/b42.json");
    auto client = make_api_client(Environment::production, std::nullopt, "http://127.0.0.1:1", HttpLimits{});
    ASSERT_TRUE(client);
    // channel_source takes the manifest's address, not the storage base, and must cut it by the
    // same rule as storage_base_of.
    auto source = channel_source(std::move(*client), "g", "c", "https://dl.test/x/manifests/1.json", "dl");
    EXPECT_EQ(source->storage_base(), "https://dl.test/x");
    EXPECT_EQ(source->download_token(), "dl");
}

// Each case queues its faults, one per request, and lets the storage answer normally after them. A
// fetch makes at most four attempts. A 403 leads to a renewal and an immediate new attempt, other
// failures to a wait that doubles from 500 ms, and a refused renewal ends the fetch.
TEST(ChannelSourceFetch, RetriesRenewsAndGivesUpAsTheRulesSay) {
    using Faults = std::vector<Fault>;
    const Fault expired = Fault::expired();
    const Fault server_error = Fault::server_error(500);
    struct Case {
        const char* name;
        Faults faults;
        bool token_replaced = false;  // the storage takes only the renewed token
        // The channel request itself is then refused, so no new token can be had.
        bool sign_in_revoked = false;
        std::string error;  // empty: the object comes back
        // The waits asked for, in order. The fixture only records them, so the cases run without
        // these pauses.
        std::vector<std::chrono::milliseconds> waits;
        // Expected channel requests, counting one that is refused.
        std::size_t renewals = 0;
        std::string token_after = "old";
    };
    // The braces stand for the storage address, which isn't known until a fixture's server runs;
    // the loop below fills them in.
    const std::string address_error = "download {}/" + std::string(key) + " failed: HTTP ";
    // A wait depends on the number of the attempt, not on how many waits came before. In "403 then
    // 5xx then 403", attempt 1 renews, attempt 2 fails with a 500 and waits 1,000 ms, attempt 3
    // renews again and attempt 4 succeeds: one wait, two renewals. In "403 every time" the fourth
    // 403 also renews, hence 4, although no attempt follows it.
    const std::vector<Case> cases = {
        {"plain", {}, false, false, "", {}, 0},
        {"token expired at the storage", {}, true, false, "", {}, 1, "fresh"},
        {"403 once", {expired}, false, false, "", {}, 1, "fresh"},
        {"5xx burst", {server_error, server_error, server_error}, false, false, "", {500ms, 1000ms, 2000ms}},
        {"5xx every time",
         Faults(4, server_error),
         false,
         false,
         address_error + "500 Internal Server Error",
         {500ms, 1000ms, 2000ms}},
        {"503 then 502", {Fault::server_error(503), Fault::server_error(502)}, false, false, "", {500ms, 1000ms}},
        {"206 is no success",
         Faults(4, Fault::server_error(206)),
         false,
         false,
         address_error + "206 Partial Content",
         {500ms, 1000ms, 2000ms}},
        {"404 is retried too",
         Faults(4, Fault::server_error(404)),
         false,
         false,
         address_error + "404 Not Found",
         {500ms, 1000ms, 2000ms}},
        {"403 every time", Faults(4, expired), false, false, "could not download " + std::string(key), {}, 4, "fresh"},
        {"403 then 5xx then 403", {expired, server_error, expired}, false, false, "", {1000ms}, 2, "fresh"},
        {"dropped mid-body", {Fault::dropped_connection()}, false, false, "", {500ms}},
        {"renewal refused", {expired}, false, true, "You've been signed out. Please sign in again.", {}, 1},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // A new fixture for each case, so that leftover faults, a renewed token or counted
        // requests can't reach the next one.
        SourceFixture fixture;
        for (const auto& fault : each.faults) fixture.storage.add_fault(std::string(key), fault);
        // Here the 403 comes from the storage's own token check instead of a queued fault, so the
        // fetch can pass only if it sends the new token.
        if (each.token_replaced) fixture.storage.replace_token("fresh");
        if (each.sign_in_revoked) fixture.server.revoke_token("sign-in");

        auto bytes = fixture.source->fetch(key);
        if (each.error.empty()) {
            ASSERT_TRUE(bytes) << bytes.error().display();
            // EXPECT_EQ would print both 40,003-byte strings on a mismatch.
            EXPECT_TRUE(*bytes == object);
        } else {
            ASSERT_FALSE(bytes);
            std::string expected = each.error;
            if (auto at = expected.find("{}"); at != std::string::npos) {
                expected.replace(at, 2, fixture.storage.url(fixture.server));
            }
            EXPECT_EQ(bytes.error().display(), expected);
            // The expiry is a matter between attempts. A caller must not get it as the reason,
            // even when all four attempts ended in a 403.
            EXPECT_EQ(bytes.error().find<DownloadExpired>(), nullptr);
        }
        if (each.sign_in_revoked) {
            ASSERT_FALSE(bytes);
            // The refused renewal keeps its type and status on the way up, so a caller can tell a
            // lost sign-in from a failed download without reading the text.
            const auto* api = bytes.error().find<ApiError>();
            ASSERT_NE(api, nullptr);
            ASSERT_TRUE(std::holds_alternative<ApiError::Api>(api->value));
            EXPECT_EQ(std::get<ApiError::Api>(api->value).status, 401);
        }
        EXPECT_EQ(fixture.waits, each.waits);
        EXPECT_EQ(fixture.channel_requests(), each.renewals);
        EXPECT_EQ(fixture.source->download_token(), each.token_after);
        // The sign-in token is for the channel requests alone; the storage must never be sent it.
        for (const auto& request : fixture.server.requests()) {
            if (request.target.starts_with("/storage/")) {
                EXPECT_NE(request.header("Authorization"), "Bearer sign-in");
            }
        }
    }
}

TEST(ChannelSourceFetch, StallPastTheTimeLimitIsOneFailedAttempt) {
    HttpLimits limits;
    // Far below the 3,000 ms stall, so the client and not the server ends the attempt.
    limits.download_total = 400ms;
    SourceFixture fixture(limits);
    fixture.storage.add_fault(std::string(key), Fault::stalled(3000ms));
    auto start = std::chrono::steady_clock::now();
    auto bytes = fixture.source->fetch(key);
    ASSERT_TRUE(bytes) << bytes.error().display();
    EXPECT_TRUE(*bytes == object);
    // One timeout of 400 ms and a wait that is only recorded. Sitting out the stall would take at
    // least 3,000 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    EXPECT_EQ(fixture.waits, std::vector<std::chrono::milliseconds>{500ms});
    EXPECT_EQ(fixture.storage.count(key).requests, 2u);

    // Four stalls use up all four attempts, and the error of the last one is what comes back.
    fixture.storage.add_fault(std::string(key), Fault::stalled(3000ms), 4);
    auto failed = fixture.source->fetch(key);
    ASSERT_FALSE(failed);
    const auto* http = failed.error().find<HttpError>();
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->kind, HttpError::Kind::timeout);
}

TEST(ChannelSourceFetch, CancelEndsTheFetchWhereverItWaitsAndStartsNoAttempt) {
    struct Case {
        const char* name;
        Fault fault;
    };
    const std::vector<Case> cases = {
        {"a transfer that stalls after part of the body", Fault::stalled(60s)},
        // The source's own waits of 500, 1,000 and 2,000 ms between attempts.
        {"a pause before the next attempt", Fault::server_error(503)},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        SourceFixture fixture;
        // Repeated 100 times so that no later attempt can succeed and end the fetch before the
        // cancel.
        fixture.storage.add_fault(std::string(key), each.fault, 100);
        auto client = make_api_client(Environment::production, "sign-in", fixture.server.origin(), HttpLimits{});
        ASSERT_TRUE(client);
        // Built without a wait callback, unlike the fixture's source, so that it really pauses
        // between attempts; a recorded wait would leave nothing to cancel.
        ChannelSource source(std::move(*client), "alpha", "release", fixture.storage.url(fixture.server), "old");
        InstallControl control;
        std::optional<Result<std::string>> fetched;
        // Declared after the source, the control and the result it uses, so that on leaving the
        // scope the thread is joined before they are destroyed. The result is read only after the
        // join below.
        std::jthread fetching(
            [&] { fetched.emplace(source.fetch(key, {.max_bytes = std::nullopt, .control = &control})); });
        // Long enough for the first request to arrive, and short of the first 500 ms pause: in the
        // 503 case the fetch is then between attempts one and two.
        std::this_thread::sleep_for(300ms);
        const auto requests = fixture.storage.count(key).requests;
        ASSERT_GE(requests, 1u);
        auto cancelled_at = std::chrono::steady_clock::now();
        control.cancel = true;
        fetching.join();
        // Generous for a loaded machine: uncancelled, either would take far longer.
        EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 5s);
        ASSERT_TRUE(fetched);
        ASSERT_FALSE(*fetched);
        EXPECT_TRUE(fetched->error().find<Cancelled>()) << fetched->error().display();
        EXPECT_EQ(fixture.storage.count(key).requests, requests) << "no attempt after the cancel";
    }
}

TEST(ChannelSourceFetch, BodyPastTheDeclaredSizeIsRefusedWhateverTheReplyLimit) {
    SourceFixture fixture;
    // One byte short of the object, which is enough for a refusal; the exact size, tried below,
    // passes.
    auto too_small = fixture.source->fetch(key, {.max_bytes = object.size() - 1});
    ASSERT_FALSE(too_small);
    EXPECT_EQ(too_small.error().display(), fmt::format("the reply is larger than {} bytes", object.size() - 1));
    HttpLimits limits;
    // With max_bytes given, this limit doesn't count: 40,003 bytes arrive although it allows
    // 1,000. Without it the limit holds, as the last test of these shows.
    limits.download_body_limit = 1000;
    SourceFixture limited(limits);
    auto exact = limited.source->fetch(key, {.max_bytes = object.size()});
    ASSERT_TRUE(exact) << exact.error().display();
    EXPECT_TRUE(*exact == object);
}

TEST(ChannelSourceFetch, ConcurrentFetchesAllGetThroughATokenChange) {
    SourceFixture fixture;
    // Done before any thread starts, so each thread's first fetch may set out with a token the
    // storage no longer takes.
    fixture.storage.replace_token("fresh");
    std::vector<std::string> failures;
    std::mutex failures_mutex;
    {
        // The inner scope joins all threads, so the checks after it read the failures without the
        // lock.
        std::vector<std::jthread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] {
                for (int round = 0; round < 3; ++round) {
                    auto bytes = fixture.source->fetch(key);
                    // Taken after the fetch, so that the fetches themselves can overlap.
                    std::lock_guard lock(failures_mutex);
                    if (!bytes)
                        failures.push_back(bytes.error().display());
                    else if (*bytes != object)
                        failures.push_back("wrong bytes");
                }
            });
        }
    }
    // The message is evaluated only when the check fails, so front() isn't called on an empty
    // list.
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(fixture.source->download_token(), "fresh");
    // Each fetch that met the old token renewed on its own, at most once.
    EXPECT_GE(fixture.channel_requests(), 1u);
    // There are 24 fetches but at most eight renewals: a thread's second and third round start
    // after its first has seen the new token in place.
    EXPECT_LE(fixture.channel_requests(), 8u);
    EXPECT_TRUE(fixture.waits.empty());
}

// Keeps what the current attempt gave, and can refuse a piece.
struct RecordingSink final : BodySink {
    // Only the bytes since the last restart.
    std::string body;
    int restarts = 0;
    // The default is the largest size_t, so nothing is refused unless a test sets it.
    std::size_t refuse_after = std::string::npos;  // bytes taken before it refuses

    // Called at the start of the first attempt too, so restarts equals the number of attempts.
    // Without the clear, the start of a dropped body would stay in front of the good one.
    void restart() override {
        body.clear();
        ++restarts;
    }
    Result<void> write(std::string_view piece) override {
        // The whole piece is refused before any of it is kept, so body never grows past
        // refuse_after.
        if (body.size() + piece.size() > refuse_after) return std::unexpected(CoreError(Corrupt{"a test piece"}));
        body.append(piece);
        return {};
    }
};

TEST(ChannelSourceFetchInto, SinkGetsOnlyTheLastAttemptsGoodBody) {
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        int attempts;
    };
    const std::vector<Case> cases = {
        {"first attempt", {}, 1},
        // Error pages and a cut-off body never reach the object's bytes.
        {"5xx bodies", {Fault::server_error(500), Fault::server_error(503)}, 3},
        {"403 body", {Fault::expired()}, 2},
        {"dropped mid-body", {Fault::dropped_connection()}, 2},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        SourceFixture fixture;
        for (const auto& fault : each.faults) fixture.storage.add_fault(std::string(key), fault);
        RecordingSink sink;
        auto fetched = fixture.source->fetch_into(key, sink);
        ASSERT_TRUE(fetched) << fetched.error().display();
        EXPECT_TRUE(sink.body == object);
        // Two error replies and then the object make three attempts and three restarts.
        EXPECT_EQ(sink.restarts, each.attempts);
        EXPECT_EQ(fixture.storage.count(key).requests, static_cast<std::size_t>(each.attempts));
    }
}

// A sink's refusal isn't a failed attempt: with 100 bytes allowed, the fetch stops after one
// request, with no wait and no retry, and hands on the sink's own error.
TEST(ChannelSourceFetchInto, RefusalEndsTheFetchAtOnceWithTheSinksError) {
    SourceFixture fixture;
    RecordingSink sink;
    sink.refuse_after = 100;
    auto fetched = fixture.source->fetch_into(key, sink);
    ASSERT_FALSE(fetched);
    const auto* corrupt = fetched.error().find<Corrupt>();
    ASSERT_NE(corrupt, nullptr);
    EXPECT_EQ(corrupt->what, "a test piece");
    EXPECT_EQ(fixture.storage.count(key).requests, 1u);
    EXPECT_TRUE(fixture.waits.empty());
}

TEST(ChannelSourceFetch, BodyPastTheLimitIsAFailedAttempt) {
    HttpLimits limits;
    limits.download_body_limit = 1000;
    SourceFixture fixture(limits);
    auto fetched = fixture.source->fetch(key);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().display(), "the reply is larger than 1000 bytes");
    // Too large a reply counts like any other failure, so all four attempts are used before the
    // error comes back.
    EXPECT_EQ(fixture.storage.count(key).requests, 4u);
}

}  // namespace
}  // namespace mirelo
