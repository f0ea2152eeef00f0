#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "api/client.h"
#include "api/endpoints.h"
#include "auth/pkce.h"
#include "base/base64.h"
#include "catalogue/signed_catalogue.h"
#include "crypto/manifest_check.h"
#include "crypto/sha256.h"
#include "install/source.h"
#include "json/record.h"
#include "platform/fs.h"
#include "product/product.h"
#include "studio/publisher.h"
#include "studio/server.h"
#include "studio/site.h"
#include "temp_dir.h"

namespace mirelo::studio {
namespace {

constexpr std::string_view verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXkdBjftJeZ4CVP-mB92K27uh";

Product local_product() {
    auto text = platform::read_file(MIRELO_PRODUCT_LOCAL_JSON);
    EXPECT_TRUE(text);
    auto product = read_product(text.value_or(""));
    EXPECT_TRUE(product);
    return std::move(product).value();
}

std::string form_encode(std::string_view text) {
    std::string out;
    for (unsigned char c : text)
        out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
    return out;
}

class SiteTest : public ::testing::Test {
protected:
    void start(Faults faults = {}) {
        auto opened = Site::open(MIRELO_DEMO_DATA, faults);
        ASSERT_TRUE(opened) << opened.error().display();
        auto next = std::move(*opened);
        next->attach(server);
        auto storage = next->attach_storage(server);
        ASSERT_TRUE(storage) << storage.error().display();
        site = std::move(next);
        client = std::make_unique<httplib::Client>("127.0.0.1", server.port());
    }
    void SetUp() override { start(); }

    httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

    // The Location of the approve button's answer, as sent: the HTTP
    // client decodes that header, so it is read off the socket.
    std::string approve(const std::string& redirect, const std::string& state) {
        std::string body = "challenge=" + pkce_challenge(verifier) + "&redirect_uri=" + form_encode(redirect) +
                           "&state=" + form_encode(state);
        std::string reply = raw_exchange(
            fmt::format("POST /launcher/signin/approve HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: {}\r\n\r\n{}",
                        body.size(), body));
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 303")) << reply;
        auto start = reply.find("\r\nLocation: ");
        if (start == std::string::npos) return "";
        start += 12;
        return reply.substr(start, reply.find("\r\n", start) - start);
    }

