/*
 * Turns one argument list into one command, and its outcome into an exit code. The parsed line is
 * settled first (token file, absolute folder), then the core is loaded, the catalogue refreshed
 * and a game chosen. Commands are dispatched between these stages, each as soon as what it needs
 * is ready, so sign-in and sign-out need neither a catalogue nor a game. Failures travel back as a
 * Result and are printed once, in cli_main.
 */
#include "run_cli.h"

#include <fmt/format.h>

#include "command_line.h"
#include "commands.h"
#include "error_report.h"
#include "install/upkeep.h"
#include "local/settings_file.h"
#include "platform/environment.h"
#include "product/product.h"

namespace mirelo::cli {

namespace {

// The game the second-stage commands act on: --game's, or the catalogue's first.
Result<Game> choose_game(const CoreApp& core, const std::optional<std::string>& id) {
    // An id that was asked for goes to the lookup even without a catalogue, so offline it gives
    // the lookup's error and not the empty-library one below.
    if (id) return find_game(core, *id);
    if (!core.catalogue || core.catalogue->games.empty()) {
        return std::unexpected(CoreError::message("the library is empty (sign in, or check the connection)"));
    }
    return core.catalogue->games.front();
}

}  // namespace

Result<void> run_cli(std::vector<std::string> arguments, const Console& console, CoreServices services,
                     const InstallRoadServices& install_services) {
    CommandLine line = parse_command_line(std::move(arguments));
    if (line.token_file) {
        // Handed over through the environment, so it has to be set before load_core_app runs.
        TRY(platform::set_environment_variable(product().env_prefix + "_TOKEN_FILE", *line.token_file));
    }
    const std::string& command = line.command;
    // Kept in the settings and read again from other working folders, so
    // anchored to this one now.
    if (line.dir && !line.dir->empty()) line.dir = TRY(platform::absolute_path(*line.dir)).string();

    // A folder given alone is cleaned up without the core: no settings, no
    // sign-in, no requests.
    if (command == "uninstall" && !line.game && line.dir) {
        uninstall_folder(*line.dir);
        return {};
    }

    CoreApp core =
        load_core_app(line.staging ? EnvironmentChoice::staging : EnvironmentChoice::keep, std::move(services));

    if (command == "signin") return sign_in_command(core, line.no_browser, console);
    if (command == "signout") return sign_out_command(core);
    if (command == "uninstall-games") return uninstall_games_command(core);
    if (command == "forget-game-data") return forget_game_data_command(core);

    // A failed refresh keeps the cached list, or none.
    static_cast<void>(refresh_catalogue(core));
    if (command == "games") return games_command(core, console);

    Game game = TRY(choose_game(core, line.game));
    // Changed before the dispatch, so the command below already works with the folder and channel
    // given on this run.
    if (line.dir || line.channel) {
        auto& entry = game_settings_entry(core.settings, game.id);
        if (line.dir) entry.install_dir = std::filesystem::path(*line.dir);
        if (line.channel) entry.channel = *line.channel;
    }

    if (command == "status") return status_command(core, game, console);
    if (command == "check") return check_command(core, game, console);
    if (command == "launch") return launch_command(core, game, console);
    if (command == "rollback") return rollback_command(core, game);
    if (command == "uninstall") return uninstall_command(core, game);
    if (command == "install" || command == "verify") {
        return install_command(core, game, command == "verify", line.build, console, install_services);
    }
    // Reached only once a game has been chosen: with an empty library, even a misspelt command
    // gets the library error instead of this one.
    return std::unexpected(CoreError::message(fmt::format("unknown command {}", command)));
}

int cli_main(std::vector<std::string> arguments, const Console& console, CoreServices services,
             const InstallRoadServices& install_services) {
    auto result = run_cli(std::move(arguments), console, std::move(services), install_services);
    if (result) return 0;
    // The report goes to the error stream, so standard output holds nothing but what the command
    // wrote.
    console.err(error_report(result.error()));
    return 1;
}

}  // namespace mirelo::cli
