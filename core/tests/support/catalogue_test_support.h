/*
 * Builds catalogue data and stores for tests, with keys derived from fixed seeds so that separate
 * helpers agree on them. Games from valid_game go into catalogue_of, and test_store takes its
 * public key from the signer that belongs to its environment.
 */
#pragma once

#include <string>
#include <vector>

#include "catalogue/signed_catalogue.h"
#include "records/catalogue.h"
#include "studio/signing.h"

namespace mirelo::testing {

// The id is moved into the game first, so the later fields read game.id and not the emptied
// parameter. With "alpha" the name becomes "Game alpha" and the second folder "Data alpha".
inline Game valid_game(std::string id, std::int64_t sort = 0) {
    Game game;
    game.id = std::move(id);
    game.state = "live";
    game.sort = sort;
    game.name = "Game " + game.id;
    game.site = "https://example.test/" + game.id;
    game.channels = {ChannelInfo{"release", "Release", ""}};
    game.build.executables = {"bin/game.exe"};
    game.folders = GameFolders{"Game", "Data " + game.id, {"saves"}};
    game.contract.format_prefix = "test";
    game.release_public_key = studio::SigningKey::from_seed(studio::test_release_seed()).public_key_base64();
    game.you = You{true, true, false, "", {"release"}};
    return game;
}

inline Catalogue catalogue_of(std::vector<Game> games, std::int64_t at = 1000, std::string env = "production") {
    return Catalogue{1, std::move(env), at, std::nullopt, std::move(games)};
}

inline const studio::SigningKey& production_signer() {
    static const auto key = studio::SigningKey::from_seed(studio::test_catalogue_seed());
    return key;
}

inline const studio::SigningKey& staging_signer() {
    static const auto key = studio::SigningKey::from_seed(studio::test_staging_catalogue_seed());
    return key;
}

inline CatalogueStore test_store(Environment environment, std::filesystem::path cache_file) {
    // Any environment other than staging gets the production key.
    const auto& signer = environment == Environment::staging ? staging_signer() : production_signer();
    return CatalogueStore{environment, signer.public_key_base64(), std::move(cache_file)};
}

}  // namespace mirelo::testing
