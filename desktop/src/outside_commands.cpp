#include "outside_commands.h"

#include "app/settings_file.h"
#include "app/takeover.h"
#include "game_lookup.h"
#include "json/writer.h"
#include "news.h"
#include "player_errors.h"
#include "product/product.h"
#include "shortcut.h"
#include "views.h"

namespace mirelo::desktop {

namespace {

CommandAnswer text_answer(Expected<std::string, std::string> answer) {
    if (!answer) return std::unexpected(std::move(answer.error()));
    return JsonText{std::move(*answer)};
}

ApiClient client_copy(AppState& state) {
    std::lock_guard lock(state.core_lock);
    return state.core.api;
}

Environment running_environment(AppState& state) {
    std::lock_guard lock(state.core_lock);
    return state.core.settings.environment;
}

CommandAnswer opened(AppState& state, const std::expected<std::string, std::string>& address) {
    if (auto refused = open_link(address, [&](std::string checked) { return state.port->open_address(checked); })) {
        return std::unexpected(std::move(*refused));
    }
    return JsonText{"null"};
}

}  // namespace

CommandAnswer news(AppState& state, const std::optional<std::string>& game) {
    std::lock_guard lock(state.core_lock);
    return text_answer(news_answer(state.core.api, game));
}

CommandAnswer leaderboard(AppState& state, const std::string& game_id, const std::string& mode) {
    return text_answer(leaderboard_answer(client_copy(state), game_id, mode));
}

CommandAnswer open_site(AppState& state, const std::string& link, const std::optional<std::string>& game_id,
                        const std::optional<std::string>& slug) {
    const auto environment = running_environment(state);
    std::optional<Game> game;
    if (game_id) game = TRY(find_game_record(state, *game_id));
    return opened(state, site_link_address(product(), environment, game ? &*game : nullptr, link, slug));
}

CommandAnswer open_url(AppState& state, const std::string& url) { return opened(state, url_link_address(url)); }

CommandAnswer make_shortcut(AppState& state, const std::string& game_id) {
    auto game = TRY(find_game_record(state, game_id));
    auto shortcut = create_desktop_shortcut(game.name, game.id);
    if (!shortcut) return std::unexpected(std::move(shortcut.error()));
    return JsonText{json::to_compact_string(shortcut->string())};
}

CommandAnswer answer_legacy(AppState& state, bool remove) {
    if (remove) {
        if (auto removed = run_legacy_uninstaller(); !removed) return std::unexpected(error_text(removed.error()));
    }
    {
        std::lock_guard lock(state.core_lock);
        state.core.settings.legacy_uninstall_answered = true;
        (void)write_settings(state.core.settings);
    }
    return JsonText{write_view_json(build_launcher_view(state))};
}

}  // namespace mirelo::desktop
