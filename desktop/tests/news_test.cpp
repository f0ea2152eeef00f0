/*
 * Checks the news and leaderboard answers that the launcher builds from the studio's web service.
 * Each case starts its own in-process server, loads it with replies, calls news_answer or
 * leaderboard_answer through a client aimed at that server, and compares the resulting text. The
 * recorded requests are checked where the answer alone can't show which path was taken. News
 * failures come back as player-facing errors, while most leaderboard failures become the JSON text
 * null.
 */
#include "news.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "player_errors.h"
#include "studio/server.h"

namespace mirelo::desktop {
namespace {

const std::string unreachable = "Can't reach the servers. Check your internet connection.";

// Only the server's origin goes into the client, so the server must stay alive for as long as
// replies are expected. No token means a signed-out player.
ApiClient client_of(const studio::StudioServer& studio, std::optional<std::string> token) {
    return *make_api_client(Environment::production, std::move(token), studio.origin(), HttpLimits{});
}

// Folds success and failure into one string so that a table needs a single expected column. The
// prefix keeps an error apart from a successful answer such as null.
std::string answer_text(const Result<std::string>& answer) {
    return answer ? *answer : "error: " + error_text(answer.error());
}

TEST(News, TheOlderGameReadsTheStudiosNewsAndOthersTheirDevlog) {
    struct Case {
        std::optional<std::string> game;
        std::optional<std::string> target;  // none: no request
    };
    // No game and an empty id are different: the first reads the studio news, the second asks for
    // a devlog with an empty game. Ids with a capital, a space or an ampersand are answered
    // without a request; put into the query as it stands, "ember&kind=news" would add a second
    // kind parameter.
    std::vector<Case> cases = {
        {std::nullopt, "/v1/content/posts?kind=news&limit=5"},
        {"ormsveld", "/v1/content/posts?kind=news&limit=5"},
        {"ember-ash-2", "/v1/content/posts?game=ember-ash-2&kind=devlog&limit=5"},
        {"", "/v1/content/posts?game=&kind=devlog&limit=5"},
        {"Ember", std::nullopt},
        {"ember ash", std::nullopt},
        {"ember&kind=news", std::nullopt},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.game.value_or("(none)"));
        studio::StudioServer studio;
        studio.serve("/v1/content/posts", studio::json_reply(200, R"({"posts":[]})"));
        // Every case answers an empty list, whether or not the service was asked, so only the
        // request log below tells the two apart.
        EXPECT_EQ(answer_text(news_answer(client_of(studio, "tok"), each.game)), "[]");
        auto requests = studio.requests();
        if (each.target) {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].target, *each.target);
            EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
        } else {
            EXPECT_TRUE(requests.empty());
        }
    }
}

// A single unreadable post fails the whole answer, so the player doesn't get a list with silent
// gaps.
TEST(News, EveryPostMustReadWhole) {
    struct Case {
        std::string name;
        studio::Reply reply;
        std::string answer;
    };
    // The extra "other" member shows that unknown fields beside the posts are ignored.
    auto posts = [](std::string list) { return studio::json_reply(200, R"({"other":1,"posts":)" + list + "}"); };
    // Posts are written anew with a fixed member order, and the unknown "author" is dropped. Times
    // must be plain signed 64-bit integers: -5 passes, 1e3 is refused although it equals 1000, and
    // 9223372036854775808 is one above the largest value.
    std::vector<Case> cases = {
        {"a summary absent is null",
         posts(R"([{"publish_at":1767603600,"title":"Patch 2","slug":"patch-2","id":"p2","author":"x"},)"
               R"({"id":"p1","slug":"s","title":"T","summary":"Short.","publish_at":-5}])"),
         R"([{"id":"p2","slug":"patch-2","title":"Patch 2","summary":null,"publish_at":1767603600},)"
         R"({"id":"p1","slug":"s","title":"T","summary":"Short.","publish_at":-5}])"},
        {"no posts", posts("[]"), "[]"},
        {"posts missing", studio::json_reply(200, R"({"items":[]})"), "error: " + unreachable},
        {"posts null", posts("null"), "error: " + unreachable},
        {"a post without a title", posts(R"([{"id":"p","slug":"s","publish_at":1}])"), "error: " + unreachable},
        {"a time with a fraction", posts(R"([{"id":"p","slug":"s","title":"T","publish_at":1.5}])"),
         "error: " + unreachable},
        {"a time with an exponent", posts(R"([{"id":"p","slug":"s","title":"T","publish_at":1e3}])"),
         "error: " + unreachable},
        {"a time beyond 64 bits", posts(R"([{"id":"p","slug":"s","title":"T","publish_at":9223372036854775808}])"),
         "error: " + unreachable},
        {"a body that is not JSON", studio::json_reply(200, "<html>"), "error: " + unreachable},
        {"the service fails", studio::error_reply(500, "server", "down"),
         "error: Something went wrong on our side. Please try again in a minute."},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        studio::StudioServer studio;
        studio.serve("/v1/content/posts", each.reply);
        EXPECT_EQ(answer_text(news_answer(client_of(studio, std::nullopt), "ember")), each.answer);
    }
}

