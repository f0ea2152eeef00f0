/*
 * Starts a game and follows it until it ends, with the running slot as the link between the two.
 * `launch` claims the slot first, then hands the process to a detached thread that empties the
 * slot and tells the page. A path on which no watcher takes over has to empty the slot itself.
 */
#include "game_watch.h"

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "app/play.h"
#include "events.h"
#include "game_lookup.h"
#include "player_errors.h"

namespace mirelo::desktop {

CommandResult launch(AppState& state, const std::string& game_id) {
    auto game = TRY(find_game_record(state, game_id));
    // `claim` gives back the id already in the slot, or nothing once the slot is this game's.
    if (auto holder = state.running->claim(game.id)) {
        if (*holder == game.id) return refusal(fmt::format("{} is already running.", game.name));
        return refusal("Another game is running. Close it first.");
    }
    // A game copied away by a move would start from the folder about to be deleted.
    if (state.is_moving(game.id)) {
        state.running->set(std::nullopt);
        return refusal(std::string(moving_refusal));
    }
    auto process = [&] {
        std::lock_guard lock(state.core_lock);
        return launch_game(state.core.settings, game, state.core.api.bearer_token);
    }();
    if (!process) {
        state.running->set(std::nullopt);
        return std::unexpected(std::move(process).error());
    }
    state.port->minimize_window();
    try {
        std::thread(watch_game_process, state.port, state.running, game.id, std::move(*process)).detach();
    } catch (const std::system_error&) {
        // Without a watcher nobody would ever free the slot.
        state.running->set(std::nullopt);
    }
    return JsonText{"null"};
}

void watch_game_process(std::shared_ptr<Port> port, std::shared_ptr<Slot> running, std::string game_id,
                        platform::ChildProcess process) {
    auto exit = process.wait();
    // Freed before the event goes out, so a page that reacts by launching again finds the slot
    // empty.
    running->set(std::nullopt);
    GameExitedEvent exited{.game = std::move(game_id), .code = std::nullopt};
    if (exit) exited.code = exit->code;
    port->emit("game-exited", event_json(exited));
    port->unminimize_window();
    port->focus_window();
}

}  // namespace mirelo::desktop
