#pragma once

// Commands that reach beyond the launcher's own folders: news, leaderboards,
// links, the desktop shortcut, the old launcher and the launcher's update.

#include <optional>
#include <string>
#include <string_view>

#include "app_state.h"
#include "command.h"

namespace mirelo::desktop {

CommandResult news(AppState& state, const std::optional<std::string>& game);
CommandResult leaderboard(AppState& state, const std::string& game_id, const std::string& mode);
CommandResult open_site(AppState& state, const std::string& link, const std::optional<std::string>& game_id,
                        const std::optional<std::string>& slug);
CommandResult open_url(AppState& state, const std::string& url);
CommandResult make_shortcut(AppState& state, const std::string& game_id);
// Runs the old launcher's uninstaller when asked, then records the answer.
CommandResult answer_legacy(AppState& state, bool remove);
// Without an AppImage a newer version is answered as a sentence, not an offer.
CommandResult check_launcher_update(AppState& state);

// How a copy without an AppImage gets `version`.
std::string launcher_updates_elsewhere_text(std::string_view version);
// Ends the program once the updated launcher has started.
CommandResult install_launcher_update(AppState& state);

}  // namespace mirelo::desktop
