/*
 * Runs a build's prerequisites installer and leaves a marker file in the game folder once it has
 * finished well. The marker is looked for before the start and written last, so a run that breaks
 * off in between leaves none and can be repeated.
 */
#include "game/prerequisites.h"

#include "platform/fs.h"
#include "platform/process.h"
#include "records/relative_path.h"
#include "try.h"

namespace mirelo {

namespace fs = std::filesystem;

std::optional<fs::path> prerequisites_path(const Game& game, const fs::path& folder) {
    if (!game.build.prerequisites) return std::nullopt;
    auto path = join_manifest_path(folder, *game.build.prerequisites);
    auto type = platform::file_type(path);
    if (!type || *type != platform::FileType::regular) return std::nullopt;
    return path;
}

bool is_prerequisites_done(std::uint32_t exit_code) { return exit_code == 0 || exit_code == 1638 || exit_code == 3010; }

Result<bool> run_prerequisites(const Game& game, const fs::path& folder) {
    auto installer = prerequisites_path(game, folder);
    if (!installer) return false;
    auto marker_folder = folder / ".launcher";
    auto marker = marker_folder / "prereqs-done";
    // Any entry counts, a folder too; one that cannot be queried does not.
    if (platform::path_exists(marker)) return false;

    platform::ProcessLaunch launch;
    launch.program = *installer;
    launch.arguments = {"/quiet", "/norestart"};
    // A failed start or wait returns its error from here, before any marker exists.
    auto child = TRY(platform::start_process(launch));
    auto exit = TRY(child.wait());
    // A signal death is no answer from the installer, whatever its code.
    if (exit.signal || !is_prerequisites_done(static_cast<std::uint32_t>(exit.code))) return true;

    // The marker's folder must exist before the file is written. An error in either step is
    // returned although the installer has run, and without a marker the next call runs it again.
    TRY(platform::create_directories(marker_folder));
    TRY(platform::write_file_synced(marker, "ok"));
    return true;
}

}  // namespace mirelo
