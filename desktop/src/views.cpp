/*
 * Gathers settings, catalogue and the state of the game folders into the view the page shows, and
 * writes it as compact JSON. refresh_launcher refreshes the catalogue and then calls
 * build_launcher_view, which runs build_game_view for each catalogue game under `core_lock`. The
 * field tables pair each view member with its JSON key, so a new member needs an entry there as
 * well as a value in the builder.
 */
#include "views.h"

#include "app/takeover.h"
#include "base/unicode_text.h"
#include "game/executable.h"
#include "install/record.h"
#include "install/upkeep.h"
#include "json/record.h"
#include "local/folders.h"
#include "local/settings_file.h"
#include "platform/environment.h"
#include "platform/free_space.h"
#include "product/product.h"

namespace mirelo::desktop {
namespace {

// The page's form of a game: the catalogue record without its contract, the
// folders' data first.
constexpr auto page_folders_fields = std::tuple{
    json::field("data", &GameFolders::data),
    json::field("defaultGame", &GameFolders::default_game),
    json::field("saves", &GameFolders::saves),
};

// A Game member goes to the page only when it is listed here. `folders` brings its own table, so
// the order above applies to it too.
constexpr auto page_game_fields = std::tuple{
    json::field("id", &Game::id),
    json::field("state", &Game::state),
    json::field("sort", &Game::sort),
    json::field("name", &Game::name),
    json::field("studio", &Game::studio),
    json::field("tagline", &Game::tagline),
    json::field("site", &Game::site),
    json::field("siteStaging", &Game::site_staging),
    json::field("links", &Game::links),
    json::field("channels", &Game::channels),
    json::field("build", &Game::build),
    json::field("macos", &Game::macos),
    json::field("linux", &Game::linux),
    json::field("folders", &Game::folders, page_folders_fields),
    json::field("releasePublicKey", &Game::release_public_key),
    json::field("theme", &Game::theme),
    json::field("art", &Game::art),
    json::field("text", &Game::text),
    json::field("legacy", &Game::legacy),
    json::field("you", &Game::you),
};

}  // namespace
}  // namespace mirelo::desktop

namespace mirelo::json {

// A specialisation has to stand in the template's namespace and before its first use, hence the
// change of namespace between the tables and the builders. The `game` field is given the page's
// table explicitly.
template <>
struct RecordTraits<desktop::GameView> {
    using GameView = desktop::GameView;
    static constexpr std::string_view name = "GameView";
    static constexpr auto fields = std::tuple{
        field("game", &GameView::game, desktop::page_game_fields),
        field("channel", &GameView::channel),
        field("installDir", &GameView::install_dir),
        field("customFolder", &GameView::custom_folder),
        field("installedBuild", &GameView::installed_build),
        field("installed", &GameView::installed),
        field("onThisOs", &GameView::on_this_os),
        field("freeBytes", &GameView::free_bytes),
        field("canRollBack", &GameView::can_roll_back),
        field("pinned", &GameView::pinned),
        field("lastPlayedAt", &GameView::last_played_at),
        field("installedBytes", &GameView::installed_bytes),
        field("chunkCacheBytes", &GameView::chunk_cache_bytes),
        field("autoUpdate", &GameView::auto_update),
        field("updateHeld", &GameView::update_held),
        field("installedNotes", &GameView::installed_notes),
    };
};

template <>
struct RecordTraits<desktop::LauncherView> {
    using LauncherView = desktop::LauncherView;
    // The keys are the contract with the page: a member can be renamed freely, a key only together
    // with its reader.
    static constexpr std::string_view name = "LauncherView";
    static constexpr auto fields = std::tuple{
        field("environment", &LauncherView::environment),
        field("version", &LauncherView::version),
        field("signedIn", &LauncherView::signed_in),
        field("offline", &LauncherView::offline),
        field("mac", &LauncherView::mac),
        field("linux", &LauncherView::linux),
        field("bandwidthLimit", &LauncherView::bandwidth_limit),
        field("autoUpdate", &LauncherView::auto_update),
        field("lastGame", &LauncherView::last_game),
        field("dataDir", &LauncherView::data_dir),
        field("libraryDir", &LauncherView::library_dir),
        field("games", &LauncherView::games),
        field("busy", &LauncherView::busy),
        field("running", &LauncherView::running),
        field("legacyLauncher", &LauncherView::legacy_launcher),
        field("closeQuits", &LauncherView::close_quits),
        field("needsFolders", &LauncherView::needs_folders),
        field("appImage", &LauncherView::app_image),
    };
};

}  // namespace mirelo::json

