#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "auth/token_store.h"
#include "base/result.h"
#include "catalogue/signed_catalogue.h"
#include "local/environment_choice.h"
#include "records/catalogue.h"
#include "records/settings.h"

namespace mirelo {

// The product's catalogue key for the environment, and the cache file in
// the current data folder.
CatalogueStore product_catalogue_store(Environment environment);

// Where the core object reaches the world outside, by environment. The
// defaults are the product's; tests put the local studio and credential
// entries of their own in their place.
struct CoreServices {
    std::function<CredentialNames(Environment)> credentials = credential_names;
    // The catalogue key and the cache file; worked out on each use, since the
    // data folder may change during a run.
    std::function<CatalogueStore(Environment)> catalogue_store = product_catalogue_store;
    std::function<ApiClient(Environment, std::optional<std::string>)> api_client = build_api_client;
};

// The one object through which a program uses the core. Not shared without a
// lock: the desktop program holds its core lock around every use.
struct CoreApp {
    // The client of the running environment; its bearer_token is the sign-in.
    ApiClient api;
    // Their environment is the running one, the same as api.env.
    Settings settings;
    // The verified game list, in catalogue order; none without a usable cache.
    std::optional<Catalogue> catalogue;
    CoreServices services;
};

// Reads the settings, settles the environment, loads the sign-in (taking over
// the older launcher's once per settings file), builds the client, opens the
// cached catalogue and adopts the older launcher's installs. Never fails: bad
// settings give the defaults, a missing token means signed out, a bad cache
// means no catalogue.
CoreApp load_core_app(EnvironmentChoice choice, CoreServices services = {});

// A token is saved for the running environment first, and the client takes
// it only when that worked; none deletes the saved one and always succeeds.
[[nodiscard]] Result<void> set_token(CoreApp& core, std::optional<std::string> token);

// Fetches, checks and keeps a fresh catalogue, then adopts the older
// launcher's installs of the new list. True when a list was taken; false
// when the service failed while a list is loaded.
[[nodiscard]] Result<bool> refresh_catalogue(CoreApp& core);

// Copies of the catalogue's games in catalogue order; empty without one.
std::vector<Game> catalogue_games(const CoreApp& core);

// Every catalogue game's folder and every folder a game's settings name,
// sorted, each once: where an installed build may live.
std::vector<std::filesystem::path> known_game_folders(const CoreApp& core);

// A copy of the catalogue's first game with this id; NoSuchGame when there is
// none or no catalogue at all.
[[nodiscard]] Result<Game> find_game(const CoreApp& core, std::string_view id);

// The channel the game uses under the core's settings.
std::string game_channel(const CoreApp& core, const Game& game);

}  // namespace mirelo
