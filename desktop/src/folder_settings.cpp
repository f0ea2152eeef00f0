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

CommandAnswer view_answer(AppState& state) { return JsonText{write_view_json(build_launcher_view(state))}; }

Expected<void, std::string> mark_folders_chosen(AppState& state) {
    std::lock_guard lock(state.core_lock);
    state.core.settings.folders_chosen = true;
    if (auto saved = write_settings(state.core.settings); !saved) return std::unexpected(error_text(saved.error()));
    return {};
}

Expected<void, std::string> create_folder(const fs::path& folder) {
    if (auto made = platform::create_directories(folder); !made) {
        return std::unexpected(error_text(CoreError(std::move(made.error()))));
    }
    return {};
}

}  // namespace

CommandAnswer choose_folders(AppState& state, const FolderChoice& choice) {
    if (!choice.keep) {
        if (choice.data) {
            const fs::path data(*choice.data);
            if (!data.is_absolute()) return std::unexpected(std::string("Choose a full path."));
            TRY(mark_folders_chosen(state));
            if (auto moved = move_data_folder(data); !moved) return std::unexpected(error_text(moved.error()));
        }
        if (choice.library) {
            if (auto set = set_folder_registry(fs::path(*choice.library), std::nullopt); !set) {
                return std::unexpected(error_text(set.error()));
            }
        }
    }
    TRY(mark_folders_chosen(state));
    return view_answer(state);
}

CommandAnswer open_folder(AppState& state, const std::string& which, std::optional<std::string> game_id) {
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
            if (!game.folders.saves.empty()) target /= game.folders.saves.front();
        }
    } else if (which == "logs") {
        target = log_path();
        is_log = true;
    } else {
        return std::unexpected(std::string("Unknown folder."));
    }

    if (is_log) {
        TRY(create_folder(target.parent_path()));
        if (!platform::file_type(target)) append_log("log opened");
    } else {
        TRY(create_folder(target));
    }
    if (!state.port->open_address(target.string())) {
        return std::unexpected(fmt::format("Couldn't open {}.", is_log ? "Notepad" : "File Explorer"));
    }
    return JsonText{"null"};
}

CommandAnswer save_game_settings(AppState& state, const GameSettingsChange& change) {
    auto game = TRY(find_game_record(state, change.game));
    {
        std::lock_guard lock(state.core_lock);
        auto& settings = state.core.settings;
        if (change.channel) {
            const bool is_offered = std::ranges::any_of(
                game.channels, [&](const ChannelInfo& channel) { return channel.id == *change.channel; });
            if (!is_offered) return std::unexpected(std::string("That channel isn't offered for this game."));
            game_settings_entry(settings, game.id).channel = *change.channel;
        }
        if (change.install_parent) {
            if (auto chosen = choose_install_parent(settings, game, fs::path(*change.install_parent)); !chosen) {
                return std::unexpected(error_text(chosen.error()));
            }
        } else if (change.install_dir) {
            if (find_executable(game, game_folder(settings, game))) {
                return std::unexpected(fmt::format("Move {} instead of choosing a new folder.", game.name));
            }
            // A relative folder would follow the launcher's working folder.
            if (!change.install_dir->empty() && !fs::path(*change.install_dir).is_absolute()) {
                return std::unexpected(std::string("Choose a folder."));
            }
            auto& entry = game_settings_entry(settings, game.id);
            if (change.install_dir->empty()) {
                entry.install_dir.reset();
            } else {
                entry.install_dir = fs::path(*change.install_dir);
            }
        }
        if (change.last == true) settings.last_game = game.id;
        if (change.pinned) game_settings_entry(settings, game.id).pinned = *change.pinned;
        if (change.follow_auto_update == true) {
            auto& entry = game_settings_entry(settings, game.id);
            entry.auto_update.reset();
            entry.update_held = false;
        } else if (change.auto_update) {
            game_settings_entry(settings, game.id).auto_update = *change.auto_update;
        }
        if (change.update_held) game_settings_entry(settings, game.id).update_held = *change.update_held;
        if (auto saved = write_settings(settings); !saved) return std::unexpected(error_text(saved.error()));
    }
    return view_answer(state);
}

}  // namespace mirelo::desktop
