#include "app/install_road.h"

#include <fmt/format.h>

#include <limits>

#include "api/endpoints.h"
#include "app/update_check.h"
#include "base/version.h"
#include "game/prerequisites.h"
#include "install/estimate.h"
#include "install/record.h"
#include "install/source.h"
#include "local/folders.h"
#include "local/settings_file.h"
#include "platform/fs.h"
#include "product/product.h"
#include "try.h"

namespace mirelo {

namespace fs = std::filesystem;

namespace {

std::unexpected<CoreError> refuse(std::string text) { return std::unexpected(CoreError::message(std::move(text))); }

// The channel's current build, vouched for by its announced digest, or the
// requested one, vouched for by its signature alone. A requested build's
// address becomes the channel's, so its chunks are fetched from beside it.
Result<Manifest> road_manifest(const CoreApp& core, const Game& game, Channel& channel, const InstallChoices& choices) {
    if (!choices.build) {
        auto manifest =
            TRY(download_build_manifest(core.api, game, channel.manifest, channel.dl_token, channel.manifest_sha256));
        if (manifest.build != channel.build) {
            return refuse(
                fmt::format("the manifest is for {} but the channel offers {}", manifest.build, channel.build));
        }
        if (channel.min_launcher && version_older(product().version, *channel.min_launcher)) {
            return refuse(fmt::format("This build needs {} {} or newer. Update the launcher, then try again.",
                                      product().launcher_name, *channel.min_launcher));
        }
        return manifest;
    }
    channel.manifest = build_manifest_url(channel.manifest, channel.build, *choices.build);
    auto manifest = TRY(download_build_manifest(core.api, game, channel.manifest, channel.dl_token, std::nullopt));
    if (manifest.build != *choices.build) {
        return refuse(fmt::format("the manifest is for {}, not {}", manifest.build, *choices.build));
    }
    return manifest;
}

// Uses only the manifests' sizes and one query; a failed query skips the
// check, so an odd volume never blocks an install the engine could finish.
Result<void> check_free_space(const fs::path& folder, const Manifest& target, const InstallRoadServices& services) {
    auto installed = read_install_index(folder).manifest;
    auto need = install_space_needed(build_size(target), installed ? build_size(*installed) : 0,
                                     changed_bytes(installed, target));
    if (!services.free_space) return {};
    auto free = services.free_space(folder);
    if (free && need > *free) {
        return refuse(
            fmt::format("not enough free space on {} (need about {} GB)", folder.string(), need / 1'000'000'000 + 1));
    }
    return {};
}

// Runs the build's prerequisites installer once per folder. Its failures are
// dropped: the game's files are in place and the next install tries again.
void run_prerequisites_once(const Game& game, const fs::path& folder, const std::string& build,
                            const ProgressCallback& progress) {
    if (progress && prerequisites_path(game, folder) && !platform::path_exists(folder / ".launcher" / "prereqs-done")) {
        progress(InstallProgress{
            .phase = InstallPhase::prerequisites,
            .build = build,
            .counts = {},
            .message = std::string(phase_label(InstallPhase::prerequisites)),
        });
    }
    (void)run_prerequisites(game, folder);
}

// The build a file check keeps while the game's update is held: the one the
// folder has, else the one the settings name.
std::optional<std::string> held_build(const Settings& settings, const Game& game, const fs::path& folder) {
    auto entry = game_settings_copy(settings, game.id);
    if (!entry.update_held) return std::nullopt;
    if (auto recorded = read_install_index(folder).build) return recorded;
    return entry.installed_build;
}

}  // namespace

Result<InstallRoadOutcome> run_install_road(CoreApp& core, const Game& game, InstallMode mode,
                                            std::shared_ptr<InstallControl> control, const ProgressCallback& progress,
                                            const InstallChoices& choices, const InstallRoadServices& services) {
    if (!control) control = std::make_shared<InstallControl>();
    if (!game.you.install) {
        return refuse(fmt::format("{} can't be installed or updated on this account right now.", game.name));
    }
    if (game.build.executables.empty())
        return refuse(fmt::format("{} isn't available on {} yet.", game.name, "Windows"));

    auto folder = game_folder(core.settings, game);
    auto channel_id = game_channel(core, game);
    auto channel = TRY(fetch_channel(core.api, game, channel_id));
    // A check of the files never moves a held game to the channel's build.
    auto wanted = choices;
    bool is_held_check = false;
    if (mode == InstallMode::verify && !wanted.build) {
        auto held = held_build(core.settings, game, folder);
        is_held_check = held && *held != channel.build;
        if (is_held_check) wanted.build = std::move(held);
    }
    auto manifest = TRY(road_manifest(core, game, channel, wanted));
    TRY(check_free_space(folder, manifest, services));

    control->bandwidth_limit.store(core.settings.bandwidth_limit);
    std::shared_ptr<const DownloadSource> source =
        channel_source(core.api, game.id, channel_id, channel.manifest, channel.dl_token);
    auto outcome = TRY(install_build(folder, source, progress, manifest, control, mode == InstallMode::verify));

    run_prerequisites_once(game, folder, outcome.build, progress);

    auto& entry = game_settings_entry(core.settings, game.id);
    entry.installed_build = outcome.build;
    entry.installed_channel = channel_id;
    // The channel's notes are those of its own build.
    if (!is_held_check) entry.installed_notes = channel.notes;
    // Kept once set, so a later change of the library folder moves nothing.
    if (!entry.install_dir) entry.install_dir = folder;
    // A verify is no new choice of build; an install ends any hold.
    if (mode == InstallMode::install) {
        entry.auto_update.reset();
        entry.update_held = false;
    }
    TRY(write_settings(core.settings));
    return InstallRoadOutcome{std::move(outcome), channel_id, folder};
}

std::string build_manifest_url(std::string_view manifest_url, std::string_view current_build, std::string_view build) {
    auto old_piece = fmt::format("/manifests/{}.json", current_build);
    auto new_piece = fmt::format("/manifests/{}.json", build);
    std::string url;
    std::size_t from = 0;
    for (auto at = manifest_url.find(old_piece); at != std::string_view::npos;
         at = manifest_url.find(old_piece, from)) {
        url.append(manifest_url.substr(from, at - from));
        url.append(new_piece);
        from = at + old_piece.size();
    }
    url.append(manifest_url.substr(from));
    return url;
}

bool is_cancelled(const CoreError& error) { return error.find<Cancelled>() != nullptr; }

std::string install_start_log_line(std::string_view game_id, InstallMode mode) {
    return fmt::format("start_install {} verify={}", game_id, mode == InstallMode::verify);
}

std::string install_done_log_line(std::string_view game_id, const InstallRoadOutcome& outcome) {
    return fmt::format("install_done {} build={}", game_id, outcome.engine.build);
}

std::string install_error_log_line(std::string_view game_id, const CoreError& error) {
    return fmt::format("install_error {} cancelled={}: {}", game_id, is_cancelled(error), error.display());
}

}  // namespace mirelo
