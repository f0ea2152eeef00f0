/*
 * Drives the client side of the catalogue service against a local test server, from single
 * requests up to a full refresh. Scripted replies go through the real HTTP client, and the tests
 * look at the parsed value or error and at the requests the server recorded. Channel records,
 * account records and signed manifests are covered first, including the digest and size checks
 * made before a manifest is parsed. The refresh tests then use a small holder that keeps the
 * client, the cache store and the loaded list, and check which list survives a revoked token, a
 * dead server or a bad signature.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <openssl/sha.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "api/endpoints.h"
#include "catalogue/refresh.h"
#include "catalogue_test_support.h"
#include "studio/server.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

using studio::error_reply;
using studio::json_reply;
using testing::catalogue_of;
using testing::production_signer;
using testing::valid_game;

// Builds a client that talks to the test server's origin. Without a token it acts as a guest. A
// failed build is reported by the expectation, but the value is still read afterwards, so callers
// must pass an origin the client accepts.
ApiClient client_for(const std::string& origin, std::optional<std::string> token = std::nullopt) {
    auto client = make_api_client(Environment::production, std::move(token), origin, HttpLimits{});
    EXPECT_TRUE(client);
    return std::move(*client);
}

// Null when the failure was not an API error; callers assert on that before they read it.
const ApiError* api_error_of(const CoreError& error) { return error.find<ApiError>(); }

const char* const full_channel =
    R"({"channel": "release", "build": "1.0.3", "manifest": "https://dl.test/g/manifests/1.json",
  "manifestSha256": "ab", "totalBytes": 12, "notes": "New", "minLauncher": "1.1.0", "dlToken": "dl",
  "dlTokenExpires": 99})";

// Game and channel names are put into the path as single segments, so a slash, question mark or
// hash inside a name must not split the path or start a query. "a b/c" becomes a%20b%2Fc.
TEST(FetchChannel, EncodesEachPathSegment) {
    struct Case {
        const char* name;
        std::string game;
        std::string channel;
        std::string target;
    };
    const std::vector<Case> cases = {
        {"reserved characters", "a b/c", "beta/1?x#", "/v1/launcher/games/a%20b%2Fc/channels/beta%2F1%3Fx%23"},
        // Left as they are, the HTTP client would take these as steps up the path.
        {"parent segment", "g", "..", "/v1/launcher/games/g/channels/%2E%2E"},
        {"current segment", "g", ".", "/v1/launcher/games/g/channels/%2E"},
        {"dots inside a name", "g", "beta.1..", "/v1/launcher/games/g/channels/beta.1.."},
    };
    for (const auto& each : cases) {
        // A new server per case keeps the recorded requests apart, which is what lets the check
        // below demand exactly one.
        studio::StudioServer server;
        Game game = valid_game(each.game);
        server.serve_channel(each.game, each.channel, full_channel);
        auto channel = fetch_channel(client_for(server.origin(), "tok"), game, each.channel);
        ASSERT_TRUE(channel) << each.name << ": " << channel.error().display();
        EXPECT_EQ(channel->manifest, "https://dl.test/g/manifests/1.json");
        EXPECT_EQ(channel->notes, "New");
        EXPECT_EQ(channel->min_launcher, "1.1.0");
        EXPECT_EQ(channel->dl_token_expires, 99);
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u) << each.name;
        // The target is compared as the server received it, so a path rewritten by the HTTP client
        // on the way would be caught as well.
        EXPECT_EQ(requests[0].target, each.target) << each.name;
        EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok") << each.name;
    }
    // Letters, digits and "-._~" pass through. A percent sign is itself encoded, and é becomes two
    // escapes because its UTF-8 form has two bytes.
    EXPECT_EQ(encode_path_segment("AZaz09-._~%é"), "AZaz09-._~%25%C3%A9");
}

// The record may come as an object or as an array in field order. Notes and minLauncher may be
// missing or null, while sizes must be whole and not negative and the expiry must fit a signed
// 64-bit number. 9223372036854775808 is one more than that allows.
TEST(FetchChannel, RepliesReadByTheChannelRules) {
    struct Case {
        const char* name;
        studio::Reply reply;
        bool is_read;
        std::string network_prefix;  // for a record that does not read
        std::uint16_t status = 0;    // for a service error
    };
    // Lacks totalBytes and the closing brace, so each case can add its own size and optional
    // fields. The array cases do not use it.
    const std::string base = R"("channel": "c", "build": "b", "manifest": "m", "manifestSha256": "s", "dlToken": "t",
      "dlTokenExpires": 1)";
    const std::vector<Case> cases = {
        {"without notes and minLauncher", json_reply(200, "{" + base + R"(, "totalBytes": 5})"), true, ""},
        {"with both null", json_reply(200, "{" + base + R"(, "totalBytes": 5, "notes": null, "minLauncher": null})"),
         true, ""},
        {"as an array", json_reply(200, R"(["c", "b", "m", "s", 5, null, null, "t", 1])"), true, ""},
        {"fractional size", json_reply(200, "{" + base + R"(, "totalBytes": 1.5})"), false,
         "unexpected reply: invalid type: floating point `1.5`, expected u64"},
        {"negative size", json_reply(200, "{" + base + R"(, "totalBytes": -1})"), false,
         "unexpected reply: invalid value: integer `-1`, expected u64"},
        {"expiry beyond 64 bits", json_reply(200, R"(["c", "b", "m", "s", 5, null, null, "t", 9223372036854775808])"),
         false, "unexpected reply: invalid value"},
        {"no channel", error_reply(403, "no_channel", "Not for you."), false, "", 403},
    };
    studio::StudioServer server;
    for (const auto& each : cases) {
        // Scripted just before the fetch, so one server can give a different reply on the same
        // path in each round.
        server.script("/v1/launcher/games/g/channels/c", each.reply);
        auto channel = fetch_channel(client_for(server.origin()), valid_game("g"), "c");
        if (each.is_read) {
            ASSERT_TRUE(channel) << each.name << ": " << channel.error().display();
            // The readable replies all carry the size 5 and no text for the optional fields, so
            // one set of checks fits the three of them.
            EXPECT_EQ(channel->total_bytes, 5u) << each.name;
            EXPECT_EQ(channel->notes, std::nullopt) << each.name;
            EXPECT_EQ(channel->min_launcher, std::nullopt) << each.name;
            continue;
        }
        ASSERT_FALSE(channel) << each.name;
        const ApiError* error = api_error_of(channel.error());
        ASSERT_NE(error, nullptr) << each.name;
        // One cause text means that the API error stands alone, so what the user sees is its own
        // wording.
        EXPECT_TRUE(channel.error().cause_texts().size() == 1) << each.name << ": no context";
        // The default status 0 marks a record that could not be read, which is reported as a
        // Network error; any other value marks an error sent by the service itself.
        if (each.status != 0) {
            ASSERT_TRUE(std::holds_alternative<ApiError::Api>(error->value)) << each.name;
            EXPECT_EQ(std::get<ApiError::Api>(error->value).status, each.status) << each.name;
        } else {
            ASSERT_TRUE(std::holds_alternative<ApiError::Network>(error->value)) << each.name;
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix. The rest of the text may carry details that are not pinned here.
            EXPECT_EQ(std::get<ApiError::Network>(error->value).text.rfind(each.network_prefix, 0), 0u)
                << each.name << ": " << std::get<ApiError::Network>(error->value).text;
        }
    }
}

TEST(StatusAccount, ReadsByTheRecordRules) {
    // Dereferenced without a check because the literals passed in are well-formed JSON; a typing
    // mistake in one would be undefined behaviour, not a test failure.
    auto value = [](std::string_view text) { return *json::read_document<json::Value>(text); };
    auto without_name = read_status_account(value(R"({"id": "u1", "email": "a@b.test", "verified": true})"));
    ASSERT_TRUE(without_name);
    EXPECT_EQ(*without_name, (StatusAccount{"u1", "a@b.test", std::nullopt, true}));
    // The array order is id, email, display name, verified.
    auto as_array = read_status_account(value(R"(["u1", "a@b.test", "Ann", false])"));
    ASSERT_TRUE(as_array);
    EXPECT_EQ(as_array->display_name, "Ann");
    // Unlike the display name, verified has no default: a record without it is refused, and the
    // message names the field.
    auto without_verified = read_status_account(value(R"({"id": "u1", "email": "a@b.test"})"));
    ASSERT_FALSE(without_verified);
    EXPECT_EQ(without_verified.error().message, "missing field `verified`");
}

// Gives the digest as 64 lower-case hex digits, two for each of the 32 bytes, with the leading
// zero kept for bytes below 16.
std::string sha256_of(std::string_view text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    std::string hex;
    for (unsigned char byte : digest) hex += fmt::format("{:02x}", byte);
    return hex;
}

// One reply to the manifest download, the digest the caller expects, if any, and the full error
// text that should result.
struct ManifestCase {
    const char* name;
    studio::Reply reply;
    std::optional<std::string> digest;
    std::string error;  // empty: an envelope
};

// Only status 200 counts as success: 204 and 206 fail although they are in the 2xx range. A 403 is
// reported as an expired download token and not by its number. A digest is checked only when one
// is given, and it must match in letter case too.
TEST(DownloadManifest, StatusDigestAndEnvelopeRules) {
    auto envelope = studio::sign_envelope(production_signer(), "test-signed-manifest", "k", R"({"files":[]})");
    std::string body = write_envelope(envelope) + "\n";
    const std::string good_digest = sha256_of(body);
    std::string upper_digest = good_digest;
    // The cast to unsigned char comes first because toupper is undefined for negative values other
    // than EOF, and plain char may be signed.
    for (char& each : upper_digest) each = static_cast<char>(std::toupper(static_cast<unsigned char>(each)));
    studio::StudioServer server;
    const std::string url = server.origin() + "/storage/g/manifests/1.json";
    const std::vector<ManifestCase> cases = {
        {"with its digest", json_reply(200, body), good_digest, ""},
        {"without a digest", json_reply(200, body), std::nullopt, ""},
        {"digest in capitals", json_reply(200, body), upper_digest,
         "the build manifest did not match what the server announced"},
        {"other bytes", json_reply(200, body + " "), good_digest,
         "the build manifest did not match what the server announced"},
        {"no content", json_reply(204, ""), std::nullopt, "download " + url + " failed: HTTP 204 No Content"},
        {"partial content", json_reply(206, body), std::nullopt,
         "download " + url + " failed: HTTP 206 Partial Content"},
        {"not found", json_reply(404, ""), std::nullopt, "download " + url + " failed: HTTP 404 Not Found"},
        {"storage full", json_reply(507, ""), std::nullopt,
         "download " + url + " failed: HTTP 507 Insufficient Storage"},
        {"headers too large", json_reply(431, ""), std::nullopt,
         "download " + url + " failed: HTTP 431 Request Header Fields Too Large"},
        {"unknown status", json_reply(599, ""), std::nullopt,
         "download " + url + " failed: HTTP 599 <unknown status code>"},
        {"expired token", json_reply(403, ""), good_digest, "the download token expired"},
        {"trailing value", json_reply(200, body + "{}"), std::nullopt, "trailing characters at line 7 column 1"},
    };
    for (const auto& each : cases) {
        server.script("/storage/g/manifests/1.json", each.reply);
        // The client holds a sign-in token of its own on purpose: the check after the loop demands
        // that storage requests carry the download token instead.
        auto client = client_for(server.origin(), "sign-in-token");
        auto read = download_manifest_envelope(client, url, "dl-token", each.digest);
        if (each.error.empty()) {
            ASSERT_TRUE(read) << each.name << ": " << read.error().display();
            // Compared as a whole with what was signed, so writing and reading an envelope must
            // lose nothing.
            EXPECT_EQ(*read, envelope) << each.name;
        } else {
            ASSERT_FALSE(read) << each.name;
            EXPECT_EQ(read.error().display(), each.error) << each.name;
        }
    }
    // Runs over all recorded requests, so a sign-in token sent to storage in even one case fails
    // the test.
    for (const auto& request : server.requests()) EXPECT_EQ(request.header("Authorization"), "Bearer dl-token");
}

// The digest is taken over the text after replacement, not over the raw bytes. The body FF 7B 7D
// is therefore matched by the digest of EF BF BD 7B 7D.
TEST(DownloadManifest, InvalidUtf8IsReplacedBeforeTheDigest) {
    studio::StudioServer server;
    std::string body = std::string("\xff") + "{}";
    server.serve("/m.json", json_reply(200, body));
    auto read = download_manifest_envelope(client_for(server.origin()), server.origin() + "/m.json", "t",
                                           sha256_of("\xEF\xBF\xBD{}"));
    ASSERT_FALSE(read);
    // Past the digest check: the text then fails as JSON.
    EXPECT_NE(read.error().find<json::Error>(), nullptr) << read.error().display();
}

// Covers both ways a client learns the size: from an announced length, before any of the body, or
// by counting chunks as they come in.
TEST(DownloadManifest, BodyPastTheManifestLimitIsRefusedAsItArrives) {
    studio::StudioServer server;
    HttpLimits limits;
    // Small enough that both replies exceed it many times over; the error text repeats this
    // number.
    limits.manifest_body_limit = 100'000;
    auto client = make_api_client(Environment::production, std::nullopt, server.origin(), limits);
    ASSERT_TRUE(client);
    struct Case {
        const char* name;
        bool chunked;
    };
    for (const auto& each : {Case{"with its length announced", false}, Case{"sent in chunks", true}}) {
        // Far more than the limit: the refusal must not wait for the whole body.
        studio::Reply reply = json_reply(200, "");
        if (each.chunked) {
            // 8 MiB, over 80 times the limit, sent without a length up front. The client can
            // notice the excess only while reading.
            reply.body = std::string(8u << 20, ' ');
            reply.chunked = true;
        } else {
            // 1 GiB, produced by size instead of being held in a string.
            reply.generated_size = std::size_t{1} << 30;
        }
        server.script("/m.json", reply);
        auto start = std::chrono::steady_clock::now();
        auto read = download_manifest_envelope(*client, server.origin() + "/m.json", "t", std::nullopt);
        ASSERT_FALSE(read) << each.name;
        EXPECT_EQ(read.error().display(), "the reply is larger than 100000 bytes") << each.name;
        // A generous bound for slow machines. It catches a client that reads the whole reply
        // before refusing it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << each.name;
    }
}

// Failures below the level of a reply must surface as HttpError, so callers can tell them from a
// bad status or a bad digest. Two of the three addresses never reach the test server.
TEST(DownloadManifest, TransportFailuresAreHttpErrors) {
    studio::StudioServer server;
    // The body is 1000 bytes long, but the connection is dropped on the way, so a 200 status alone
    // must not count as success.
    studio::Reply dropped = json_reply(200, std::string(1000, ' '));
    dropped.drop = true;
    server.serve("/m.json", dropped);
    auto client = client_for(server.origin());
    std::vector<std::pair<const char*, std::string>> cases = {
        {"dropped mid body", server.origin() + "/m.json"},
        {"not an address", "manifests/1.json"},
        {"token over plain http elsewhere", "http://launcher-test.invalid/m.json"},
    };
    for (const auto& [name, url] : cases) {
        auto read = download_manifest_envelope(client, url, "t", std::nullopt);
        ASSERT_FALSE(read) << name;
        EXPECT_NE(read.error().find<HttpError>(), nullptr) << name << ": " << read.error().display();
    }
}

// The signature check is passed in as a function, which lets the test see exactly what it
// receives: the downloaded envelope, the game's format prefix and the game's release key. Whatever
// manifest it returns becomes the result.
TEST(DownloadManifest, HandsTheEnvelopeToTheCheckWithTheGamesValues) {
    studio::StudioServer server;
    auto envelope = studio::sign_envelope(production_signer(), "game-signed-manifest", "k", "{}");
    server.serve("/m.json", json_reply(200, write_envelope(envelope)));
    Game game = valid_game("g");
    game.contract.format_prefix = "game";
    // Counts how often the check runs. It is captured by reference, so both downloads below add to
    // the same number.
    int calls = 0;
    ManifestCheck check = [&](const Envelope& received, std::string_view prefix,
                              std::string_view key) -> Result<Manifest> {
        ++calls;
        EXPECT_EQ(received, envelope);
        EXPECT_EQ(prefix, "game");
        EXPECT_EQ(key, game.release_public_key);
        Manifest manifest;
        manifest.build = "7";
        return manifest;
    };
    auto client = client_for(server.origin());
    auto manifest = download_build_manifest(client, game, server.origin() + "/m.json", "t", std::nullopt, check);
    ASSERT_TRUE(manifest) << manifest.error().display();
    EXPECT_EQ(manifest->build, "7");
    // The server still sends the same good envelope, but it does not match the digest asked for.
    // The download fails before the check, so the count stays at 1.
    auto refused = download_build_manifest(client, game, server.origin() + "/m.json", "t", std::string(64, '0'), check);
    ASSERT_FALSE(refused);
    EXPECT_EQ(calls, 1) << "nothing is checked after a failed download";
}

// A core object stand-in: the client, the sign-in and the loaded catalogue.
class FakeHolder : public CatalogueHolder {
public:
    // Takes over the client and the store; the catalogue starts out absent, as on a first run.
    FakeHolder(ApiClient client, CatalogueStore store) : client_(std::move(client)), store_(std::move(store)) {}

    // Handed out by reference, so a caller that asks again after forget_token sees the client
    // without its token.
    const ApiClient& api_client() const override { return client_; }
    CatalogueStore catalogue_store() const override { return store_; }
    bool has_catalogue() const override { return catalogue.has_value(); }
    Result<void> forget_token() override {
        // Counted before the possible failure, so an attempt that fails is still seen. In that
        // case the token stays in the client, and the refresh has to leave it off the next request
        // by itself.
        ++forget_count;
        if (forget_fails) return std::unexpected(CoreError::message("the store is locked"));
        client_.bearer_token.reset();
        return {};
    }
    // Replaces the loaded list and counts the replacement. A take_count of 0 therefore proves that
    // a refresh never touched the list.
    void take_catalogue(Catalogue taken) override {
        catalogue = std::move(taken);
        ++take_count;
    }

    std::optional<Catalogue> catalogue;
    int forget_count = 0;
    int take_count = 0;
    bool forget_fails = false;

private:
    ApiClient client_;
    CatalogueStore store_;
};

// Refused with its token, the refresh tries to forget it and asks again without one. The second
// request must be a guest's even when forgetting fails, so a locked token store does not keep the
// user from getting a list.
TEST(RefreshCatalogue, RevokedTokenIsForgottenAndTheListFetchedAsAGuest) {
    for (bool forget_fails : {false, true}) {
        SCOPED_TRACE(forget_fails ? "forgetting fails" : "forgotten");
        studio::StudioServer server;
        testing::TempDir folder;
        server.revoke_token("old");
        server.serve_catalogue(studio::sign_catalogue(production_signer(), catalogue_of({valid_game("a")})));
        FakeHolder holder(client_for(server.origin(), "old"),
                          testing::test_store(Environment::production, folder / "catalogue-production.json"));
        holder.forget_fails = forget_fails;
        auto refreshed = refresh_catalogue(holder);
        ASSERT_TRUE(refreshed) << refreshed.error().display();
        // True says that a new list was taken. When a refresh fails but a list is already loaded,
        // the answer is false instead of an error.
        EXPECT_TRUE(*refreshed);
        EXPECT_EQ(holder.forget_count, 1);
        // The holder began without a list, so this one can only have come through take_catalogue.
        ASSERT_TRUE(holder.catalogue);
        EXPECT_EQ(holder.catalogue->games.at(0).id, "a");
        auto requests = server.requests();
        // Two requests and no more: the one with the old token and one retry.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].header("Authorization"), "Bearer old");
        EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
        // The list is also written to the cache file, ready for a later start without a network.
        EXPECT_TRUE(std::filesystem::exists(folder / "catalogue-production.json"));
    }
}

TEST(RefreshCatalogue, SecondUnauthorisedReplyIsAnOrdinaryFailure) {
    studio::StudioServer server;
    testing::TempDir folder;
    // Refuses guests as well, so the retry without a token gets the same 401.
    server.serve("/v1/launcher/catalogue", error_reply(401, "unauthorized", "Signed out."));
    FakeHolder holder(client_for(server.origin(), "t"),
                      testing::test_store(Environment::production, folder / "catalogue-production.json"));
    auto refreshed = refresh_catalogue(holder);
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(holder.forget_count, 1);
    // The second 401 ends the attempt. Retrying on every refusal would loop for as long as the
    // server kept refusing.
    EXPECT_EQ(server.requests().size(), 2u);
    // With any list loaded, even an empty one, the same refusal is no longer an error. The
    // fallback of true makes the comparison fail if an error comes back after all.
    holder.catalogue = catalogue_of({});
    EXPECT_EQ(refresh_catalogue(holder).value_or(true), false);
}

// Without a network the outcome depends on whether a list is loaded: with none the network error
// is returned, with a cached one the refresh answers false and the program can go on.
TEST(RefreshCatalogue, OfflineStartsWithAndWithoutACachedList) {
    testing::TempDir folder;
    auto store = testing::test_store(Environment::production, folder / "catalogue-production.json");
    std::string dead_origin;
    {
        // The server lives only in this block. Its address was real, but nothing listens there
        // once the block ends, so connections are refused without relying on an outside host.
        studio::StudioServer gone;
        dead_origin = gone.origin();
    }
    {
        FakeHolder holder(client_for(dead_origin), store);
        // No file has been saved yet, so nothing is loaded and the refresh has no list to fall
        // back on.
        holder.catalogue = load_cached_catalogue(store);
        auto refreshed = refresh_catalogue(holder);
        ASSERT_FALSE(refreshed);
        const ApiError* error = refreshed.error().find<ApiError>();
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(std::holds_alternative<ApiError::Network>(error->value));
    }
    // Saves a correctly signed list to the same store, so the second holder finds it when it loads
    // the cache.
    ASSERT_TRUE(accept_downloaded_catalogue(
        store, studio::sign_catalogue(production_signer(), catalogue_of({valid_game("cached")}))));
    FakeHolder holder(client_for(dead_origin), store);
    holder.catalogue = load_cached_catalogue(store);
    // Needed before the refresh: if the cache failed to load, the checks below would read an empty
    // optional.
    ASSERT_TRUE(holder.catalogue);
    auto refreshed = refresh_catalogue(holder);
    ASSERT_TRUE(refreshed) << refreshed.error().display();
    EXPECT_FALSE(*refreshed);
    EXPECT_EQ(holder.catalogue->games.at(0).id, "cached");
    EXPECT_EQ(holder.take_count, 0);
}

// A list that arrives but fails its signature is an error even though another list is loaded,
// unlike an unreachable server. Neither the list in memory nor the saved file may change.
TEST(RefreshCatalogue, BadlySignedListLeavesTheLoadedOneInPlace) {
    studio::StudioServer server;
    testing::TempDir folder;
    auto store = testing::test_store(Environment::production, folder / "catalogue-production.json");
    auto good = studio::sign_catalogue(production_signer(), catalogue_of({valid_game("kept")}));
    ASSERT_TRUE(accept_downloaded_catalogue(store, good));
    // The file's exact text is kept so that it can be compared at the end; rewriting it in any
    // different form would count as a change.
    std::string saved = testing::read_test_file(store.cache_file);

    // Properly signed, but with the staging key, while the store expects production. The envelope
    // is sound in form, so the signer is what makes it fail.
    auto forged = studio::sign_catalogue(testing::staging_signer(), catalogue_of({valid_game("forged")}, 5000));
    server.serve_catalogue(forged);
    FakeHolder holder(client_for(server.origin()), store);
    holder.catalogue = load_cached_catalogue(store);
    auto refreshed = refresh_catalogue(holder);
    ASSERT_FALSE(refreshed);
    // The message is fixed wording meant for the user and gives no detail about which check
    // failed.
    EXPECT_EQ(refreshed.error().display(), "the game list did not pass its security check");
    EXPECT_EQ(holder.catalogue->games.at(0).id, "kept");
    EXPECT_EQ(holder.take_count, 0);
    EXPECT_EQ(testing::read_test_file(store.cache_file), saved);
}

}  // namespace
}  // namespace mirelo
