#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "records/catalogue.h"
#include "records/settings.h"

namespace mirelo {

// "launcher-settings.json" in the data folder.
std::filesystem::path settings_path();

// The settings file; a file that is missing, unreadable or not valid gives
// the defaults of every field. Never fails and never writes.
Settings read_settings();

// Replaces the settings file whole. A file there that does not read as
// settings is first kept beside it as "launcher-settings.json.bad" (one
// copy, the newest), so its game records can still be recovered by hand.
[[nodiscard]] Result<void> write_settings(const Settings& settings);

// A copy of the game's record, or the empty record when it has none.
GameSettings game_settings_copy(const Settings& settings, std::string_view game_id);

// The game's record for changing in place, inserted empty when it has none.
GameSettings& game_settings_entry(Settings& settings, std::string_view game_id);

// The saved channel while the game still lists it, else the default one.
std::string game_channel(const Settings& settings, const Game& game);

// The game's first channel that the account may use, else its first
// channel; "release" for a game without channels.
std::string default_channel(const Game& game);

}  // namespace mirelo
