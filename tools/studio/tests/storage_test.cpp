/*
 * Serves a temporary folder through DownloadStorage on a running StudioServer and checks over HTTP
 * what a client gets back. Most tests go through StorageFixture, which fills the folder, attaches
 * the storage to the server and sends requests with a token and a time limit. Tokens, faults,
 * latency and counters live in the storage object, so a test changes them there and sees the
 * effect in its next replies. The last test builds its own server, publishes a build into the
 * served folder and fetches it back with the API client functions.
 */
#include "studio/storage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "api/client.h"
#include "api/endpoints.h"
#include "api/http.h"
#include "studio/publisher.h"
#include "studio/server.h"
#include "studio/testdata.h"
#include "temp_dir.h"

namespace mirelo::studio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_test_file;
using testing::TempDir;
using testing::write_test_file;

const std::string chunk_key = "chunks/ab/abcdef.zst";
const std::string chunk_bytes = xorshift_bytes(5, 300'000);

// Builds a new client on each call, so the parallel requests of the gauge test share no client and
// each request can have its own limit.
std::shared_ptr<HttpClient> http(std::chrono::milliseconds total = 30'000ms) {
    HttpLimits limits;
    limits.download_total = total;
    auto client = HttpClient::build("storage-test", limits);
    EXPECT_TRUE(client);
    return *client;
}

// `folder` has to stay above `storage`: members are initialised in declaration order, and the
// storage is built from `folder.path()`.
struct StorageFixture {
    TempDir folder;
    StudioServer server;
    DownloadStorage storage{folder.path(), "dl"};

    StorageFixture() {
        write_test_file(folder / chunk_key, chunk_bytes);
        write_test_file(folder / "patches/00/11.zst", "patch");
        write_test_file(folder / "manifests/b1.json", "{}");
        // This file does exist in the served root, so a 404 for it shows a refusal and not merely
        // a missing file.
        write_test_file(folder / "secret", "not served");
        storage.attach(server, "/storage/alpha/");
    }

    // Passing `std::nullopt` sends the request without a token, while leaving the argument out
    // sends the accepted one. `total` bounds both the client and the request, so a short limit is
    // not masked by a longer one. The body limit of 16,777,216 bytes is far above the 300,000 of
    // the chunk.
    std::expected<HttpReply, HttpError> get(const std::string& key, std::optional<std::string> token = "dl",
                                            std::chrono::milliseconds total = 30'000ms) const {
        HttpRequest request;
        request.url = storage.url(server) + "/" + key;
        request.bearer_token = std::move(token);
        request.total_timeout = total;
        request.body_limit = 1u << 24;
        return http(total)->send(request);
    }
};

TEST(DownloadStorage, ServesObjectsOnlyBehindAnAcceptedToken) {
    struct Case {
        const char* name;
        std::string key;
        std::optional<std::string> token;
        int status;
    };
    // Missing and unaccepted tokens give 403; with a good token, whatever may not be served gives
    // 404, the same as an absent object. The step-up paths would lead to the existing `secret`
    // file if they were resolved, and the doubled slash would open the real chunk on a POSIX file
    // system.
    const std::vector<Case> cases = {
        {"chunk", chunk_key, "dl", 200},
        {"patch", "patches/00/11.zst", "dl", 200},
        {"manifest", "manifests/b1.json", "dl", 200},
        {"no token", chunk_key, std::nullopt, 403},
        {"wrong token", chunk_key, "other", 403},
        {"missing object", "chunks/ab/none.zst", "dl", 404},
        {"a folder", "chunks/ab", "dl", 404},
        {"outside the three folders", "secret", "dl", 404},
        {"a step up", "chunks/../secret", "dl", 404},
        {"an encoded step up", "chunks/%2E%2E/secret", "dl", 404},
        {"an empty part", "chunks//ab/abcdef.zst", "dl", 404},
    };
    StorageFixture fixture;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto reply = fixture.get(each.key, each.token);
        // A 403 or 404 still counts as a reply here; only a request that got no answer ends the
        // test.
        ASSERT_TRUE(reply) << reply.error().text;
        EXPECT_EQ(reply->status, each.status);
        if (each.status == 200) {
            EXPECT_TRUE(reply->body == read_test_file(fixture.folder / each.key));
        }
    }

    // Replacing drops "dl" at once. Accepting adds a token beside the current one, so revoking
    // "renewed" leaves "second" working.
    fixture.storage.replace_token("renewed");
    EXPECT_EQ(fixture.get(chunk_key, "dl")->status, 403);
    EXPECT_EQ(fixture.get(chunk_key, "renewed")->status, 200);
    fixture.storage.accept_token("second");
    fixture.storage.revoke_token("renewed");
    EXPECT_EQ(fixture.get(chunk_key, "renewed")->status, 403);
    EXPECT_EQ(fixture.get(chunk_key, "second")->status, 200);
}

