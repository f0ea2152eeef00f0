#include <gtest/gtest.h>

#include <string>

#include "api/http.h"
#include "studio/server.h"

namespace mirelo::studio {
namespace {

std::shared_ptr<HttpClient> http() {
    static auto client = *HttpClient::build("studio-test", HttpLimits{});
    return client;
}

HttpReply get(const StudioServer& server, const std::string& target, std::optional<std::string> token = {}) {
    HttpRequest request;
    request.url = server.origin() + target;
    request.bearer_token = std::move(token);
    auto reply = http()->send(request);
    EXPECT_TRUE(reply) << target;
    return reply.value_or(HttpReply{});
}

TEST(StudioServer, ScriptedRepliesComeOnceInOrderBeforeTheStandingOne) {
    StudioServer server;
    server.serve("/a", json_reply(200, "standing"));
    server.script("/a", json_reply(201, "first"));
    server.script("/a", json_reply(202, "second"));
    EXPECT_EQ(get(server, "/a").body, "first");
    EXPECT_EQ(get(server, "/a?x=1").body, "second");
    EXPECT_EQ(get(server, "/a").body, "standing");
    EXPECT_EQ(get(server, "/a").status, 200);
    auto missing = get(server, "/b");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"({"error":{"code":"not_found","message":"Nothing here."}})");
}

TEST(StudioServer, HandlerOfTheLongestPrefixAnswersAfterExactRoutes) {
    StudioServer server;
    server.route("/files/", [](const LoggedRequest& request) -> std::optional<Reply> {
        return json_reply(200, "short " + request.target);
    });
    server.route("/files/deep/", [](const LoggedRequest& request) -> std::optional<Reply> {
        if (request.target.ends_with("pass")) return std::nullopt;
        return json_reply(200, "long");
    });
    server.serve("/files/exact", json_reply(200, "exact"));
    EXPECT_EQ(get(server, "/files/a?b").body, "short /files/a?b");
    EXPECT_EQ(get(server, "/files/deep/x").body, "long");
    EXPECT_EQ(get(server, "/files/exact").body, "exact");
    EXPECT_EQ(get(server, "/files/deep/pass").status, 404);
}

TEST(StudioServer, TakenPortIsRefusedClearly) {
    StudioServer first;
    EXPECT_THROW(StudioServer{first.port()}, std::runtime_error);
}

TEST(StudioServer, LogsEveryRequestAsSent) {
    StudioServer server;
    get(server, "/v1/x%2Fy?q=1", "tok");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/v1/x%2Fy?q=1");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(requests[0].header("User-Agent"), "studio-test");
    server.clear_log();
    EXPECT_TRUE(server.requests().empty());
}

TEST(StudioServer, RevokedTokenIsRefusedEverywhere) {
    StudioServer server;
    server.serve("/v1/launcher/catalogue", json_reply(200, "{}"));
    server.revoke_token("old");
    EXPECT_EQ(get(server, "/v1/launcher/catalogue", "old").status, 401);
    EXPECT_EQ(get(server, "/v1/launcher/catalogue", "new").status, 200);
    EXPECT_EQ(get(server, "/v1/launcher/catalogue").status, 200);
}

TEST(StudioServer, DropAndGeneratedBodies) {
    StudioServer server;
    Reply dropped = json_reply(200, std::string(100, 'a'));
    dropped.drop = true;
    server.serve("/drop", dropped);
    auto cut = get(server, "/drop");
    EXPECT_EQ(cut.status, 200);
    EXPECT_TRUE(cut.body_error);
    EXPECT_EQ(cut.body, std::string(50, 'a'));

    Reply generated = json_reply(200, "");
    generated.generated_size = 300000;
    server.serve("/big", generated);
    auto big = get(server, "/big");
    EXPECT_FALSE(big.body_error);
    EXPECT_EQ(big.body, std::string(300000, 'x'));
}

}  // namespace
}  // namespace mirelo::studio
