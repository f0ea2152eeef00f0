/*
 * Turns a signed envelope into a usable game list and keeps the last accepted one on disk.
 * Downloads and the cache file both pass through verify_catalogue, which checks format, signature,
 * payload, version and environment before it drops bad games and sorts the rest. The envelope is
 * saved rather than the parsed list, so that the signature can be checked again at each load.
 */
#include "catalogue/signed_catalogue.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "crypto/signature.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "product/product.h"
#include "records/relative_path.h"

namespace mirelo {

namespace {

// Counted in the same unit as a catalogue's `at`. With a saved mark of 1300, a download marked
// 1000 is still accepted and one marked 999 is refused.
constexpr std::int64_t newer_list_margin = 300;

bool are_safe_paths(const std::vector<std::string>& paths) {
    return std::all_of(paths.begin(), paths.end(), [](const std::string& path) { return is_safe_relative_path(path); });
}

// "--user={dataDir}" passes and "--user {dataDir}" does not: the placeholder must follow "=" and
// end the argument, with no blank anywhere.
bool is_valid_data_dir_arg(std::string_view argument) {
    constexpr std::string_view ending = "={dataDir}";
    return argument.starts_with('-') && argument.size() > ending.size() && argument.ends_with(ending) &&
           argument.find(' ') == std::string_view::npos;
}

Result<Catalogue> open_catalogue(const Envelope& envelope, std::string_view public_key) {
    if (envelope.format != catalogue_format) {
        return std::unexpected(
            CoreError::message(fmt::format("expected a {}, got {}", catalogue_format, envelope.format)));
    }
    // The signature comes before parsing, so the JSON reader only sees a payload that was signed
    // with this key.
    auto payload = TRY(verify_envelope(envelope, public_key));
    auto catalogue = read_catalogue(payload);
    if (!catalogue) return std::unexpected(payload_json_error(std::move(catalogue.error())));
    return std::move(*catalogue);
}

}  // namespace

CatalogueStore catalogue_store(Environment environment, std::filesystem::path cache_file) {
    const EnvironmentInfo& info = environment_info(product().environments, environment);
    return CatalogueStore{environment, info.catalogue_public_key, std::move(cache_file)};
}

std::string catalogue_cache_file_name(Environment environment) {
    return fmt::format("catalogue-{}.json", environment_name(environment));
}

Result<Catalogue> verify_catalogue(Environment environment, const Envelope& envelope, std::string_view public_key) {
    auto opened = open_catalogue(envelope, public_key);
    if (!opened) {
        return std::unexpected(std::move(opened.error()).with_context("the game list did not pass its security check"));
    }
    Catalogue catalogue = std::move(*opened);
    std::string_view running = environment_name(environment);
    // A good signature does not say which environment a list was made for, so the signed payload
    // has to name it.
    if (catalogue.v != 1 || catalogue.env != running) {
        return std::unexpected(CoreError::message(
            fmt::format("the game list is for {} (v{}), not {}", catalogue.env, catalogue.v, running)));
    }
    // One invalid game is dropped without an error, and the rest of the list stays usable.
    std::erase_if(catalogue.games, [](const Game& game) { return !validate_game(game); });
    if (catalogue.games.size() >= 2) sort_catalogue_games(catalogue.games);
    return catalogue;
}

Result<Catalogue> verify_catalogue(Environment environment, const Envelope& envelope) {
    return verify_catalogue(environment, envelope, catalogue_store(environment, {}).public_key);
}

Result<Catalogue> accept_downloaded_catalogue(const CatalogueStore& store, const Envelope& envelope) {
    auto downloaded = TRY(verify_catalogue(store.environment, envelope, store.public_key));
    // A cache file that is absent, unreadable or fails verification gives none, so it cannot hold
    // back a new list.
    if (auto saved = load_cached_catalogue(store)) {
        // No saved mark can exceed a download this close to the top of the range.
        bool fits = downloaded.at <= std::numeric_limits<std::int64_t>::max() - newer_list_margin;
        // `fits` has to be tested first: it keeps the signed addition from overflowing.
        if (fits && saved->at > downloaded.at + newer_list_margin) {
            return std::unexpected(CoreError::message("the saved game list is newer"));
        }
    }
    // Saving comes before returning, so a failed write makes the whole call fail and the caller
    // gets no list.
    TRY(platform::write_file_atomic(store.cache_file, write_envelope(envelope)));
    return downloaded;
}

std::optional<Catalogue> load_cached_catalogue(const CatalogueStore& store) {
    auto bytes = platform::read_file(store.cache_file);
    if (!bytes) return std::nullopt;
    auto envelope = read_envelope(*bytes);
    if (!envelope) return std::nullopt;
    auto catalogue = verify_catalogue(store.environment, *envelope, store.public_key);
    if (!catalogue) return std::nullopt;
    return std::move(*catalogue);
}

// Checks the names and paths a game brings with it. Empty lists of saves or executables pass, and
// the optional parts are checked only when present.
bool validate_game(const Game& game) {
    bool is_valid_id = !game.id.empty() && std::all_of(game.id.begin(), game.id.end(), [](char each) {
        return (each >= 'a' && each <= 'z') || (each >= '0' && each <= '9') || each == '-';
    });
    if (!is_valid_id) return false;
    const GameFolders& folders = game.folders;
    if (!is_valid_folder_name(folders.default_game) || !is_valid_folder_name(folders.data)) return false;
    if (!std::all_of(folders.saves.begin(), folders.saves.end(),
                     [](const std::string& name) { return is_valid_folder_name(name); })) {
        return false;
    }
    if (!are_safe_paths(game.build.executables)) return false;
    if (game.macos && !are_safe_paths(game.macos->executables)) return false;
    if (game.linux && !are_safe_paths(game.linux->executables)) return false;
    if (game.build.prerequisites && !is_safe_relative_path(*game.build.prerequisites)) return false;
    if (game.build.pass_data_dir_arg && !is_valid_data_dir_arg(*game.build.pass_data_dir_arg)) return false;
    return true;
}

bool is_valid_folder_name(std::string_view name) {
    // Refusing a leading "." also rules out "." and "..", and the set below has no slash or
    // backslash, so a name stays a single path component.
    if (name.empty() || name.size() > 64 || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char each) {
        return (each >= 'a' && each <= 'z') || (each >= 'A' && each <= 'Z') || (each >= '0' && each <= '9') ||
               each == ' ' || each == '.' || each == '_' || each == '-';
    });
}

// The id settles equal `sort` values, so the order does not depend on the order in the payload
// unless both are equal.
void sort_catalogue_games(std::vector<Game>& games) {
    std::stable_sort(games.begin(), games.end(), [](const Game& left, const Game& right) {
        if (left.sort != right.sort) return left.sort < right.sort;
        return left.id < right.id;
    });
}

}  // namespace mirelo
