/*
 * Carries out rollback, uninstall, clearing chunks and moving for one game. Each starts in
 * guarded_game, which refuses a game that is not found or is busy, and then uses the settings
 * under core_lock. A move also holds a claim on the game, because it lets go of core_lock while it
 * copies.
 */
#include "folder_commands.h"

#include <fmt/format.h>

#include "app/game_actions.h"
#include "app/moves.h"
#include "game_lookup.h"
#include "install/upkeep.h"
#include "local/folders.h"
#include "local/log.h"
#include "player_errors.h"
#include "views.h"

namespace mirelo::desktop {

namespace {

Result<Game> guarded_game(AppState& state, const std::string& game_id) {
    auto game = TRY(find_game_record(state, game_id));
    if (auto refused = install_busy_guard(state, game)) return refusal(std::move(*refused));
    return game;
}

// Runs the action on the settings under core_lock and answers with a new view, built once the lock
// is released. A failed action returns its error and no view.
template <class Action>
CommandResult change_then_view(AppState& state, const std::string& game_id, Action action) {
    auto game = TRY(guarded_game(state, game_id));
    {
        std::lock_guard lock(state.core_lock);
        TRY(action(state.core.settings, game));
    }
    return JsonText{write_view_json(build_launcher_view(state))};
}

// Ends the move's claim however the move ends.
struct MovingClaim {
    AppState& state;
    const std::string& game_id;
    ~MovingClaim() { state.stop_moving(game_id); }
};

}  // namespace

CommandResult rollback(AppState& state, const std::string& game_id) {
    return change_then_view(state, game_id,
                            [](Settings& settings, const Game& game) { return rollback_game(settings, game); });
}

CommandResult uninstall(AppState& state, const std::string& game_id) {
    return change_then_view(state, game_id,
                            [](Settings& settings, const Game& game) { return uninstall_game(settings, game); });
}

CommandResult clear_chunks(AppState& state, const std::string& game_id) {
    auto game = TRY(guarded_game(state, game_id));
    std::lock_guard lock(state.core_lock);
    auto freed = TRY(clear_chunk_store(game_folder(state.core.settings, game)));
    // The freed figure alone is the JSON value, a bare number.
    return JsonText{std::to_string(freed)};
}

CommandResult move_game(AppState& state, const std::string& game_id, const std::string& parent) {
    auto game = TRY(guarded_game(state, game_id));
    if (!state.start_moving(game.id)) return refusal(std::string(moving_refusal));
    // Made only after start_moving succeeds, since its destructor would otherwise end a claim this
    // call does not hold. It refers to game.id, so game must be declared before it and destroyed
    // after it.
    MovingClaim claim{state, game.id};

    auto planned = TRY([&] {
        std::lock_guard lock(state.core_lock);
        return plan_move(state.core.settings, game, std::filesystem::path(parent));
    }());
    if (!planned) return JsonText{R"({"leftover":false})"};
    const auto& plan = *planned;

    // Runs without core_lock, so other commands can take it during the copy. A failure returns
    // here, before finish_move touches the settings.
    TRY(copy_game_folder(game.name, plan.from, plan.to, plan.manifest));
    auto leftover = TRY([&] {
        std::lock_guard lock(state.core_lock);
        return finish_move(state.core.settings, game, plan.from, plan.to);
    }());
    append_log(fmt::format("move_game {} -> {} leftover={}", game.id, plan.to.string(), leftover));
    return JsonText{leftover ? R"({"leftover":true})" : R"({"leftover":false})"};
}

}  // namespace mirelo::desktop