    std::string raw_exchange(const std::string& request) {
        int socket_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string reply;
        if (::connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::send(socket_fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t count;
            while ((count = ::recv(socket_fd, buffer, sizeof buffer, 0)) > 0)
                reply.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(socket_fd);
        return reply;
    }

    httplib::Result exchange(const std::string& code, std::string_view proof = verifier,
                             const std::string& redirect = "http://127.0.0.1:5555/callback") {
        json::Object body{{"code", json::Value(code)},
                          {"redirectUri", json::Value(redirect)},
                          {"verifier", json::Value(std::string(proof))}};
        return client->Post("/v1/launcher/token", json::to_text(json::Value(body)), "application/json");
    }

    std::string sign_in() {
        auto location = approve("http://127.0.0.1:5555/callback", "s");
        auto reply = exchange(query_param(location, "code").value_or(""));
        EXPECT_TRUE(reply && reply->status == 200);
        auto value = json::read_document<json::Value>(reply ? reply->body : "");
        const json::Value* token = value ? value->find("token") : nullptr;
        EXPECT_TRUE(token != nullptr && token->as_string() != nullptr);
        return token != nullptr && token->as_string() != nullptr ? *token->as_string() : "";
    }

    // The release channel as the API answers it; empty when it refuses.
    Channel release_channel(const std::string& game, const std::string& token) {
        auto reply = client->Get("/v1/launcher/games/" + game + "/channels/release", bearer(token));
        return json::read_document<Channel>(reply ? reply->body : "").value_or(Channel{});
    }

    Catalogue catalogue(const httplib::Headers& headers = {}, const std::string& prefix = "",
                        Environment environment = Environment::production) {
        auto reply = client->Get(prefix + "/v1/launcher/catalogue", headers);
        EXPECT_TRUE(reply && reply->status == 200);
        auto envelope = read_envelope(reply ? reply->body : "");
        EXPECT_TRUE(envelope);
        const auto& keys = local_product().environments;
        auto key = environment == Environment::production ? keys.production.catalogue_public_key
                                                          : keys.staging.catalogue_public_key;
        auto list = verify_catalogue(environment, envelope.value_or(Envelope{}), key);
        EXPECT_TRUE(list) << (list ? "" : list.error().display());
        return list.value_or(Catalogue{});
    }

    // The server stops before the site its routes use goes.
    std::unique_ptr<Site> site;
    StudioServer server;
    std::unique_ptr<httplib::Client> client;
};

const Game* find(const Catalogue& list, std::string_view id) {
    for (const auto& game : list.games) {
        if (game.id == id) return &game;
    }
    return nullptr;
}

TEST(LoopbackRedirect, OnlyPlainHttpToThisComputerPasses) {
    struct Case {
        std::string target;
        bool passes;
    };
    for (const auto& each : std::vector<Case>{
             {"http://127.0.0.1:5555/callback", true},
             {"http://localhost:5555/callback", true},
             {"http://[::1]:5555/callback", true},
             {"http://127.0.0.1/callback?x=1", true},
             {"https://127.0.0.1:5555/callback", false},
             {"http://127.0.0.1.example.com/callback", false},
             {"http://example.com/callback", false},
             {"http://127.0.0.1:5555@example.com/callback", false},
             {"http://user@127.0.0.1:5555/callback", false},
             {"http://127.0.0.1:/callback", false},
             {"http://127.0.0.1:99999/callback", false},
             {"http://127.0.0.1:0/callback", false},
             {"http://127.0.0.1:5555", false},
             {"http://127.0.0.1:5555/callback#frag", false},
             {"http://127.0.0.1:5555/call back", false},
             {"//127.0.0.1:5555/callback", false},
             {"javascript:alert(1)", false},
             {"", false},
         }) {
        SCOPED_TRACE(each.target);
        EXPECT_EQ(is_loopback_redirect(each.target), each.passes);
    }
}

TEST_F(SiteTest, SignInPageShowsTheDemoAccountAndCarriesTheLaunchersValues) {
    auto reply = client->Get("/launcher/signin?challenge=" + pkce_challenge(verifier) +
                             "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5555%2Fcallback&state=%22%3E%3Cb%3E");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_NE(reply->body.find("demo@studio.local"), std::string::npos);
    EXPECT_NE(reply->body.find("id=\"approve\""), std::string::npos);
    // The state comes back as a field value, never as markup.
    EXPECT_NE(reply->body.find("value=\"&quot;&gt;&lt;b&gt;\""), std::string::npos);
    EXPECT_EQ(reply->body.find("\"><b>"), std::string::npos);
}

TEST_F(SiteTest, ApproveRedirectsToTheCallbackWithCodeAndState) {
    auto location = approve("http://127.0.0.1:5555/callback", "st+a/te=&x");
    ASSERT_TRUE(location.starts_with("http://127.0.0.1:5555/callback?code=")) << location;
    EXPECT_EQ(query_param(location, "state"), "st+a/te=&x");
    EXPECT_TRUE(query_param(location, "code").has_value());
    // A callback with a query of its own keeps it.
    auto with_query = approve("http://127.0.0.1:5555/callback?launcher=1", "s");
    EXPECT_EQ(query_param(with_query, "launcher"), "1");
    EXPECT_TRUE(query_param(with_query, "code").has_value());
}

TEST_F(SiteTest, CancelRedirectsWithAnErrorAndNoCode) {
    auto reply = client->Post(
        "/launcher/signin/cancel",
        "challenge=" + pkce_challenge(verifier) + "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5555%2Fcallback&state=s",
        "application/x-www-form-urlencoded");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 303);
    auto location = reply->get_header_value("Location");
    EXPECT_EQ(query_param(location, "error"), "access_denied");
    EXPECT_EQ(query_param(location, "state"), "s");
    EXPECT_FALSE(query_param(location, "code").has_value());
}

TEST_F(SiteTest, SignInNeverSendsTheBrowserOffThisComputer) {
    for (const std::string redirect : {"https://example.com/callback", "http://evil.example:5555/callback",
                                       "http://127.0.0.1:5555@evil.example/callback", ""}) {
        SCOPED_TRACE(redirect);
        std::string query =
            "challenge=" + pkce_challenge(verifier) + "&redirect_uri=" + form_encode(redirect) + "&state=s";
        auto page = client->Get("/launcher/signin?" + query);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 400);
        EXPECT_EQ(page->body.find("approve"), std::string::npos);
        for (const char* path : {"/launcher/signin/approve", "/launcher/signin/cancel"}) {
            auto reply = client->Post(path, query, "application/x-www-form-urlencoded");
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, 400);
            EXPECT_FALSE(reply->has_header("Location"));
        }
    }
}

TEST_F(SiteTest, CodeExchangeNeedsTheRightProofAndWorksOnce) {
    struct Case {
        std::string name;
        std::string proof;
        std::string redirect;
        int status;
    };
    for (const auto& each : std::vector<Case>{
             {"right values", std::string(verifier), "http://127.0.0.1:5555/callback", 200},
             {"another verifier", std::string(verifier.substr(1)) + "A", "http://127.0.0.1:5555/callback", 400},
             {"another redirect", std::string(verifier), "http://127.0.0.1:5556/callback", 400},
         }) {
        SCOPED_TRACE(each.name);
        auto code = query_param(approve("http://127.0.0.1:5555/callback", "s"), "code").value_or("");
        auto first = exchange(code, each.proof, each.redirect);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->status, each.status) << first->body;
        // Used, whatever came of it.
        auto again = exchange(code);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 400);
        EXPECT_NE(again->body.find("invalid_grant"), std::string::npos);
    }
    auto unknown = exchange("code-never-issued");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 400);
}

