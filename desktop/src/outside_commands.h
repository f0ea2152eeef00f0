#pragma once

// Commands that reach beyond the launcher's own folders: news, leaderboards,
// links, the desktop shortcut, the old launcher and the launcher's update.

#include <optional>
#include <string>

#include "app_state.h"
#include "command.h"

namespace mirelo::desktop {

CommandAnswer news(AppState& state, const std::optional<std::string>& game);
CommandAnswer leaderboard(AppState& state, const std::string& game_id, const std::string& mode);
CommandAnswer open_site(AppState& state, const std::string& link, const std::optional<std::string>& game_id,
                        const std::optional<std::string>& slug);
CommandAnswer open_url(AppState& state, const std::string& url);
CommandAnswer make_shortcut(AppState& state, const std::string& game_id);
// Runs the old launcher's uninstaller when asked, then records the answer.
CommandAnswer answer_legacy(AppState& state, bool remove);
CommandAnswer check_launcher_update(AppState& state);
// Ends the program once the updated launcher has started.
CommandAnswer install_launcher_update(AppState& state);

}  // namespace mirelo::desktop
