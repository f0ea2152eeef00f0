#pragma once

// Steering the running install, and the launcher-wide settings.

#include <cstdint>
#include <optional>

#include "app_state.h"
#include "command.h"

namespace mirelo::desktop {

struct SettingsChange {
    std::optional<std::uint64_t> bandwidth_limit;
    std::optional<bool> auto_update;
    std::optional<bool> close_quits;
};

// Null. Sets the flag of the current control record even when no install runs.
CommandResult pause_install(AppState& state, bool paused);
// Null. Wakes a paused engine so it stops, then holds the game's updates.
CommandResult cancel_install(AppState& state);
// The view, or the sentence for a failed save (the values stay in memory).
CommandResult save_settings(AppState& state, const SettingsChange& change);

}  // namespace mirelo::desktop