TEST_F(SiteTest, CatalogueShowsTheAccountOnlyWhenSignedIn) {
    auto signed_out = catalogue();
    ASSERT_EQ(signed_out.games.size(), 4u);
    EXPECT_FALSE(signed_out.account.has_value());
    for (const auto& game : signed_out.games) {
        EXPECT_FALSE(game.you.install) << game.id;
        EXPECT_TRUE(game.you.channels.empty()) << game.id;
    }
    auto token = sign_in();
    auto signed_in = catalogue(bearer(token));
    EXPECT_EQ(signed_in.account, "demo@studio.local");
    const Game* emberwake = find(signed_in, "emberwake");
    ASSERT_NE(emberwake, nullptr);
    EXPECT_TRUE(emberwake->you.install);
    EXPECT_EQ(emberwake->you.channels, (std::vector<std::string>{"release", "beta"}));
    EXPECT_EQ(emberwake->channels.size(), 2u);
    ASSERT_NE(find(signed_in, "lanternfall"), nullptr);
    EXPECT_FALSE(find(signed_in, "lanternfall")->you.install);
    ASSERT_NE(find(signed_in, "saltmarsh"), nullptr);
    EXPECT_EQ(find(signed_in, "saltmarsh")->state, "coming_soon");
    EXPECT_TRUE(find(signed_in, "saltmarsh")->build.executables.empty());
}

TEST_F(SiteTest, StagingIsItsOwnEnvironmentWithItsOwnKey) {
    auto staging = catalogue({}, "/staging", Environment::staging);
    EXPECT_EQ(staging.env, "staging");
    EXPECT_EQ(staging.games.size(), 4u);
}

TEST_F(SiteTest, ChannelsGiveADownloadTokenForGamesTheAccountMayInstall) {
    auto token = sign_in();
    struct Case {
        std::string path;
        int status;
    };
    for (const auto& each : std::vector<Case>{
             {"/v1/launcher/games/emberwake/channels/release", 200},
             {"/v1/launcher/games/emberwake/channels/beta", 200},
             {"/v1/launcher/games/fellmarrow/channels/release", 200},
             {"/v1/launcher/games/emberwake/channels/nightly", 404},
             {"/v1/launcher/games/lanternfall/channels/release", 403},
             {"/v1/launcher/games/saltmarsh/channels/release", 403},
             {"/v1/launcher/games/nosuch/channels/release", 404},
         }) {
        SCOPED_TRACE(each.path);
        auto reply = client->Get(each.path, bearer(token));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, each.status);
        auto signed_out = client->Get(each.path);
        ASSERT_TRUE(signed_out);
        EXPECT_EQ(signed_out->status, 401);
    }
    auto reply = client->Get("/v1/launcher/games/emberwake/channels/beta", bearer(token));
    auto channel = json::read_document<Channel>(reply->body);
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->channel, "beta");
    EXPECT_EQ(channel->build, "1.1.0");
    EXPECT_EQ(channel->manifest, server.origin() + "/storage/emberwake/manifests/1.1.0.json");
    EXPECT_EQ(site->check_download_token("emberwake", channel->dl_token), TokenCheck::valid);
    EXPECT_EQ(site->check_download_token("fellmarrow", channel->dl_token), TokenCheck::unknown);
    EXPECT_EQ(site->check_download_token("emberwake", "dl-made-up"), TokenCheck::unknown);
}

