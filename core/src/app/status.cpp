#include "app/status.h"

#include <fmt/format.h>

namespace mirelo {

std::expected<Status, ApiError> fetch_game_status(const ApiClient& client, const Game& game) {
    return api_request<Status>(client, "GET", fmt::format("/launcher/games/{}/status", encode_path_segment(game.id)));
}

json::Value status_to_json(const Status& status) { return json::to_value(status); }

}  // namespace mirelo
