#pragma once

// Removing the launcher on Linux. Only an AppImage is the launcher's own to
// delete; a package or a build is removed the way it was installed. With an
// AppImage the player's answers decide whether its games, their saves and
// the launcher's data go too, and nothing is deleted until the window has
// closed.

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/core_app.h"
#include "command.h"

namespace mirelo::desktop {

inline constexpr std::string_view remove_launcher_elsewhere_text =
    "This copy of Mirelo Launcher was installed as a package or built here, so remove it with your package manager "
    "or delete its folder.";
inline constexpr std::string_view remove_launcher_busy_text =
    "Finish the download or close the game first, then remove the launcher.";

struct LauncherRemoval {
    std::filesystem::path appimage;
    bool keep_games = true;
    // Only with the games: kept games keep their saves.
    bool delete_saves = false;
};

// The file APPIMAGE names when it is a full path of a regular file; none
// otherwise, so a value naming a folder can never be deleted.
std::optional<std::filesystem::path> running_appimage();

// Deletes what the launcher wrote for `removal` and, unless the games are
// kept, the installed games (each as uninstall deletes it), the launcher's
// own files in its data folder and, when asked, the games' save folders.
// The player's other files and every folder still holding one stay. Never
// fails: what cannot be deleted stays. The caller holds the core lock.
void remove_launcher_files(const CoreApp& core, const LauncherRemoval& removal);

// The command: without an AppImage, or while a download, a game or a move
// runs, a sentence and nothing changes; otherwise the removal waits for the
// window to close, which it asks for.
CommandResult remove_launcher(AppState& state, bool keep_games, bool delete_saves);

// Carries out the removal the command recorded, if any; the shell calls it
// once its window has closed.
void finish_launcher_removal(AppState& state);

}  // namespace mirelo::desktop