TEST_F(SiteTest, PublishingMovesTheChannelToAnotherBuild) {
    auto token = sign_in();
    auto build = [&] { return release_channel("emberwake", token).build; };
    EXPECT_EQ(build(), "1.0.0");
    auto moved = client->Post("/studio/publish?game=emberwake&channel=release&build=1.1.0", "", "text/plain");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 200);
    EXPECT_EQ(build(), "1.1.0");
    auto unknown = client->Post("/studio/publish?game=emberwake&channel=beta&build=1.0.0", "", "text/plain");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_TRUE(site->publish("emberwake", "release", "1.0.0"));
    EXPECT_EQ(build(), "1.0.0");
}

TEST_F(SiteTest, StatusNamesTheAccountGradeAndChannels) {
    auto token = sign_in();
    auto reply = client->Get("/v1/launcher/games/emberwake/status", bearer(token));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
    auto value = json::read_document<json::Value>(reply->body);
    ASSERT_TRUE(value);
    auto account = read_status_account(*value->find("account"));
    ASSERT_TRUE(account);
    EXPECT_EQ(account->email, "demo@studio.local");
    EXPECT_EQ(account->display_name, "Demo Player");
    EXPECT_EQ(*value->find("grade")->as_string(), "founder");
    EXPECT_EQ(value->find("channels")->as_array()->size(), 2u);
}

TEST_F(SiteTest, SignedOutTokenIsRefusedWith401) {
    auto token = sign_in();
    auto other = sign_in();
    auto out = client->Post("/v1/auth/signout", "{}", "application/json");
    ASSERT_TRUE(out);
    out = client->Post("/v1/auth/signout", bearer(token), "{}", "application/json");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 200);
    for (const char* path : {"/v1/launcher/catalogue", "/v1/launcher/games/emberwake/channels/release",
                             "/v1/launcher/games/emberwake/status"}) {
        SCOPED_TRACE(path);
        auto reply = client->Get(path, bearer(token));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 401);
        EXPECT_NE(reply->body.find("\"code\":\"unauthorized\""), std::string::npos);
        auto still = client->Get(path, bearer(other));
        ASSERT_TRUE(still);
        EXPECT_EQ(still->status, 200);
    }
    // Signed out without a token, the catalogue is the public one.
    EXPECT_FALSE(catalogue().account.has_value());
}

TEST_F(SiteTest, NewsAndDevlogsComeNewestFirstUpToTheLimit) {
    struct Case {
        std::string query;
        std::vector<std::string> ids;
    };
    for (const auto& each : std::vector<Case>{
             {"kind=news&limit=5", {"n1", "n2"}},
             {"game=emberwake&kind=devlog&limit=5", {"d1", "d2"}},
             {"game=emberwake&kind=devlog&limit=1", {"d1"}},
             {"game=fellmarrow&kind=devlog&limit=5", {"d3"}},
             {"game=saltmarsh&kind=devlog&limit=5", {}},
         }) {
        SCOPED_TRACE(each.query);
        auto reply = client->Get("/v1/content/posts?" + each.query);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200);
        auto value = json::read_document<json::Value>(reply->body);
        ASSERT_TRUE(value);
        std::vector<std::string> ids;
        for (const auto& post : *value->find("posts")->as_array()) {
            ids.push_back(*post.find("id")->as_string());
            EXPECT_NE(post.find("publish_at")->as_number(), nullptr);
            EXPECT_NE(post.find("summary"), nullptr);
        }
        EXPECT_EQ(ids, each.ids);
    }
}

