/*
 * Loads and saves the launcher's settings and answers questions about one game's entry and
 * channel. Reading falls back to defaults on failure, so writing first moves a file that cannot be
 * read or parsed aside, where the defaults would otherwise replace it. Channel lookups check the
 * saved choice against the game's list.
 */
#include "local/settings_file.h"

#include <algorithm>

#include "local/folders.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"

namespace mirelo {

namespace {

namespace fs = std::filesystem;

// Moves a settings file that would read as the defaults out of the way of
// the next write, keeping its bytes. A folder of that name is left alone.
Result<void> keep_unreadable_file(const fs::path& path) {
    auto type = platform::file_type(path);
    if (!type || *type != platform::FileType::regular) return {};
    // A file that reads and parses stays in place for the write to replace. One that fails either
    // step is renamed with .bad added to its full name.
    if (auto text = platform::read_file(path); text && parse_settings(*text)) return {};
    auto kept = path;
    kept += ".bad";
    TRY(platform::rename_replace(path, kept));
    return {};
}

}  // namespace

fs::path settings_path() { return data_folder() / "launcher-settings.json"; }

Settings read_settings() {
    auto text = platform::read_file(settings_path());
    if (!text) return Settings{};
    auto settings = parse_settings(*text);
    if (!settings) return Settings{};
    return std::move(*settings);
}

Result<void> write_settings(const Settings& settings) {
    auto path = settings_path();
    // The text is made first, so settings that cannot be turned into JSON leave the files on disk
    // untouched.
    auto text = TRY(settings_to_json(settings));
    TRY(keep_unreadable_file(path));
    return platform::write_file_atomic(path, text);
}

GameSettings game_settings_copy(const Settings& settings, std::string_view game_id) {
    auto found = settings.games.find(game_id);
    return found == settings.games.end() ? GameSettings{} : found->second;
}

GameSettings& game_settings_entry(Settings& settings, std::string_view game_id) {
    auto found = settings.games.find(game_id);
    if (found != settings.games.end()) return found->second;
    // Unlike game_settings_copy, this adds a default entry for an unknown game, so that the caller
    // can change it in place.
    return settings.games.emplace(std::string(game_id), GameSettings{}).first->second;
}

std::string game_channel(const Settings& settings, const Game& game) {
    auto saved = game_settings_copy(settings, game.id).channel;
    if (saved) {
        bool is_listed = std::any_of(game.channels.begin(), game.channels.end(),
                                     [&](const ChannelInfo& channel) { return channel.id == *saved; });
        // A saved channel that the game does not list is passed over but stays in the settings.
        if (is_listed) return *saved;
    }
    return default_channel(game);
}

std::string default_channel(const Game& game) {
    if (game.channels.empty()) return "release";
    for (const auto& channel : game.channels) {
        // The game's own order decides: with release and beta listed and just beta among
        // you.channels, the result is beta. With no match it is the first listed.
        if (std::find(game.you.channels.begin(), game.you.channels.end(), channel.id) != game.you.channels.end()) {
            return channel.id;
        }
    }
    return game.channels.front().id;
}

}  // namespace mirelo
