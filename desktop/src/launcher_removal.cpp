/*
 * Removes the launcher's AppImage and, if the player asked, its games, saves and data, in two
 * steps. `remove_launcher` checks that nothing is busy, records the request in `pending_removal`
 * and asks the program to exit. `finish_launcher_removal` later takes that record out and does the
 * deleting under the core lock. Results of the single deletions are ignored, so one that fails
 * does not hold up the rest.
 */
#include "launcher_removal.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/moves.h"
#include "app_state.h"
#include "install/record.h"
#include "install/upkeep.h"
#include "local/folders.h"
#include "local/log.h"
#include "local/settings_file.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/path_inside.h"
#include "player_errors.h"
#include "product/product.h"
#include "shortcut.h"

namespace mirelo::desktop {

namespace {

namespace fs = std::filesystem;

// Collects the whole listing first, so callers can delete entries without changing a folder that
// is still being read. A folder that cannot be opened gives an empty list.
std::vector<fs::path> entries_of(const fs::path& folder) {
    std::vector<fs::path> entries;
    auto listing = platform::DirectoryListing::open(folder);
    if (!listing) return entries;
    while (auto entry = listing->next()) {
        // An error and the end of the listing both stop the loop, keeping the entries read so far.
        if (!*entry) break;
        entries.push_back(std::move(**entry));
    }
    return entries;
}

// An entry whose type cannot be read counts as not regular, and so is left alone by the callers.
bool is_regular(const fs::path& path) {
    auto type = platform::link_type(path);
    return type && *type == platform::FileType::regular;
}

// Every folder an installed build lives in: the catalogue's games and the
// folders chosen for games the catalogue no longer lists.
std::vector<fs::path> installed_game_folders(const CoreApp& core) {
    auto folders = known_game_folders(core);
    // A folder that is not a full path would be deleted relative to the working folder.
    std::erase_if(folders, [](const fs::path& folder) {
        // A folder without a recorded build holds no install, so one that was merely chosen for a
        // game is dropped from the list.
        return !folder.is_absolute() || !read_install_index(folder).build.has_value();
    });
    return folders;
}

void remove_saves(const CoreApp& core, const fs::path& launcher_data) {
    for (const auto& game : catalogue_games(core)) {
        auto data = game_data_folder(game);
        // The folder must end in exactly the name the catalogue gives. A name of several parts
        // such as "a/b" never equals the last part "b", so that game is skipped.
        if (game.folders.data.empty() || data.filename() != game.folders.data) continue;
        for (const auto& save : game.folders.saves) {
            // With the data folder /d/game, the save name "../other" leads to /d/other and is
            // skipped. So are an empty name, which would mean the data folder itself, and a save
            // folder that holds the launcher's own data.
            auto saves = data / save;
            // A name that leads out of the game's data folder is no save folder of it.
            if (save.empty() || !platform::resolves_inside(saves, data) ||
                platform::resolves_inside(launcher_data, saves))
                continue;
            (void)platform::remove_tree(saves);
        }
        (void)platform::remove_directory(data);
    }
}

// The names the launcher writes in its data folder: the settings, the
// catalogue caches, the log, and what the atomic writer and the log leave
// beside them.
bool is_launcher_data_file(const std::string& name) {
    const std::string settings = settings_path().filename().string();
    const std::string log = std::string(log_file_name());
    if (name == settings || name == settings + ".bad" || name == log || name == log + ".old") return true;
    for (const auto& file :
         {settings_path(), catalogue_cache_path(Environment::production), catalogue_cache_path(Environment::staging)}) {
        if (name == file.filename().string()) return true;
        const std::string temporary = file.stem().string() + ".tmp";
        // For a file with the stem "x", "x.tmp12" matches, while "x.tmp" and "x.tmp12a" do not and
        // stay.
        if (name.size() > temporary.size() && name.starts_with(temporary) &&
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(temporary.size()), name.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            return true;
        }
    }
    return false;
}

void remove_launcher_data(const fs::path& launcher_data) {
    for (const auto& entry : entries_of(launcher_data)) {
        if (is_regular(entry) && is_launcher_data_file(entry.filename().string())) {
            (void)platform::remove_file(entry);
        }
    }
    // Folders go only once empty: the player's own files keep them.
    (void)platform::remove_directory(launcher_data / product().folders.library);
    (void)platform::remove_directory(launcher_data);
}

void remove_game_shortcuts(const fs::path& appimage) {
    auto folder = desktop_folder();
    if (!folder) return;
    for (const auto& entry : entries_of(*folder)) {
        if (entry.extension() != ".desktop" || !is_regular(entry)) continue;
        auto text = platform::read_file(entry);
        // Shortcuts that belong to another copy of the launcher, or cannot be read, stay.
        if (text && is_game_shortcut_for(*text, appimage.string())) (void)platform::remove_file(entry);
    }
}

}  // namespace

std::optional<fs::path> running_appimage() {
    auto value = platform::environment_variable("APPIMAGE");
    if (!value || value->empty()) return std::nullopt;
    fs::path appimage(*value);
    auto type = platform::file_type(appimage);
    if (!appimage.is_absolute() || !type || *type != platform::FileType::regular) return std::nullopt;
    return appimage;
}

void remove_launcher_files(const CoreApp& core, const LauncherRemoval& removal) {
    if (!removal.keep_games) {
        const auto launcher_data = data_folder();
        // The games go before the launcher's data, because the library folder is removed there
        // only if it is empty by then.
        for (const auto& folder : installed_game_folders(core)) uninstall_folder(folder);
        if (removal.delete_saves) remove_saves(core, launcher_data);
        remove_launcher_data(launcher_data);
    }
    // Done even when the games are kept, since these shortcuts belong to the AppImage deleted
    // next.
    remove_game_shortcuts(removal.appimage);
    (void)platform::remove_file(removal.appimage);
}

CommandResult remove_launcher(AppState& state, bool keep_games, bool delete_saves) {
    auto appimage = running_appimage();
    if (!appimage) return refusal(std::string(remove_launcher_elsewhere_text));
    // One after the other, each under its own mutex.
    bool is_busy = state.installing_id.get() || state.running->get();
    {
        std::lock_guard lock(state.moving_lock);
        is_busy = is_busy || !state.moving.empty();
    }
    if (is_busy) return refusal(std::string(remove_launcher_busy_text));
    {
        // Recorded before the exit is requested, so the request is there once the window has
        // closed.
        std::lock_guard lock(state.removal_lock);
        state.pending_removal = LauncherRemoval{*appimage, keep_games, !keep_games && delete_saves};
    }
    state.port->hide_window();
    state.port->exit(0);
    return JsonText{"null"};
}

void finish_launcher_removal(AppState& state) {
    std::optional<LauncherRemoval> removal;
    {
        std::lock_guard lock(state.removal_lock);
        // Taking the record out under the lock makes a second call find nothing to do.
        removal = std::exchange(state.pending_removal, std::nullopt);
    }
    if (!removal) return;
    std::lock_guard core_lock(state.core_lock);
    remove_launcher_files(state.core, *removal);
}

}  // namespace mirelo::desktop
