#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core_app.h"
#include "app/install_road.h"
#include "base/result.h"
#include "console.h"
#include "records/catalogue.h"

namespace mirelo::cli {

// The commands that need no game. Each prints its own result.
[[nodiscard]] Result<void> sign_in_command(CoreApp& core, bool no_browser, const Console& console);
[[nodiscard]] Result<void> sign_out_command(CoreApp& core);
[[nodiscard]] Result<void> games_command(const CoreApp& core, const Console& console);
// Uninstalls every known folder that holds a build. A folder's uninstall
// does its best and cannot fail, so there is no per-folder error line.
[[nodiscard]] Result<void> uninstall_games_command(const CoreApp& core);
[[nodiscard]] Result<void> forget_game_data_command(const CoreApp& core);

// The commands on the chosen game.
[[nodiscard]] Result<void> status_command(CoreApp& core, const Game& game, const Console& console);
[[nodiscard]] Result<void> check_command(const CoreApp& core, const Game& game, const Console& console);
[[nodiscard]] Result<void> launch_command(CoreApp& core, const Game& game, const Console& console);
[[nodiscard]] Result<void> rollback_command(CoreApp& core, const Game& game);
[[nodiscard]] Result<void> uninstall_command(CoreApp& core, const Game& game);
// `install` and `verify`; `build` installs that build of the channel
// instead of its current one.
[[nodiscard]] Result<void> install_command(CoreApp& core, const Game& game, bool verify,
                                           const std::optional<std::string>& build, const Console& console,
                                           const InstallRoadServices& services = {});

}  // namespace mirelo::cli
