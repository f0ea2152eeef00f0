/*
 * Fetches a game's status from a local studio server and compares one string per case: the record
 * written as JSON, or the sentence shown to the player. Every case gets its own server and client,
 * so the request log holds that case's traffic alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/status.h"
#include "base/describe_error.h"
#include "catalogue_test_support.h"
#include "json/writer.h"
#include "studio/server.h"

namespace mirelo {
namespace {

TEST(GameStatus, RepliesAndTheirAnswers) {
    struct Case {
        std::string name;
        studio::Reply reply;
        std::string answer;  // the record as JSON, or the player's sentence
    };
    // A fragment without outer braces and without a displayName, so a case can put its own members
    // after it.
    const std::string account = R"("account":{"id":"a1","email":"p@x.example","verified":true})";
    // The expected JSON has its keys sorted, whatever order the reply used: "grade" is sent before
    // "channels" but comes out after it. A reply that lacks a member or repeats one counts as a
    // failed fetch, even with status 200.
    std::vector<Case> cases = {
        {"display name absent is null",
         studio::json_reply(200, "{" + account + R"(,"grade":"gold","channels":["release"]})"),
         R"({"account":{"displayName":null,"email":"p@x.example","id":"a1","verified":true},"channels":["release"],"grade":"gold"})"},
        {"display name given",
         studio::json_reply(
             200,
             R"({"account":{"id":"a1","email":"e","displayName":"Pat","verified":false},"grade":"g","channels":[]})"),
         R"({"account":{"displayName":"Pat","email":"e","id":"a1","verified":false},"channels":[],"grade":"g"})"},
        {"no grade", studio::json_reply(200, "{" + account + R"(,"channels":[]})"),
         "Can't reach the servers. Check your internet connection."},
        {"a member twice", studio::json_reply(200, "{" + account + R"(,"grade":"a","grade":"b","channels":[]})"),
         "Can't reach the servers. Check your internet connection."},
        {"signed out", studio::error_reply(401, "unauthorized", "ignored"),
         "You've been signed out. Please sign in again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        studio::StudioServer studio;
        // The game's id is "g/1". Its slash has to be sent as "%2F", or the id would become two
        // path segments and miss this route.
        studio.serve("/v1/launcher/games/g%2F1/status", c.reply);
        auto client = *make_api_client(Environment::production, "tok", studio.origin(), HttpLimits{});
        auto status = fetch_game_status(client, testing::valid_game("g/1"));
        EXPECT_EQ(status ? json::to_text(status_to_json(*status)) : into_user_message(status.error()), c.answer);
        // One request also means that a refusal or a malformed reply is not tried again. The check
        // has to stop the test, since the next line reads the first entry.
        ASSERT_EQ(studio.requests().size(), 1u);
        EXPECT_EQ(studio.requests()[0].header("Authorization"), "Bearer tok");
    }
}

}  // namespace
}  // namespace mirelo
