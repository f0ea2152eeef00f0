#pragma once

#include "base/result.h"
#include "records/catalogue.h"
#include "records/settings.h"

namespace mirelo {

// The player's Roll back and Uninstall: the engine's step on the game's
// folder, then the game's settings brought in line with the disk and saved.
// A folder that is not a full path is refused, so nothing is deleted
// relative to the working folder.

// Holds the game at the restored build: no known build, no automatic update.
// A failed rollback leaves the settings untouched, creating no entry.
[[nodiscard]] Result<void> rollback_game(Settings& settings, const Game& game);

// Forgets the installed build, channel and notes; the chosen folder and the
// player's choices stay for the next install.
[[nodiscard]] Result<void> uninstall_game(Settings& settings, const Game& game);

}  // namespace mirelo
