#pragma once

// What the player does to an installed game's folder outside an install.

#include <string>

#include "app_state.h"
#include "command.h"

namespace mirelo::desktop {

// Each refuses while the same game runs, installs or is being moved.
CommandResult rollback(AppState& state, const std::string& game_id);      // the view
CommandResult uninstall(AppState& state, const std::string& game_id);     // the view
CommandResult clear_chunks(AppState& state, const std::string& game_id);  // the bytes freed
// Plans under the core lock, copies without it, finishes under it again;
// answers {"leftover": bool}.
CommandResult move_game(AppState& state, const std::string& game_id, const std::string& parent);

}  // namespace mirelo::desktop
