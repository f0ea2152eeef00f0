#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "records/catalogue.h"
#include "records/settings.h"

namespace mirelo {

// Every folder is worked out afresh on each call from the environment, the
// registry values and the known folders; nothing is cached, so a changed
// value takes effect at once. No operation here creates a folder.

// The launcher's data folder: MIRELO_DATA_DIR, else the registry's DataDir,
// else the local application-data folder joined with the product's data name.
std::filesystem::path data_folder();

// MIRELO_DATA_DIR joined with the library name while it is set; else the
// registry's LibraryDir; else the data folder joined with the library name.
std::filesystem::path library_folder();

// MIRELO_GAME_DATA_DIR, else the local application-data folder, joined with
// the game's data folder name.
std::filesystem::path game_data_folder(const Game& game);

// A registry value under the product's key, trimmed; none when it is
// missing, not text or blank.
std::optional<std::filesystem::path> folder_registry_value(std::string_view name);

// Records the player's folders as LibraryDir and DataDir. Each given path
// must be absolute, else "choose a full path" and nothing is written.
[[nodiscard]] Result<void> set_folder_registry(const std::optional<std::filesystem::path>& library,
                                               const std::optional<std::filesystem::path>& data);

// "catalogue-production.json" or "catalogue-staging.json" in the data folder.
std::filesystem::path catalogue_cache_path(Environment environment);

// The game's own install_dir when it has one, else its default folder.
std::filesystem::path game_folder(const Settings& settings, const Game& game);

// The library folder joined with the game's folder name.
std::filesystem::path default_game_folder(const Game& game);

// The name of a game's own folder: its display name made into a folder
// name, or its id when that gives none.
std::filesystem::path game_folder_name(const Game& game);

// A display name made into a folder name: "&" becomes " and ", only ASCII
// letters, digits, blanks, "-" and "_" stay, runs of blanks become one and
// blanks at the ends go. May be empty.
std::string folder_name_for(std::string_view name);

}  // namespace mirelo
