/*
 * Carries out the commands that choose the launcher's folders, open one of them, or change one
 * game's settings. The settings live in the shared core, so they are read and changed under the
 * core lock and written to disk before it is released. A command that changes something then
 * answers with a view built after the lock's scope has ended, and a failed step returns its error
 * at once.
 */
#include "folder_settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "app/moves.h"
#include "game/executable.h"
#include "game_lookup.h"
#include "local/folders.h"
#include "local/log.h"
#include "local/settings_file.h"
#include "platform/fs.h"
#include "player_errors.h"
#include "views.h"

namespace mirelo::desktop {

namespace {

namespace fs = std::filesystem;

CommandResult view_answer(AppState& state) { return JsonText{write_view_json(build_launcher_view(state))}; }

Result<void> mark_folders_chosen(AppState& state) {
    std::lock_guard lock(state.core_lock);
    state.core.settings.folders_chosen = true;
    return write_settings(state.core.settings);
}

Result<void> create_folder(const fs::path& folder) {
    TRY(platform::create_directories(folder));
    return {};
}

}  // namespace

CommandResult choose_folders(AppState& state, const FolderChoice& choice) {
    if (!choice.keep) {
        if (choice.data) {
            const fs::path data(*choice.data);
            if (!data.is_absolute()) return refusal("Choose a full path.");
            // The answer is saved before the move, so a move that fails still leaves the question
            // marked as answered.
            TRY(mark_folders_chosen(state));
            TRY(move_data_folder(data));
        }
        if (choice.library) {
            TRY(set_folder_registry(fs::path(*choice.library), std::nullopt));
        }
    }
    // With `keep` this is the one step taken; after a data move it writes the settings a second
    // time.
    TRY(mark_folders_chosen(state));
    return view_answer(state);
}

CommandResult open_folder(AppState& state, const std::string& which, std::optional<std::string> game_id) {
    fs::path target;
    bool is_log = false;
    if (which == "data") {
        target = data_folder();
    } else if (which == "library") {
        target = library_folder();
    } else if (which == "install" || which == "saves") {
        auto id = TRY(require_game_id(std::move(game_id)));
        auto game = TRY(find_game_record(state, id));
        if (which == "install") {
            std::lock_guard lock(state.core_lock);
            target = game_folder(state.core.settings, game);
        } else {
            target = game_data_folder(game);
            // A game can list several save folders and the first is opened; without any, the
            // game's data folder is.
            if (!game.folders.saves.empty()) target /= game.folders.saves.front();
        }
    } else if (which == "logs") {
        target = log_path();
        is_log = true;
    } else {
        return refusal("Unknown folder.");
    }

    if (is_log) {
        TRY(create_folder(target.parent_path()));
        // The log is a file, so its parent is created above and a missing log gets a first line,
        // giving the handler something to open.
        if (!platform::file_type(target)) append_log("log opened");
    } else {
        TRY(create_folder(target));
    }
    if (!state.port->open_address(target.string())) {
        return refusal(fmt::format("Couldn't open {}.", is_log ? "Notepad" : "File Explorer"));
    }
    return JsonText{"null"};
}

CommandResult save_game_settings(AppState& state, const GameSettingsChange& change) {
    auto game = TRY(find_game_record(state, change.game));
    {
        std::lock_guard lock(state.core_lock);
        auto& settings = state.core.settings;
        if (change.channel) {
            const bool is_offered = std::ranges::any_of(
                game.channels, [&](const ChannelInfo& channel) { return channel.id == *change.channel; });
            if (!is_offered) return refusal("That channel isn't offered for this game.");
            game_settings_entry(settings, game.id).channel = *change.channel;
        }
        // A parent folder wins over `install_dir` when a change carries both.
        if (change.install_parent) {
            TRY(choose_install_parent(settings, game, fs::path(*change.install_parent)));
        } else if (change.install_dir) {
            // An executable in the current folder means the game is installed there, and pointing
            // the setting elsewhere would lose track of it.
            if (find_executable(game, game_folder(settings, game))) {
                return refusal(fmt::format("Move {} instead of choosing a new folder.", game.name));
            }
            // A relative folder would follow the launcher's working folder.
            if (!change.install_dir->empty() && !fs::path(*change.install_dir).is_absolute()) {
                return refusal("Choose a folder.");
            }
            auto& entry = game_settings_entry(settings, game.id);
            // An empty text clears the player's choice, a full path is stored, and a relative one
            // such as "games/a" was refused above.
            if (change.install_dir->empty()) {
                entry.install_dir.reset();
            } else {
                entry.install_dir = fs::path(*change.install_dir);
            }
        }
        if (change.last == true) settings.last_game = game.id;
        if (change.pinned) game_settings_entry(settings, game.id).pinned = *change.pinned;
        // Following the launcher's setting drops the game's own choice and its hold, and an
        // `auto_update` in the same change is ignored.
        if (change.follow_auto_update == true) {
            auto& entry = game_settings_entry(settings, game.id);
            entry.auto_update.reset();
            entry.update_held = false;
        } else if (change.auto_update) {
            game_settings_entry(settings, game.id).auto_update = *change.auto_update;
        }
        // Comes after the follow step, so a change with both `follow_auto_update` and
        // `update_held` true ends with updates held.
        if (change.update_held) game_settings_entry(settings, game.id).update_held = *change.update_held;
        TRY(write_settings(settings));
    }
    return view_answer(state);
}

}  // namespace mirelo::desktop
