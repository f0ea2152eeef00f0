#pragma once

#include <memory>
#include <string>

#include "app_state.h"
#include "command.h"
#include "platform/process.h"

namespace mirelo::desktop {

// Starts the game when no game runs, minimises the main window and leaves
// the process to a watcher thread; answers null once the game has started.
CommandResult launch(AppState& state, const std::string& game_id);

// Waits for the game to end, frees the running slot, emits game-exited with
// the exit code (null when it could not be read) and brings the window back.
void watch_game_process(std::shared_ptr<Port> port, std::shared_ptr<Slot> running, std::string game_id,
                        platform::ChildProcess process);

}  // namespace mirelo::desktop
