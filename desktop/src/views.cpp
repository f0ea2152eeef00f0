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

void write_game(json::Writer& out, const Game& game) {
    out.begin_object();
    out.key("id");
    out.string(game.id);
    out.key("state");
    out.string(game.state);
    out.key("sort");
    out.integer(game.sort);
    out.key("name");
    out.string(game.name);
    out.key("studio");
    out.string(game.studio);
    out.key("tagline");
    out.string(game.tagline);
    out.key("site");
    out.string(game.site);
    out.key("siteStaging");
    out.string(game.site_staging);
    out.key("links");
    json::write(out, game.links);
    out.key("channels");
    json::write(out, game.channels);
    out.key("build");
    json::write(out, game.build);
    out.key("macos");
    json::write(out, game.macos);
    out.key("linux");
    json::write(out, game.linux);
    out.key("folders");
    out.begin_object();
    out.key("data");
    out.string(game.folders.data);
    out.key("defaultGame");
    out.string(game.folders.default_game);
    out.key("saves");
    json::write(out, game.folders.saves);
    out.end_object();
    out.key("releasePublicKey");
    out.string(game.release_public_key);
    out.key("theme");
    out.value(game.theme);
    out.key("art");
    out.value(game.art);
    out.key("text");
    out.value(game.text);
    out.key("legacy");
    json::write(out, game.legacy);
    out.key("you");
    json::write(out, game.you);
    out.end_object();
}

void write_game_view(json::Writer& out, const GameView& view) {
    out.begin_object();
    out.key("game");
    write_game(out, view.game);
    out.key("channel");
    out.string(view.channel);
    out.key("installDir");
    out.string(view.install_dir);
    out.key("customFolder");
    out.boolean(view.custom_folder);
    out.key("installedBuild");
    json::write(out, view.installed_build);
    out.key("installed");
    out.boolean(view.installed);
    out.key("onThisOs");
    out.boolean(view.on_this_os);
    out.key("freeBytes");
    json::write(out, view.free_bytes);
    out.key("canRollBack");
    out.boolean(view.can_roll_back);
    out.key("pinned");
    out.boolean(view.pinned);
    out.key("lastPlayedAt");
    json::write(out, view.last_played_at);
    out.key("installedBytes");
    out.integer(view.installed_bytes);
    out.key("chunkCacheBytes");
    out.integer(view.chunk_cache_bytes);
    out.key("autoUpdate");
    json::write(out, view.auto_update);
    out.key("updateHeld");
    out.boolean(view.update_held);
    out.key("installedNotes");
    json::write(out, view.installed_notes);
    out.end_object();
}

}  // namespace

std::string display_path(const std::filesystem::path& path) { return replace_invalid_utf8(path.native()); }

GameView build_game_view(const CoreApp& core, Game game) {
    const auto folder = game_folder(core.settings, game);
    const auto record = read_install_index(folder);
    const auto settings = game_settings_copy(core.settings, game.id);

    GameView view;
    if (record.manifest) {
        for (const auto& file : record.manifest->files) view.installed_bytes += file.size;
    }
    view.channel = game_channel(core, game);
    view.install_dir = display_path(folder);
    view.custom_folder = settings.install_dir.has_value();
    view.installed_build = record.build;
    view.installed = find_executable(game, folder).has_value();
    view.on_this_os = !game.build.executables.empty();
    if (auto free = platform::free_space(folder)) view.free_bytes = *free;
    view.can_roll_back = has_previous_build(folder);
    view.chunk_cache_bytes = chunk_store_size(folder);
    view.pinned = settings.pinned;
    view.last_played_at = settings.last_played_at;
    view.auto_update = settings.auto_update;
    view.update_held = settings.update_held;
    view.installed_notes = settings.installed_notes;
    view.game = std::move(game);
    return view;
}

LauncherView build_launcher_view(AppState& state) {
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
    view.legacy_launcher = !core.settings.legacy_uninstall_answered && legacy_uninstaller().has_value();
    view.app_image = platform::environment_variable("APPIMAGE").has_value();
    return view;
}

LauncherView refresh_launcher(AppState& state) {
    {
        std::lock_guard core_lock(state.core_lock);
        auto fresh = refresh_catalogue(state.core);
        state.offline = !(fresh && *fresh);
    }
    return build_launcher_view(state);
}

void write_games_json(json::Writer& writer, const std::vector<GameView>& games) {
    writer.key("games");
    writer.begin_array();
    for (const auto& game : games) write_game_view(writer, game);
    writer.end_array();
}

std::string write_view_json(const LauncherView& view) {
    json::Writer out;
    out.begin_object();
    out.key("environment");
    out.string(environment_name(view.environment));
    out.key("version");
    out.string(view.version);
    out.key("signedIn");
    out.boolean(view.signed_in);
    out.key("offline");
    out.boolean(view.offline);
    out.key("mac");
    out.boolean(view.mac);
    out.key("linux");
    out.boolean(view.linux);
    out.key("bandwidthLimit");
    out.integer(view.bandwidth_limit);
    out.key("autoUpdate");
    out.boolean(view.auto_update);
    out.key("lastGame");
    json::write(out, view.last_game);
    out.key("dataDir");
    out.string(view.data_dir);
    out.key("libraryDir");
    out.string(view.library_dir);
    write_games_json(out, view.games);
    out.key("busy");
    json::write(out, view.busy);
    out.key("running");
    json::write(out, view.running);
    out.key("legacyLauncher");
    out.boolean(view.legacy_launcher);
    out.key("closeQuits");
    out.boolean(view.close_quits);
    out.key("needsFolders");
    out.boolean(view.needs_folders);
    out.key("appImage");
    out.boolean(view.app_image);
    out.end_object();
    return out.take();
}

}  // namespace mirelo::desktop