TEST(DownloadStorage, FaultsAreMetOnceEachInOrder) {
    StorageFixture fixture;
    // Queued first but met last: the six replies shaped by the chunk's own faults come before this
    // 502.
    fixture.storage.add_fault("", Fault::server_error(502));
    fixture.storage.add_fault(chunk_key, Fault::expired());
    fixture.storage.add_fault(chunk_key, Fault::server_error(503), 2);
    fixture.storage.add_fault(chunk_key, Fault::truncated_body());
    fixture.storage.add_fault(chunk_key, Fault::corrupted_body());
    fixture.storage.add_fault(chunk_key, Fault::dropped_connection());

    // The object's own faults come first, then the one for any object.
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i) statuses.push_back(fixture.get(chunk_key)->status);
    EXPECT_EQ(statuses, (std::vector<int>{403, 503, 503}));

    // A truncated body arrives as a complete reply of 150,000 bytes with no transport error, so
    // only a check of size or content can notice it.
    auto truncated = fixture.get(chunk_key);
    EXPECT_EQ(truncated->status, 200);
    EXPECT_FALSE(truncated->body_error);
    EXPECT_TRUE(truncated->body == chunk_bytes.substr(0, chunk_bytes.size() / 2));

    auto corrupted = fixture.get(chunk_key);
    EXPECT_EQ(corrupted->status, 200);
    ASSERT_EQ(corrupted->body.size(), chunk_bytes.size());
    std::size_t differing = 0;
    // Corruption keeps the length and alters exactly one byte, so a size check alone would pass.
    for (std::size_t i = 0; i < chunk_bytes.size(); ++i) differing += corrupted->body[i] != chunk_bytes[i] ? 1 : 0;
    EXPECT_EQ(differing, 1u);

    // The status arrives before the connection breaks, so the reply exists and the failure is
    // found in `body_error`.
    auto dropped = fixture.get(chunk_key);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->status, 200);
    EXPECT_TRUE(dropped->body_error);

    EXPECT_EQ(fixture.get(chunk_key)->status, 502);
    auto plain = fixture.get(chunk_key);
    EXPECT_EQ(plain->status, 200);
    EXPECT_TRUE(plain->body == chunk_bytes);

    // Three faults are pending and none has been met, so the 200 shows that clearing empties the
    // queue.
    fixture.storage.add_fault(chunk_key, Fault::server_error(500), 3);
    fixture.storage.clear_faults();
    EXPECT_EQ(fixture.get(chunk_key)->status, 200);
}