TEST_F(SiteTest, RankedLeaderboardOpensOnlyWithTheGamesToken) {
    auto open = client->Get("/v1/pvp/fellmarrow/leaderboard?mode=open");
    ASSERT_TRUE(open);
    EXPECT_EQ(open->status, 200);
    auto token = sign_in();
    auto ranked = client->Get("/v1/pvp/fellmarrow/leaderboard?mode=ranked", bearer(token));
    ASSERT_TRUE(ranked);
    EXPECT_EQ(ranked->status, 404);
    auto refused = client->Post("/v1/pvp/fellmarrow/token", "{}", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    auto game_token = client->Post("/v1/pvp/fellmarrow/token", bearer(token), "{}", "application/json");
    ASSERT_TRUE(game_token);
    ASSERT_EQ(game_token->status, 200);
    auto value = json::read_document<json::Value>(game_token->body);
    ASSERT_TRUE(value && value->find("token") && value->find("token")->as_string());
    ranked = client->Get("/v1/pvp/fellmarrow/leaderboard?mode=ranked", bearer(*value->find("token")->as_string()));
    ASSERT_TRUE(ranked);
    EXPECT_EQ(ranked->status, 200);
    auto board = json::read_document<json::Value>(ranked->body);
    ASSERT_TRUE(board);
    EXPECT_EQ(board->find("entries")->as_array()->size(), 4u);
    EXPECT_NE(board->find("season")->as_object(), nullptr);
    auto no_board = client->Get("/v1/pvp/emberwake/leaderboard?mode=open");
    ASSERT_TRUE(no_board);
    EXPECT_EQ(no_board->status, 404);
}

TEST_F(SiteTest, TheArenaSeasonIsLiveWhenTheStudioStarts) {
    const json::Value* season = site->content().leaderboards.at("fellmarrow/ranked").find("season");
    ASSERT_TRUE(season && season->find("endsAt") && season->find("endsAt")->as_number());
    auto ends_ms = season->find("endsAt")->as_number()->as_i64();
    ASSERT_TRUE(ends_ms);
    auto now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    EXPECT_GT(*ends_ms, now_ms + std::chrono::milliseconds(std::chrono::days(26)).count());
    EXPECT_LT(*ends_ms, now_ms + std::chrono::milliseconds(std::chrono::days(29)).count());
}

TEST_F(SiteTest, TheLaunchersLinksAndPicturesAreAnswered) {
    struct Case {
        std::string path;
        int status;
        std::string content_type;
        std::string holds;
    };
    std::vector<Case> cases = {
        {"/games/emberwake/", 200, "text/html; charset=utf-8", "Carry the last ember through the fen."},
        {"/games/emberwake", 200, "text/html; charset=utf-8", "/art/emberwake-cover.svg"},
        {"/games/emberwake/notes", 200, "text/html; charset=utf-8", "Emberwake 1.1.0: a new island"},
        {"/staging/games/fellmarrow/", 200, "text/html; charset=utf-8", "Duel for the marrow of the fells."},
        {"/staging/account", 200, "text/html; charset=utf-8", "demo@studio.local"},
        {"/games/nothing/", 404, "application/json", "not_found"},
        {"/art/emberwake-cover.svg", 200, "image/svg+xml", "<svg"},
        {"/art/studio.json", 404, "application/json", "not_found"},
        {"/art/..%2Fstudio.json", 404, "application/json", "not_found"},
        {"/art/nothing.svg", 404, "application/json", "not_found"},
    };
    // Every page link of the product opens a page of the site.
    for (const auto& [name, link] : local_product().links) {
        cases.push_back({*link.as_string(), 200, "text/html; charset=utf-8", "</h1>"});
    }
    // Every demo game has its own three pictures on this studio.
    std::set<std::string> pictures;
    for (const Game& game : catalogue().games) {
        for (std::string_view kind : {"logo", "cover", "hero"}) {
            const json::Value* address = game.art.find(kind);
            ASSERT_TRUE(address && address->as_string()) << game.id << " " << kind;
            std::string prefix = server.origin() + "/art/";
            ASSERT_TRUE(address->as_string()->starts_with(prefix)) << *address->as_string();
            pictures.insert(*address->as_string());
            cases.push_back({address->as_string()->substr(server.origin().size()), 200, "image/svg+xml", "<svg"});
        }
    }
    EXPECT_EQ(pictures.size(), 12u);
    for (const auto& each : cases) {
        SCOPED_TRACE(each.path);
        auto reply = client->Get(each.path);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, each.status);
        EXPECT_EQ(reply->get_header_value("Content-Type"), each.content_type);
        EXPECT_NE(reply->body.find(each.holds), std::string::npos) << reply->body.substr(0, 200);
    }
}

