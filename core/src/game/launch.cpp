/*
 * Turns a catalogue record and the caller's start values into a running child process. The
 * executable is looked up first, then program, working folder, environment and arguments are
 * gathered in one launch record for the platform layer.
 */
#include "game/launch.h"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "base/unicode_text.h"
#include "game/executable.h"
#include "product/product.h"

namespace mirelo {

namespace {

namespace fs = std::filesystem;

std::string variable_name(std::string_view word) { return fmt::format("{}_{}", product().env_prefix, word); }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // Goes on after the inserted text, so a folder whose own name contains "{dataDir}" is not
    // expanded again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

Result<platform::ChildProcess> spawn_game(const Game& game, const GameStart& start) {
    auto executable = find_executable(game, start.folder);
    if (!executable) return std::unexpected(CoreError(NotInstalled{game.name}));

    platform::ProcessLaunch launch;
    launch.program = *executable;
    // For "bin/game" this is the "bin" folder, and for a bundle its Contents/MacOS, not the
    // install folder.
    launch.working_folder = executable->has_parent_path() ? executable->parent_path() : start.folder;
    // The token is removed, not left out, so one in the launcher's own
    // environment never reaches a game started while signed out.
    launch.environment = {
        {variable_name("API"), environment_info(product().environments, start.environment).api},
        {variable_name("CHANNEL"), start.channel},
        {variable_name("TOKEN"), start.token},
    };
    if (const auto& pattern = game.build.pass_data_dir_arg) {
        // The filled pattern is pushed as one element, so "--data={dataDir}" stays a single
        // argument even when the path has spaces.
        launch.arguments.push_back(
            replace_all(*pattern, "{dataDir}", replace_invalid_utf8(start.data_folder.native())));
    }

    auto child = platform::start_process(launch);
    if (!child) {
        return std::unexpected(
            io_error_with_context(std::move(child.error()), "start " + replace_invalid_utf8(executable->native())));
    }
    return std::move(*child);
}

}  // namespace mirelo
