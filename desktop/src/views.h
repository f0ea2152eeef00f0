#pragma once

// The snapshots the page draws from: the launcher and each of its games.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core_app.h"
#include "app_state.h"
#include "records/catalogue.h"

namespace mirelo::desktop {

struct GameView {
    Game game;
    std::string channel;
    std::string install_dir;
    bool custom_folder = false;
    std::optional<std::string> installed_build;
    bool installed = false;
    bool on_this_os = false;
    std::optional<std::uint64_t> free_bytes;
    bool can_roll_back = false;
    bool pinned = false;
    std::optional<std::int64_t> last_played_at;
    std::uint64_t installed_bytes = 0;
    std::uint64_t chunk_cache_bytes = 0;
    std::optional<bool> auto_update;
    bool update_held = false;
    std::optional<std::string> installed_notes;
};

struct LauncherView {
    Environment environment = Environment::production;
    std::string version;
    bool signed_in = false;
    bool offline = false;
    bool mac = false;
    bool linux = false;
    std::uint64_t bandwidth_limit = 0;
    bool auto_update = false;
    std::optional<std::string> last_game;
    std::string data_dir;
    std::string library_dir;
    std::vector<GameView> games;
    std::optional<std::string> busy;
    std::optional<std::string> running;
    bool legacy_launcher = false;
    bool close_quits = false;
    bool needs_folders = false;
    bool app_image = false;
};

// Reads the game's folder afresh; the caller holds the core lock. Never fails.
GameView build_game_view(const CoreApp& core, Game game);

// Waits for the core lock. Never fails: a missing catalogue gives no games.
LauncherView build_launcher_view(AppState& state);

// Asks the service for the catalogue first; any failure shows only as
// `offline`, and the view keeps whatever catalogue is then loaded.
LauncherView refresh_launcher(AppState& state);

// Compact JSON, keys in the record's order.
std::string write_view_json(const LauncherView& view);

// A path as text, each part that is not valid UTF-8 as U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace mirelo::desktop
