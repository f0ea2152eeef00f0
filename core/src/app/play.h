#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "platform/process.h"
#include "records/catalogue.h"
#include "records/settings.h"

namespace mirelo {

// Starts the game from its folder in the settings, on its channel, with
// the given sign-in token (none when signed out), then records it as the
// last one played: its last_played_at and the settings' last_game, saved.
// The game runs even when that save fails; the settings in memory keep the
// new values. A failed start leaves the settings as they were.
[[nodiscard]] Result<platform::ChildProcess> launch_game(Settings& settings, const Game& game,
                                                         const std::optional<std::string>& token);

}  // namespace mirelo
