#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app_state.h"
#include "base/result.h"
#include "records/catalogue.h"

namespace mirelo::desktop {

// A copy of the catalogue's game, taken under the core lock and released
// before it returns; "That game isn't in your library." when there is none.
Result<Game> find_game_record(AppState& state, std::string_view id);

// Refuses to touch a game that runs ("Close {} first.") or installs; another
// game running or installing is no reason to refuse.
std::optional<std::string> install_busy_guard(AppState& state, const Game& game);

}  // namespace mirelo::desktop
