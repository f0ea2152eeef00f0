#include "app/status.h"

#include <fmt/format.h>

namespace mirelo {

Expected<Status, ApiError> fetch_game_status(const ApiClient& client, const Game& game) {
    return api_request<Status>(client, "GET", fmt::format("/launcher/games/{}/status", encode_path_segment(game.id)));
}

Expected<Status, ApiError> account_status(CoreApp& core, const Game& game) {
    auto status = fetch_game_status(core.api, game);
    if (!status) {
        const auto* refusal = std::get_if<ApiError::Api>(&status.error().value);
        // Forgetting the sign-in cannot fail.
        if (refusal != nullptr && refusal->status == 401) (void)set_token(core, std::nullopt);
    }
    return status;
}

void sign_out(CoreApp& core) {
    // The token goes whatever the service answers.
    (void)api_request<json::Value>(core.api, "POST", "/auth/signout", json::Value(json::Object{}));
    (void)set_token(core, std::nullopt);
    // A failed reload keeps the list already loaded.
    (void)refresh_catalogue(core);
}

json::Value status_to_json(const Status& status) { return json::to_value(status); }

}  // namespace mirelo
