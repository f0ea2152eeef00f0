/*
 * Finds a catalogue game by id, and tells whether a game is running, installing or being moved.
 */
#include "game_lookup.h"

#include <fmt/format.h>

#include "player_errors.h"

namespace mirelo::desktop {

Result<Game> find_game_record(AppState& state, std::string_view id) {
    std::lock_guard lock(state.core_lock);
    return find_game(state.core, id);
}

// None means the game is free, which holds only for the moment of asking.
std::optional<std::string> install_busy_guard(AppState& state, const Game& game) {
    if (state.running->get() == game.id) return fmt::format("Close {} first.", game.name);
    if (state.installing_id.get() == game.id) return std::string("Wait for the install to finish, or stop it first.");
    if (state.is_moving(game.id)) return std::string(moving_refusal);
    return std::nullopt;
}

}  // namespace mirelo::desktop
