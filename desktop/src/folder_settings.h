#pragma once

// Where the launcher keeps its data and games, showing those folders, and
// one game's own settings.

#include <optional>
#include <string>

#include "app_state.h"
#include "command.h"

namespace mirelo::desktop {

struct FolderChoice {
    std::optional<std::string> library;
    std::optional<std::string> data;
    bool keep = false;
};

// Moves the data folder and records the library folder unless `keep`, marks
// the question answered; the view.
CommandResult choose_folders(AppState& state, const FolderChoice& choice);

// "data", "library", "install", "saves" or "logs", created when missing and
// opened with the desktop's handler; null.
CommandResult open_folder(AppState& state, const std::string& which, std::optional<std::string> game_id);

struct GameSettingsChange {
    std::string game;
    std::optional<std::string> channel;
    std::optional<std::string> install_dir;
    std::optional<std::string> install_parent;
    std::optional<bool> last;
    std::optional<bool> pinned;
    std::optional<bool> auto_update;
    std::optional<bool> follow_auto_update;
    std::optional<bool> update_held;
};

// Applies the given changes in a fixed order, saves, and answers the view.
CommandResult save_game_settings(AppState& state, const GameSettingsChange& change);

}  // namespace mirelo::desktop