// A 404 may mean that the board wants a game token, so a signed-in player's request is followed by
// a POST for that token and one more try. A signed-out player, or any other error status, gets
// null after the first request.
TEST(Leaderboard, A404ForASignedInPlayerIsAskedOnceMoreWithAGameToken) {
    const std::string board = "/v1/pvp/ember/leaderboard";
    const std::string token = "/v1/pvp/ember/token";
    struct Case {
        std::string name;
        std::string game;
        std::string mode;
        std::optional<std::string> sign_in;
        std::vector<std::pair<std::string, studio::Reply>> replies;  // in the order they are asked for
        std::string answer;
        std::vector<std::string> asked;  // method and target of each request
    };
    const std::string first = "GET /v1/pvp/ember/leaderboard?mode=open";
    const std::string ask_token = "POST /v1/pvp/ember/token";
    auto not_found = studio::error_reply(404, "not_found", "no board");
    // An unknown mode, a mode in another case and an unfit id all give null without any request. A
    // good reply is passed on as it came: {"z":1,"a":[2,1]} keeps its member order. A token that
    // is empty or not a string ends the attempt before the second try.
    std::vector<Case> cases = {
        {"the reply as it came",
         "ember",
         "open",
         std::nullopt,
         {{board, studio::json_reply(200, R"({"z":1,"a":[2,1]})")}},
         R"({"z":1,"a":[2,1]})",
         {first}},
        {"ranked",
         "ember",
         "ranked",
         "tok",
         {{board, studio::json_reply(200, "[]")}},
         "[]",
         {"GET /v1/pvp/ember/leaderboard?mode=ranked"}},
        {"a mode of another case", "ember", "Open", "tok", {}, "null", {}},
        {"another mode", "ember", "casual", "tok", {}, "null", {}},
        {"an id with other characters", "Ember", "open", "tok", {}, "null", {}},
        {"a success that is not JSON",
         "ember",
         "open",
         "tok",
         {{board, studio::json_reply(200, "<html>")}},
         "null",
         {first}},
        {"404 signed out", "ember", "open", std::nullopt, {{board, not_found}}, "null", {first}},
        {"another error signed in",
         "ember",
         "open",
         "tok",
         {{board, studio::error_reply(500, "server", "x")}},
         "null",
         {first}},
        {"an empty game token",
         "ember",
         "open",
         "tok",
         {{board, not_found}, {token, studio::json_reply(200, R"({"token":""})")}},
         "null",
         {first, ask_token}},
        {"a game token that is no text",
         "ember",
         "open",
         "tok",
         {{board, not_found}, {token, studio::json_reply(200, R"({"token":7})")}},
         "null",
         {first, ask_token}},
        {"the token request fails",
         "ember",
         "open",
         "tok",
         {{board, not_found}, {token, studio::error_reply(403, "forbidden", "x")}},
         "null",
         {first, ask_token}},
        {"the second try answers",
         "ember",
         "open",
         "tok",
         {{board, not_found},
          {token, studio::json_reply(200, R"({"token":"game-tok"})")},
          {board, studio::json_reply(200, R"({"entries":[]})")}},
         R"({"entries":[]})",
         {first, ask_token, first}},
        {"the second try is 404 too",
         "ember",
         "open",
         "tok",
         {{board, not_found}, {token, studio::json_reply(200, R"({"token":"game-tok"})")}, {board, not_found}},
         "null",
         {first, ask_token, first}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        studio::StudioServer studio;
        // Scripted replies to one path are used in order, which lets the board answer 404 first
        // and succeed on the second try.
        for (const auto& [path, reply] : each.replies) studio.script(path, reply);
        auto answer = leaderboard_answer(client_of(studio, each.sign_in), each.game, each.mode);
        EXPECT_EQ(answer_text(answer), each.answer);
        std::vector<std::string> asked;
        for (const auto& request : studio.requests()) asked.push_back(request.method + " " + request.target);
        // The exact list also proves that there is no third try after a second 404.
        EXPECT_EQ(asked, each.asked);
        auto requests = studio.requests();
        // Three requests occur only when a game token was obtained. The player's own token pays
        // for the token request, and the second board request must carry the game token in its
        // place.
        if (requests.size() == 3) {
            EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok");
            EXPECT_EQ(requests[1].body, "{}");
            EXPECT_EQ(requests[2].header("Authorization"), "Bearer game-tok");
        }
    }
}

TEST(Leaderboard, AServiceThatCannotBeReachedIsAnErrorNotNull) {
    std::string origin;
    {
        // The server ends with this block, leaving an origin where nothing answers any more.
        studio::StudioServer gone;
        origin = gone.origin();
    }
    auto client = *make_api_client(Environment::production, "tok", origin, HttpLimits{});
    auto answer = leaderboard_answer(client, "ember", "open");
    // An unreachable service must stay distinct from an HTTP failure: a 500 above gives null, but
    // a failed connection gives the error sentence that news gives too.
    ASSERT_FALSE(answer);
    EXPECT_EQ(error_text(answer.error()), unreachable);
    EXPECT_EQ(answer_text(news_answer(client, "ember")), "error: " + unreachable);
}

}  // namespace
}  // namespace mirelo::desktop