TEST_F(SiteTest, FeedOffersASignedUpdateThatTheLocalProductsKeyChecks) {
    auto reply = client->Get("/media/mirelo-launcher/linux/latest.json");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
    auto feed = json::read_document<json::Value>(reply->body);
    ASSERT_TRUE(feed);
    EXPECT_EQ(*feed->find("version")->as_string(), "1.3.0");
    const json::Value* linux = feed->find("platforms")->find("linux-x86_64");
    ASSERT_NE(linux, nullptr);
    std::string url = *linux->find("url")->as_string();
    ASSERT_TRUE(url.starts_with(server.origin())) << url;
    auto file = client->Get(url.substr(server.origin().size()));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->status, 200);

    if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    testing::TempDir folder;
    auto public_key = decode_base64(local_product().updater_public_key);
    auto signature = decode_base64(*linux->find("signature")->as_string());
    ASSERT_TRUE(public_key && signature);
    testing::write_test_file(folder / "key.pub", *public_key + "\n");
    testing::write_test_file(folder / "update", file->body);
    testing::write_test_file(folder / "update.minisig", *signature);
    std::string check = "minisign -Vq -p '" + (folder / "key.pub").string() + "' -m '" + (folder / "update").string() +
                        "' -x '" + (folder / "update.minisig").string() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0);
    // One changed byte fails the check.
    testing::write_test_file(folder / "update", file->body + " ");
    EXPECT_NE(std::system((check + " 2>/dev/null").c_str()), 0);
}

TEST_F(SiteTest, ApiFaultsAnswer500ForTheirCount) {
    start(Faults{.failing_api = 1});
    auto first = client->Get("/v1/launcher/catalogue");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 500);
    EXPECT_NE(first->body.find("\"code\":\"server\""), std::string::npos);
    auto second = client->Get("/v1/launcher/catalogue");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
}

TEST_F(SiteTest, ExpiredTokenFaultIssuesTokensThatNoLongerOpenTheStorage) {
    start(Faults{.expired_tokens = 1});
    auto token = sign_in();
    auto expired = release_channel("emberwake", token);
    EXPECT_EQ(site->check_download_token("emberwake", expired.dl_token), TokenCheck::expired);
    auto renewed = release_channel("emberwake", token);
    EXPECT_EQ(site->check_download_token("emberwake", renewed.dl_token), TokenCheck::valid);
    EXPECT_GT(renewed.dl_token_expires, expired.dl_token_expires);
}

TEST_F(SiteTest, DownloadFaultsChangeStorageAnswers) {
    start(Faults{.failing_downloads = 1, .corrupt_downloads = 1, .stall = std::chrono::milliseconds(250)});
    Reply plain = json_reply(200, "abcdef");
    auto failed = site->with_download_faults(plain);
    EXPECT_EQ(failed.status, 500);
    auto corrupt = site->with_download_faults(plain);
    EXPECT_EQ(corrupt.status, 200);
    EXPECT_NE(corrupt.body, plain.body);
    EXPECT_EQ(corrupt.body.size(), plain.body.size());
    auto stalled = site->with_download_faults(plain);
    EXPECT_EQ(stalled.body, plain.body);
    EXPECT_EQ(stalled.body_delay, std::chrono::milliseconds(250));

    // Through a route, the faults reach the wire.
    start(Faults{.corrupt_downloads = 1});
    site->attach_downloads(server, "/storage/", [](const LoggedRequest&) -> std::optional<Reply> {
        return json_reply(200, "stored bytes");
    });
    auto first = client->Get("/storage/x");
    auto second = client->Get("/storage/x");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->body, "stored bytes");
    EXPECT_EQ(second->body, "stored bytes");
}

