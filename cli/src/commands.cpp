/*
 * Carries out commands by calls on the launcher core and writes results through the Console;
 * errors go back to the caller in the Result rather than being printed here. Some commands walk
 * the whole catalogue or the known install folders, while the rest work on one game the caller has
 * chosen. Those that report data build a JSON value and leave its layout to print_json.
 */
#include "commands.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/game_actions.h"
#include "app/moves.h"
#include "app/play.h"
#include "app/status.h"
#include "app/update_check.h"
#include "auth/browser_sign_in.h"
#include "install/record.h"
#include "install/upkeep.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/writer.h"
#include "local/folders.h"
#include "platform/fs.h"
#include "platform/path_inside.h"
#include "platform/process.h"
#include "product/product.h"

namespace mirelo::cli {

namespace fs = std::filesystem;

// The address is printed before the wait for the sign-in to complete, and must be read before
// `sign_in` is moved away. A token is stored only once that wait has succeeded.
Result<void> sign_in_command(CoreApp& core, bool no_browser, const Console& console) {
    auto sign_in = TRY(prepare_browser_sign_in(environment_info(product().environments, core.api.env).site));
    console.out(fmt::format("SIGNIN_URL {}\n", sign_in.browser_address));
    // Whether a browser opens is not ours to know; the printed address
    // can be opened by hand.
    if (!no_browser) static_cast<void>(platform::open_with_desktop(sign_in.browser_address));
    // Nothing here triggers this signal, so the command itself never cancels the wait.
    CancelSignal never;
    auto token = TRY(complete_browser_sign_in(std::move(sign_in), core.api, never, product()));
    TRY(set_token(core, std::move(token)));
    console.out("Signed in.\n");
    return {};
}

Result<void> sign_out_command(CoreApp& core) {
    sign_out(core);
    return {};
}

Result<void> games_command(const CoreApp& core, const Console& console) {
    json::Array games;
    for (const auto& game : catalogue_games(core)) {
        games.push_back(json::Object{
            {"id", json::Value(game.id)},
            {"installDir", json::Value(game_folder(core.settings, game).string())},
            {"name", json::Value(game.name)},
            {"state", json::Value(game.state)},
            {"you", json::to_value(game.you)},
        });
    }
    print_json(console, json::Object{
                            {"games", json::Value(std::move(games))},
                            {"signedIn", json::Value(core.api.bearer_token.has_value())},
                        });
    return {};
}

Result<void> uninstall_games_command(const CoreApp& core) {
    for (const auto& folder : known_game_folders(core)) {
        if (!read_install_index(folder).build) continue;
        uninstall_folder(folder);
    }
    return {};
}

// A data folder with no install below it is removed whole. With one, say at data/game, only the
// settings file and the named save folders go, so the build stays. Removal results are dropped, so
// one failure does not keep the remaining games from their turn.
Result<void> forget_game_data_command(const CoreApp& core) {
    auto folders = known_game_folders(core);
    auto launcher_data = data_folder();
    for (const auto& game : catalogue_games(core)) {
        auto data = game_data_folder(game);
        // A name of several parts, such as "a/b", never equals a single last component, so that
        // game is skipped.
        if (data.filename() != game.folders.data) continue;
        // The launcher's own settings, sign-in cache and library may sit
        // there; deleting the folder would take them along.
        if (platform::resolves_inside(launcher_data, data)) continue;
        // The list covers the known folders of the whole catalogue, since another game's install
        // below this folder must survive too.
        bool holds_install = std::any_of(folders.begin(), folders.end(), [&](const fs::path& folder) {
            return platform::path_text_within(folder, data) && read_install_index(folder).build.has_value();
        });
        if (!holds_install) {
            static_cast<void>(platform::remove_tree(data));
            continue;
        }
        static_cast<void>(platform::remove_file(data / "launcher-settings.json"));
        for (const auto& save : game.folders.saves) {
            // An absolute name would replace `data` in this join, and an empty one would give
            // `data` itself, install included; the test below stops both before anything is
            // removed.
            auto saves = data / save;
            // A name that leads out of the data folder is no save folder of it.
            if (save.empty() || !platform::resolves_inside(saves, data) ||
                platform::resolves_inside(launcher_data, saves))
                continue;
            static_cast<void>(platform::remove_tree(saves));
        }
    }
    return {};
}

Result<void> status_command(CoreApp& core, const Game& game, const Console& console) {
    // Read before account_status, which gets the core as non-const and could change it. Without a
    // status, "server" is null and the command still succeeds.
    bool signed_in = core.api.bearer_token.has_value();
    auto status = account_status(core, game);
    print_json(console, json::Object{
                            {"game", json::Value(game.id)},
                            {"server", status ? status_to_json(*status) : json::Value()},
                            {"signedIn", json::Value(signed_in)},
                        });
    return {};
}

Result<void> check_command(const CoreApp& core, const Game& game, const Console& console) {
    auto update = TRY(check_update(core, game));
    // Read back into a value so its keys print in byte order.
    auto value = json::read_document<json::Value>(update_check_text(update, json::Style::compact));
    if (!value) return std::unexpected(CoreError(std::move(value).error()));
    print_json(console, *value);
    return {};
}

Result<void> launch_command(CoreApp& core, const Game& game, const Console& console) {
    // Success means only that the process was started; the game's own exit code is not looked at.
    auto child = TRY(launch_game(core.settings, game, core.api.bearer_token));
    console.out(fmt::format("Started pid {}\n", child.id()));
    return {};
}

Result<void> rollback_command(CoreApp& core, const Game& game) { return rollback_game(core.settings, game); }

Result<void> uninstall_command(CoreApp& core, const Game& game) { return uninstall_game(core.settings, game); }

}  // namespace mirelo::cli