namespace mirelo::desktop {

// A Linux path is raw bytes and need not be UTF-8, while JSON text has to be. The result is for
// display: once a byte was replaced it no longer names the same folder, so file access should keep
// using the path.
std::string display_path(const std::filesystem::path& path) { return replace_invalid_utf8(path.native()); }

// Takes `game` by value so that it can be moved into the view at the end. The folder is examined
// on each call, so the view shows what is on disk now and costs file access for every game.
GameView build_game_view(const CoreApp& core, Game game) {
    const auto folder = game_folder(core.settings, game);
    const auto record = read_install_index(folder);
    const auto settings = game_settings_copy(core.settings, game.id);

    GameView view;
    if (record.manifest) {
        // Adds up the sizes the manifest lists and does not measure the folder, so files the game
        // made itself do not count.
        for (const auto& file : record.manifest->files) view.installed_bytes += file.size;
    }
    view.channel = game_channel(core, game);
    view.install_dir = display_path(folder);
    // An install records its folder even when it is the default one.
    view.custom_folder = settings.install_dir && *settings.install_dir != default_game_folder(game);
    view.installed_build = record.build;
    // Decided by an executable that is really found, not by the record: a folder with a record but
    // no program counts as not installed, though `installed_build` may still be set.
    view.installed = find_executable(game, folder).has_value();
    // A game whose build lists no executables still gets a view; only this flag tells the page
    // that it cannot run here.
    view.on_this_os = !game.build.executables.empty();
    // If the free space cannot be read, `free_bytes` keeps its initial value and the rest of the
    // view is still built.
    if (auto free = platform::free_space(folder)) view.free_bytes = *free;
    view.can_roll_back = has_previous_build(folder);
    view.chunk_cache_bytes = chunk_store_size(folder);
    view.pinned = settings.pinned;
    view.last_played_at = settings.last_played_at;
    view.auto_update = settings.auto_update;
    view.update_held = settings.update_held;
    view.installed_notes = settings.installed_notes;
    // Stays last, since the lines above read `game` and would find a moved-from record after this.
    view.game = std::move(game);
    return view;
}

LauncherView build_launcher_view(AppState& state) {
    // Held for the whole build, so the values from `core` belong to one moment. The folder checks
    // of build_game_view run under it too, and other users of the core wait for them.
    std::lock_guard core_lock(state.core_lock);
    const auto& core = state.core;

    LauncherView view;
    view.environment = core.settings.environment;
    view.bandwidth_limit = core.settings.bandwidth_limit;
    view.auto_update = core.settings.auto_update;
    view.last_game = core.settings.last_game;
    view.close_quits = core.settings.close_quits;
    view.signed_in = core.api.bearer_token.has_value();
    view.version = product().version;
    view.offline = state.offline.load();
    view.data_dir = display_path(data_folder());
    view.library_dir = display_path(library_folder());
    for (auto& game : catalogue_games(core)) view.games.push_back(build_game_view(core, std::move(game)));
    view.busy = state.installing_id.get();
    view.running = state.running->get();
    // The order spares the search for the old uninstaller once the question has been answered.
    view.legacy_launcher = !core.settings.legacy_uninstall_answered && legacy_uninstaller().has_value();
    view.app_image = platform::environment_variable("APPIMAGE").has_value();
    // This is the Linux build, where no setup program asks for the folders.
    view.linux = true;
    view.mac = false;
    view.needs_folders = !core.settings.folders_chosen;
    return view;
}

LauncherView refresh_launcher(AppState& state) {
    {
        std::lock_guard core_lock(state.core_lock);
        auto fresh = refresh_catalogue(state.core);
        // Both a failed refresh and one that answers false count as offline; only a true answer
        // clears the flag.
        state.offline = !(fresh && *fresh);
    }
    // The block above has released `core_lock`, which this call takes again. A change made by
    // another thread in between simply shows up in the view.
    return build_launcher_view(state);
}

std::string write_view_json(const LauncherView& view) { return json::write_document(view, json::Style::compact); }

}  // namespace mirelo::desktop
