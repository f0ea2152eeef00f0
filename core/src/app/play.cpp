#include "app/play.h"

#include <cstdint>

#include "game/launch.h"
#include "local/folders.h"
#include "local/settings_file.h"
#include "platform/clock.h"
#include "try.h"

namespace mirelo {

Result<platform::ChildProcess> launch_game(Settings& settings, const Game& game,
                                           const std::optional<std::string>& token) {
    GameStart start{
        .folder = game_folder(settings, game),
        .environment = settings.environment,
        .token = token,
        .channel = game_channel(settings, game),
        .data_folder = game_data_folder(game),
    };
    auto child = TRY(spawn_game(game, start));

    game_settings_entry(settings, game.id).last_played_at = static_cast<std::int64_t>(platform::wall_clock_seconds());
    settings.last_game = game.id;
    // The game is already running; a settings file that cannot be written
    // must not turn that into a failed launch.
    (void)write_settings(settings);
    return child;
}

}  // namespace mirelo