TEST(DownloadStorage, StallHoldsTheBodyBackPastAClientsLimit) {
    StorageFixture fixture;
    // The client gives up after 300 ms; finishing under 1500 ms proves it did not sit out the 2000
    // ms stall.
    fixture.storage.add_fault(chunk_key, Fault::stalled(2000ms));
    auto start = std::chrono::steady_clock::now();
    auto stalled = fixture.get(chunk_key, "dl", 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    // The limit may strike before there is a reply or while its body is being read, and either
    // counts as a timeout.
    bool timed_out = !stalled ? stalled.error().kind == HttpError::Kind::timeout
                              : stalled->body_error && stalled->body_error->kind == HttpError::Kind::timeout;
    EXPECT_TRUE(timed_out);

    fixture.storage.add_fault(chunk_key, Fault::stalled(200ms));
    auto slow = fixture.get(chunk_key);
    ASSERT_TRUE(slow);
    EXPECT_TRUE(slow->body == chunk_bytes);
}

TEST(DownloadStorage, CountsRequestsAndBytesPerObject) {
    StorageFixture fixture;
    ASSERT_TRUE(fixture.get(chunk_key));
    ASSERT_TRUE(fixture.get(chunk_key));
    ASSERT_TRUE(fixture.get("patches/00/11.zst"));
    ASSERT_TRUE(fixture.get("patches/00/11.zst", "wrong"));
    fixture.storage.add_fault(chunk_key, Fault::dropped_connection());
    ASSERT_TRUE(fixture.get(chunk_key));

    // Two full transfers and one dropped halfway make 3 requests and 750,000 bytes. For the patch,
    // the refused request is counted but adds no bytes: 2 requests, 5 bytes.
    EXPECT_EQ(fixture.storage.count(chunk_key), (TransferCount{3, 2 * chunk_bytes.size() + chunk_bytes.size() / 2}));
    EXPECT_EQ(fixture.storage.count("patches/00/11.zst"), (TransferCount{2, 5}));
    EXPECT_EQ(fixture.storage.count("manifests/b1.json"), TransferCount{});
    EXPECT_EQ(fixture.storage.total().requests, 5u);
    fixture.storage.reset_counts();
    EXPECT_EQ(fixture.storage.total(), TransferCount{});
}

TEST(DownloadStorage, GaugeCountsRequestsBeingAnswered) {
    StorageFixture fixture;
    fixture.storage.set_latency(300ms);
    {
        // The gauge is read at 150 ms, when all five requests should have arrived and none has
        // outlasted the 300 ms latency. Leaving the block joins the threads, so the gauge is back
        // at 0 while the peak keeps 5.
        std::vector<std::jthread> clients;
        for (int i = 0; i < 5; ++i) {
            clients.emplace_back([&] { EXPECT_EQ(fixture.get(chunk_key)->status, 200); });
        }
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(fixture.storage.in_flight(), 5);
    }
    EXPECT_EQ(fixture.storage.in_flight(), 0);
    EXPECT_EQ(fixture.storage.peak_in_flight(), 5);
    fixture.storage.reset_counts();
    EXPECT_EQ(fixture.storage.peak_in_flight(), 0);
}

TEST(DownloadStorage, ServesAPublishedBuildToTheLaunchersManifestDownload) {
    TempDir dir;
    StudioServer server;
    DownloadStorage storage(dir / "storage", "dl");
    storage.attach(server, "/storage/alpha/release");
    write_tree(dir / "b1", {{"game.bin", xorshift_bytes(3, 200'000)}, {"readme.txt", "hello"}});

    PublishRequest request;
    request.source = dir / "b1";
    // The same folder `storage` serves, so published objects can be fetched without a copying
    // step.
    request.storage = dir / "storage";
    request.storage_url = storage.url(server);
    request.format_prefix = "alpha";
    request.build = "b1";
    request.channel = "release";
    request.chunk_level = 1;
    const SigningKey key = SigningKey::from_seed(test_release_seed());
    auto published = publish_build(request, key);
    ASSERT_TRUE(published) << published.error().display();

    auto client = make_api_client(Environment::production, std::nullopt, server.origin(), HttpLimits{});
    ASSERT_TRUE(client);
    Game game = catalogue_game(Game{}, "alpha", key);
    const Channel& channel = published->channel;
    auto manifest = download_build_manifest(*client, game, channel.manifest, "dl", channel.manifest_sha256);
    ASSERT_TRUE(manifest) << manifest.error().display();
    EXPECT_EQ(*manifest, published->manifest);
    // Only the token differs from the download above, so the storage's refusal must surface as
    // this message.
    auto expired = download_build_manifest(*client, game, channel.manifest, "old", channel.manifest_sha256);
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error().display(), "the download token expired");

    for (const auto& file : manifest->files) {
        for (const auto& [chunk, size] : file.chunks) {
            std::string remote = chunk_remote_key(chunk);
            HttpRequest get;
            get.url = storage.url(server) + "/" + remote;
            get.bearer_token = "dl";
            auto reply = client->http->send(get);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, 200) << remote;
            // The count of 1 holds only while no chunk appears twice in the manifest and nothing
            // fetched chunks earlier through this storage.
            EXPECT_EQ(storage.count(remote).requests, 1u);
        }
    }
}

}  // namespace
}  // namespace mirelo::studio
