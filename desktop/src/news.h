#pragma once

// A game's latest posts and its leaderboards, as the game page asks for them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "base/api_error.h"
#include "base/result.h"
#include "json/record.h"

namespace mirelo::desktop {

struct NewsPost {
    std::string id;
    std::string slug;
    std::string title;
    std::optional<std::string> summary;
    std::int64_t publish_at = 0;

    friend bool operator==(const NewsPost&, const NewsPost&) = default;
};

// The game whose news is the studio's own rather than a devlog.
inline constexpr std::string_view older_game_id = "ormsveld";

// ASCII lower-case letters, digits and "-" only; the empty text passes.
bool is_game_id_text(std::string_view text);

// The request path for `game` (the older game when none); none when the id
// holds any other character, and then nothing is asked.
std::optional<std::string> news_path(const std::optional<std::string>& game);

// GET the news path; every post must read whole, or the call fails.
Expected<std::vector<NewsPost>, ApiError> fetch_news(const ApiClient& client, const std::optional<std::string>& game);

// The posts as the page gets them: keys in the record's order, a missing
// summary as null.
std::string news_text(const std::vector<NewsPost>& posts);

// The news command's answer, with the core lock held around it: the posts'
// JSON text, or the error of a failed request or reply.
Result<std::string> news_answer(const ApiClient& client, const std::optional<std::string>& game);

// The leaderboard command's answer, given a copy of the core's client made
// under the lock: the service's reply text as it came, "null", or the
// error of a service that cannot be reached. A 404 for a signed-in player
// is asked once more with a game token.
Result<std::string> leaderboard_answer(const ApiClient& client, std::string_view game, std::string_view mode);

}  // namespace mirelo::desktop

namespace mirelo::json {

template <>
struct RecordTraits<desktop::NewsPost> {
    static constexpr std::string_view name = "NewsPost";
    static constexpr auto fields = std::tuple{
        field("id", &desktop::NewsPost::id),
        field("slug", &desktop::NewsPost::slug),
        field("title", &desktop::NewsPost::title),
        field("summary", &desktop::NewsPost::summary, Presence::optional),
        field("publish_at", &desktop::NewsPost::publish_at),
    };
};

}  // namespace mirelo::json