TEST_F(SiteTest, StorageOpensOnlyToTheDownloadTokensOfItsGame) {
    auto token = sign_in();
    auto channel = release_channel("emberwake", token);
    std::string manifest_path = channel.manifest.substr(server.origin().size());
    auto manifest = client->Get(manifest_path, bearer(channel.dl_token));
    ASSERT_TRUE(manifest);
    ASSERT_EQ(manifest->status, 200);
    EXPECT_EQ(sha256_hex(manifest->body), channel.manifest_sha256);
    auto envelope = read_envelope(manifest->body);
    ASSERT_TRUE(envelope);
    auto list = catalogue(bearer(token));
    const Game* game = find(list, "emberwake");
    ASSERT_NE(game, nullptr);
    auto checked = verify_signed_manifest(*envelope, game->contract.format_prefix, game->release_public_key);
    ASSERT_TRUE(checked) << checked.error().display();
    ASSERT_FALSE(checked->files.empty());
    ASSERT_FALSE(checked->files.front().chunks.empty());
    std::string chunk_path = "/storage/emberwake/" + chunk_remote_key(checked->files.front().chunks.front().first);
    auto chunk = client->Get(chunk_path, bearer(channel.dl_token));
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->status, 200);

    struct Case {
        std::string name;
        std::optional<std::string> token;
    };
    for (const auto& each : std::vector<Case>{{"no token", std::nullopt},
                                              {"another game's token", release_channel("fellmarrow", token).dl_token},
                                              {"a sign-in token", token},
                                              {"a made-up token", "dl-0000"}}) {
        SCOPED_TRACE(each.name);
        auto refused = client->Get(manifest_path, each.token ? bearer(*each.token) : httplib::Headers{});
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 403);
    }
    auto outside = client->Get("/storage/emberwake/../keys/catalogue-production.seed", bearer(channel.dl_token));
    ASSERT_TRUE(outside);
    EXPECT_NE(outside->status, 200);
}

TEST_F(SiteTest, ExpiredDownloadTokenIsAnswered403UntilRenewed) {
    start(Faults{.expired_tokens = 1});
    auto token = sign_in();
    auto expired = release_channel("fellmarrow", token);
    std::string path = expired.manifest.substr(server.origin().size());
    auto refused = client->Get(path, bearer(expired.dl_token));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_NE(refused->body.find("download_expired"), std::string::npos);
    auto renewed = client->Get(path, bearer(release_channel("fellmarrow", token).dl_token));
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->status, 200);
}

TEST_F(SiteTest, LaunchersOwnClientDownloadsABuildAndRenewsAnExpiredToken) {
    start(Faults{.expired_tokens = 1});
    auto token = sign_in();
    auto api = make_api_client(Environment::production, token, server.origin(), HttpLimits{});
    ASSERT_TRUE(api);
    auto list = catalogue(bearer(token));
    const Game* game = find(list, "emberwake");
    ASSERT_NE(game, nullptr);

    // The first token was issued expired: the manifest refuses it, and the
    // source renews it from the channel.
    auto expired = fetch_channel(*api, *game, "release");
    ASSERT_TRUE(expired) << expired.error().display();
    auto refused = download_build_manifest(*api, *game, expired->manifest, expired->dl_token, expired->manifest_sha256);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find<DownloadExpired>(), nullptr) << refused.error().display();

    auto source = channel_source(*api, game->id, "release", expired->manifest, expired->dl_token);
    auto manifest_bytes = source->fetch("manifests/1.0.0.json");
    ASSERT_TRUE(manifest_bytes) << manifest_bytes.error().display();
    EXPECT_NE(source->download_token(), expired->dl_token);
    EXPECT_EQ(sha256_hex(*manifest_bytes), expired->manifest_sha256);

    auto manifest =
        download_build_manifest(*api, *game, expired->manifest, source->download_token(), expired->manifest_sha256);
    ASSERT_TRUE(manifest) << manifest.error().display();
    EXPECT_EQ(manifest->build, "1.0.0");
    for (const auto& file : manifest->files) {
        SCOPED_TRACE(file.path);
        ASSERT_FALSE(file.chunks.empty());
        auto chunk = source->fetch(chunk_remote_key(file.chunks.front().first));
        ASSERT_TRUE(chunk) << chunk.error().display();
        EXPECT_FALSE(chunk->empty());
    }
}

TEST(SiteOpen, ABadDataFolderIsAClearError) {
    testing::TempDir folder;
    auto missing = Site::open(folder.path());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().display().find("studio.json"), std::string::npos) << missing.error().display();
    testing::write_test_file(folder / "studio.json", "{\"account\": 1}");
    auto bad = Site::open(folder.path());
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().display().find("studio.json"), std::string::npos) << bad.error().display();
}

}  // namespace
}  // namespace mirelo::studio
