/*
 * Answers the page's requests that reach outside the launcher, such as links, leaderboards and the
 * launcher's own update. A command takes what it needs from the shared AppState, lets a helper do
 * the work, and wraps the outcome as JSON text, while TRY ends it early with the helper's error.
 * The core lock guards the client and the settings: the news request keeps it for its whole
 * length, and the others copy values out under it and go on without it. Installing an update is
 * the one command that ends the program, so its steps depend on their order.
 */
#include "outside_commands.h"

#include <fmt/format.h>

#include "app/takeover.h"
#include "game_lookup.h"
#include "json/writer.h"
#include "local/settings_file.h"
#include "news.h"
#include "platform/environment.h"
#include "player_errors.h"
#include "product/product.h"
#include "self_update.h"
#include "shortcut.h"
#include "views.h"

namespace mirelo::desktop {

namespace {

// The text must already be JSON, since it is wrapped without quoting or escaping.
CommandResult text_answer(Result<std::string> answer) { return JsonText{TRY(std::move(answer))}; }

ApiClient client_copy(AppState& state) {
    std::lock_guard lock(state.core_lock);
    return state.core.api;
}

Environment running_environment(AppState& state) {
    std::lock_guard lock(state.core_lock);
    return state.core.settings.environment;
}

// A failed address is handed on as it is, so open_link gets the error too; the port is reached
// only from its callback.
CommandResult opened(AppState& state, Result<std::string> address) {
    TRY(open_link(std::move(address), [&](std::string checked) { return state.port->open_address(checked); }));
    return JsonText{"null"};
}

// The core lock is held only to read the environment and take the client's
// connections, never across the feed's requests.
Result<SelfUpdater> running_updater(AppState& state) {
    // Declared outside the block so that both outlive the lock; the environment's first value is
    // overwritten below.
    std::shared_ptr<HttpClient> http;
    Environment environment = Environment::production;
    {
        std::lock_guard lock(state.core_lock);
        http = state.core.api.http;
        environment = state.core.settings.environment;
    }
    return state.build_updater(environment, std::move(http));
}

}  // namespace

std::string launcher_updates_elsewhere_text(std::string_view version) {
    return fmt::format("{} {} is available. This copy can't replace itself; update it the way you installed it.",
                       product().launcher_name, version);
}

CommandResult news(AppState& state, const std::optional<std::string>& game) {
    std::lock_guard lock(state.core_lock);
    return text_answer(news_answer(state.core.api, game));
}

// The copied client is a temporary that lives until the whole expression ends, so the request can
// use it with the core lock free.
CommandResult leaderboard(AppState& state, const std::string& game_id, const std::string& mode) {
    return text_answer(leaderboard_answer(client_copy(state), game_id, mode));
}

CommandResult open_site(AppState& state, const std::string& link, const std::optional<std::string>& game_id,
                        const std::optional<std::string>& slug) {
    const auto environment = running_environment(state);
    std::optional<Game> game;
    // Without an id the address is built with a null game; a lookup that fails ends the command
    // before anything opens.
    if (game_id) game = TRY(find_game_record(state, *game_id));
    return opened(state, site_link_address(product(), environment, game ? &*game : nullptr, link, slug));
}

CommandResult open_url(AppState& state, const std::string& url) {
    return opened(state, url_link_address(product(), url));
}

CommandResult make_shortcut(AppState& state, const std::string& game_id) {
    auto game = TRY(find_game_record(state, game_id));
    auto shortcut = TRY(create_desktop_shortcut(game.name, game.id));
    return JsonText{json::to_compact_string(shortcut.string())};
}

CommandResult answer_legacy(AppState& state, bool remove) {
    if (remove) {
        // A failed uninstaller returns here, so the answer is not recorded.
        TRY(run_legacy_uninstaller());
    }
    {
        // The block ends the lock before the view is built from the same state.
        std::lock_guard lock(state.core_lock);
        state.core.settings.legacy_uninstall_answered = true;
        (void)write_settings(state.core.settings);
    }
    return JsonText{write_view_json(build_launcher_view(state))};
}

CommandResult check_launcher_update(AppState& state) {
    auto updater = TRY(running_updater(state));
    auto offer = TRY(desktop::check_launcher_update(updater));
    // A package or a build has no AppImage to replace: the newer version is
    // told, never offered.
    if (offer && !platform::environment_variable("APPIMAGE")) {
        return refusal(launcher_updates_elsewhere_text(offer->version));
    }
    return JsonText{launcher_update_offer_text(offer)};
}

CommandResult install_launcher_update(AppState& state) {
    LauncherInstall install;
    // Read one after the other, each under its own mutex; neither stays held.
    install.is_busy = state.installing_id.get().has_value() || state.running->get().has_value();
    install.appimage = platform::environment_variable("APPIMAGE");
    install.on_progress = [port = state.port](const LauncherUpdateProgress& progress) {
        port->emit("launcher-update-progress", launcher_update_progress_text(progress));
    };
    // The new launcher would otherwise start while this one still holds the single-instance lock.
    install.before_start = [&state] { state.release_instance(); };
    // The started launcher's handle is kept until this one ends.
    [[maybe_unused]] auto started =
        TRY(desktop::install_launcher_update(install, [&state] { return running_updater(state); }));
    // Reached only after a successful start; exit is queued without waiting, so the answer below
    // is still returned.
    state.port->exit(0);
    return JsonText{"null"};
}

}  // namespace mirelo::desktop
