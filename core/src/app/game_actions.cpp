#include "app/game_actions.h"

#include <fmt/format.h>

#include "install/record.h"
#include "install/upkeep.h"
#include "local/folders.h"
#include "local/settings_file.h"

namespace mirelo {

namespace {

// The folder comes from the settings file, which anyone may have edited.
Result<std::filesystem::path> installed_folder(const Settings& settings, const Game& game) {
    auto folder = game_folder(settings, game);
    if (!folder.is_absolute()) {
        return std::unexpected(CoreError::message(fmt::format("the folder of {} is not a full path", game.name)));
    }
    return folder;
}

}  // namespace

Result<void> rollback_game(Settings& settings, const Game& game) {
    auto folder = TRY(installed_folder(settings, game));
    TRY(rollback_to_previous(folder));
    auto& entry = game_settings_entry(settings, game.id);
    auto restored = read_install_index(folder).build;
    // The notes kept are the newer build's; nothing says what the earlier one's were.
    if (restored && restored != entry.installed_build) entry.installed_notes.reset();
    entry.installed_build = std::move(restored);
    // Not updated again until the player asks.
    entry.update_held = true;
    entry.auto_update = false;
    return write_settings(settings);
}

Result<void> uninstall_game(Settings& settings, const Game& game) {
    auto folder = TRY(installed_folder(settings, game));
    uninstall_folder(folder);
    auto& entry = game_settings_entry(settings, game.id);
    entry.installed_build.reset();
    entry.installed_channel.reset();
    entry.installed_notes.reset();
    return write_settings(settings);
}

}  // namespace mirelo
