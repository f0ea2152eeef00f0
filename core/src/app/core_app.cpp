#include "app/core_app.h"

#include <algorithm>

#include "app/takeover.h"
#include "catalogue/refresh.h"
#include "local/folders.h"
#include "local/settings_file.h"

namespace mirelo {

namespace {

// The refresh's view of the core object.
class CoreCatalogueHolder final : public CatalogueHolder {
public:
    explicit CoreCatalogueHolder(CoreApp& core) : core_(core) {}

    const ApiClient& api_client() const override { return core_.api; }
    CatalogueStore catalogue_store() const override {
        return core_.services.catalogue_store(core_.settings.environment);
    }
    bool has_catalogue() const override { return core_.catalogue.has_value(); }
    Result<void> forget_token() override { return set_token(core_, std::nullopt); }
    void take_catalogue(Catalogue catalogue) override {
        core_.catalogue = std::move(catalogue);
        adopt_legacy_installs(core_.settings, *core_.catalogue);
    }

private:
    CoreApp& core_;
};

}  // namespace

CatalogueStore product_catalogue_store(Environment environment) {
    return catalogue_store(environment, catalogue_cache_path(environment));
}

CoreApp load_core_app(EnvironmentChoice choice, CoreServices services) {
    Settings settings = read_settings();
    Environment environment = chosen_environment(choice, settings.environment);
    // Reaches the file with the next save, at the latest the one below on a
    // first start.
    settings.environment = environment;

    CredentialNames names = services.credentials(environment);
    std::optional<std::string> token = load_token_from(names);
    if (!settings.legacy_imported) {
        if (!token) {
            if (auto legacy = read_legacy_token_from(names); legacy && save_token_to(names, *legacy)) {
                token = std::move(legacy);
            }
        }
        // Once per settings file, whether or not anything was taken over, so a
        // token that could not be saved is never tried again.
        settings.legacy_imported = true;
        (void)write_settings(settings);
    }

    ApiClient api = services.api_client(environment, std::move(token));
    std::optional<Catalogue> catalogue = load_cached_catalogue(services.catalogue_store(environment));
    CoreApp core{std::move(api), std::move(settings), std::move(catalogue), std::move(services)};
    if (core.catalogue) adopt_legacy_installs(core.settings, *core.catalogue);
    return core;
}

Result<void> set_token(CoreApp& core, std::optional<std::string> token) {
    CredentialNames names = core.services.credentials(core.settings.environment);
    if (!token) {
        delete_token_from(names);
        core.api.bearer_token.reset();
        return {};
    }
    TRY(save_token_to(names, *token));
    core.api.bearer_token = std::move(token);
    return {};
}

Result<bool> refresh_catalogue(CoreApp& core) {
    CoreCatalogueHolder holder(core);
    return refresh_catalogue(holder);
}

std::vector<Game> catalogue_games(const CoreApp& core) {
    if (!core.catalogue) return {};
    return core.catalogue->games;
}

std::vector<std::filesystem::path> known_game_folders(const CoreApp& core) {
    std::vector<std::filesystem::path> folders;
    for (const auto& game : catalogue_games(core)) folders.push_back(game_folder(core.settings, game));
    for (const auto& [id, settings] : core.settings.games) {
        if (settings.install_dir) folders.push_back(*settings.install_dir);
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return folders;
}

Result<Game> find_game(const CoreApp& core, std::string_view id) {
    if (core.catalogue) {
        for (const Game& game : core.catalogue->games) {
            if (game.id == id) return game;
        }
    }
    return std::unexpected(CoreError(NoSuchGame{}));
}

std::string game_channel(const CoreApp& core, const Game& game) { return game_channel(core.settings, game); }

}  // namespace mirelo
