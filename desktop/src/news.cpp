/*
 * Fetches news posts and leaderboards from the service and returns them as JSON text. News is
 * parsed into records and written out again, while a leaderboard reply is passed on as received.
 * For a leaderboard, a network failure comes back as an error and other failures become the text
 * null. A 404 for a client with a bearer token leads to one more try with a token for that game.
 */
#include "news.h"

#include <fmt/format.h>

#include <algorithm>

#include "json/writer.h"

namespace mirelo::desktop {

namespace {

struct NewsReply {
    std::vector<NewsPost> posts;
};

bool is_leaderboard_mode(std::string_view mode) { return mode == "open" || mode == "ranked"; }

// The reply text as the service sent it, so the page reads its keys in the
// service's order; a body that was not JSON counts as null.
std::string reply_text(const detail::ApiReply& reply) { return reply.value.is_null() ? "null" : reply.text; }

bool is_network(const ApiError& error) { return std::holds_alternative<ApiError::Network>(error.value); }

std::optional<std::uint16_t> status_of(const ApiError& error) {
    if (const auto* api = std::get_if<ApiError::Api>(&error.value)) return api->status;
    return std::nullopt;
}

}  // namespace

}  // namespace mirelo::desktop

namespace mirelo::json {

// Has to stand in this namespace and before `fetch_news`, whose `api_request<NewsReply>` makes use
// of it.
template <>
struct RecordTraits<desktop::NewsReply> {
    static constexpr std::string_view name = "NewsReply";
    static constexpr auto fields = std::tuple{field("posts", &desktop::NewsReply::posts)};
};

}  // namespace mirelo::json

namespace mirelo::desktop {

// The allowed characters need no escaping in a path or a query, so a text that passes can be
// inserted as it is; "a/b" and "a&b" fail.
bool is_game_id_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::optional<std::string> news_path(const std::optional<std::string>& game) {
    // No game counts as the older game, whose posts are asked for by kind alone; another id such
    // as "my-game" gets its devlog posts.
    std::string_view target = game ? std::string_view(*game) : older_game_id;
    if (target == older_game_id) return "/content/posts?kind=news&limit=5";
    if (!is_game_id_text(target)) return std::nullopt;
    return fmt::format("/content/posts?game={}&kind=devlog&limit=5", target);
}

Expected<std::vector<NewsPost>, ApiError> fetch_news(const ApiClient& client, const std::optional<std::string>& game) {
    auto path = news_path(game);
    // An unusable id gives an empty list without a request, not an error.
    if (!path) return std::vector<NewsPost>{};
    auto reply = api_request<NewsReply>(client, "GET", *path);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return std::move(reply->posts);
}

std::string news_text(const std::vector<NewsPost>& posts) { return json::write_document(posts, json::Style::compact); }

Result<std::string> news_answer(const ApiClient& client, const std::optional<std::string>& game) {
    return news_text(TRY(fetch_news(client, game)));
}

Result<std::string> leaderboard_answer(const ApiClient& client, std::string_view game, std::string_view mode) {
    if (!is_game_id_text(game) || !is_leaderboard_mode(mode)) return std::string("null");
    std::string path = fmt::format("/pvp/{}/leaderboard?mode={}", game, mode);

    auto first = detail::send_api_request(client, "GET", path, nullptr);
    if (first) return reply_text(*first);
    if (is_network(first.error())) return std::unexpected(std::move(first).error());
    // An error without a status compares unequal to 404 and ends here too, as does a client that
    // has no token to trade for a game token.
    if (status_of(first.error()) != 404 || !client.bearer_token) return std::string("null");

    const json::Value empty_body{json::Object{}};
    auto token = detail::send_api_request(client, "POST", fmt::format("/pvp/{}/token", game), &empty_body);
    if (!token) {
        if (is_network(token.error())) return std::unexpected(std::move(token).error());
        return std::string("null");
    }
    // A token that is missing, empty or not a string ends the attempt with null.
    const json::Value* game_token = token->value.find("token");
    const std::string* text = game_token != nullptr ? game_token->as_string() : nullptr;
    if (text == nullptr || text->empty()) return std::string("null");

    // Same connection and environment with the game's token in place of the player's; the caller's
    // client is unchanged.
    ApiClient with_game_token{client.base, *text, client.http, client.env};
    auto second = detail::send_api_request(with_game_token, "GET", path, nullptr);
    // This is the last try, so a second 404 becomes null.
    if (second) return reply_text(*second);
    if (is_network(second.error())) return std::unexpected(std::move(second).error());
    return std::string("null");
}

}  // namespace mirelo::desktop
