#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "platform/error.h"
#include "records/catalogue.h"
#include "records/manifest.h"
#include "records/settings.h"

namespace mirelo {

// A checked request to move a game: its folder, the new one, and the manifest
// of the folder's install record to check the copy against.
struct MovePlan {
    std::filesystem::path from;
    std::filesystem::path to;
    std::optional<Manifest> manifest;
};

// The steps of a move that touch the disk in ways a test cannot cause for
// real (a full disk, a file held open); each defaults to the system's own.
struct MoveSystem {
    std::function<platform::SysResult<std::uint64_t>(const std::filesystem::path&)> free_space;
    std::function<platform::SysResult<void>(const std::filesystem::path&)> remove_tree;
    // Runs between the copy and its check.
    std::function<void(const std::filesystem::path& copy)> after_copy;

    MoveSystem();
};

// Checks a move of the game's folder below `new_parent` against the settings
// and the disk; none when the new folder is the current one. Refuses, before
// anything is copied, a new folder that exists or lies inside the game's own
// folder, and a game folder that holds the launcher's data folder.
[[nodiscard]] Result<std::optional<MovePlan>> plan_move(const Settings& settings, const Game& game,
                                                        const std::filesystem::path& new_parent,
                                                        const MoveSystem& system = {});

// Copies `from` into `to`, which it creates and which must not exist yet,
// and checks the copy against the manifest's sizes. On any failure the copy
// is deleted and `from` is left as it was.
[[nodiscard]] Result<void> copy_game_folder(std::string_view game_name, const std::filesystem::path& from,
                                            const std::filesystem::path& to, const std::optional<Manifest>& manifest,
                                            const MoveSystem& system = {});

// Copies the folders and regular files below `source` into `destination`,
// each file with its modification time to the nanosecond. Links are skipped
// and never followed; named pipes, sockets and devices hold nothing to copy
// and are skipped unopened.
[[nodiscard]] Result<void> copy_tree(const std::filesystem::path& source, const std::filesystem::path& destination);

// Points the game at `to`, saves the settings and deletes `from`. Answers
// `leftover`: true when `from` could not be deleted completely; the copy
// holds everything then, and whatever could not be deleted stays.
[[nodiscard]] Result<bool> finish_move(Settings& settings, const Game& game, const std::filesystem::path& from,
                                       const std::filesystem::path& to, const MoveSystem& system = {});

// Sets where a game that is not installed yet will go; nothing is created.
[[nodiscard]] Result<void> choose_install_parent(Settings& settings, const Game& game,
                                                 const std::filesystem::path& parent);

// Copies the files of the data folder (not its subfolders) into `new_folder`,
// records it as the data folder and deletes the files it copied from the old
// one. Another name for the current data folder is refused, deleting nothing.
[[nodiscard]] Result<void> move_data_folder(const std::filesystem::path& new_folder);

}  // namespace mirelo
