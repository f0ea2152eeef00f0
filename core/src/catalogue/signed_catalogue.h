#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/catalogue.h"
#include "records/envelope.h"
#include "records/settings.h"

namespace mirelo {

inline constexpr std::string_view catalogue_format = "mirelo-catalogue";

// Where one environment's catalogue is checked and kept: the key it must be
// signed with and the file that holds the last accepted envelope.
struct CatalogueStore {
    Environment environment = Environment::production;
    std::string public_key;
    std::filesystem::path cache_file;
};

// The environment's store with the product's catalogue key.
CatalogueStore catalogue_store(Environment environment, std::filesystem::path cache_file);

// "catalogue-production.json" or "catalogue-staging.json".
std::string catalogue_cache_file_name(Environment environment);

// Checks the format word and the signature, reads the payload, checks the
// environment and version, drops invalid games and orders the rest.
Result<Catalogue> verify_catalogue(Environment environment, const Envelope& envelope, std::string_view public_key);
// The same with the product's key for `environment`.
Result<Catalogue> verify_catalogue(Environment environment, const Envelope& envelope);

// Verifies a downloaded envelope and saves it as the cache file, unless the
// saved list is newer by more than 300.
Result<Catalogue> accept_downloaded_catalogue(const CatalogueStore& store, const Envelope& envelope);

// The cache file's catalogue, verified again; none when anything fails.
std::optional<Catalogue> load_cached_catalogue(const CatalogueStore& store);

bool validate_game(const Game& game);
// 1 to 64 bytes of ASCII letters, digits, blanks, ".", "_" and "-", not
// starting with ".".
bool is_valid_folder_name(std::string_view name);
// Stable: `sort` ascending, then `id` by bytes.
void sort_catalogue_games(std::vector<Game>& games);

}  // namespace mirelo
