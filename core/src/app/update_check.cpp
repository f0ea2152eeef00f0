/*
 * Compares the build a channel offers with the one recorded in the game's folder, and estimates
 * the cost when an install is due. The channel reply comes first because the rest is measured
 * against it; the folder's record and the saved settings then decide whether an install is needed.
 * Only in that case is the manifest requested, to refine the download and space figures.
 */
#include "app/update_check.h"

#include <limits>

#include "base/saturating.h"
#include "base/version.h"
#include "install/estimate.h"
#include "install/record.h"
#include "local/folders.h"
#include "local/settings_file.h"
#include "product/product.h"

namespace mirelo {

namespace {

// Without a recorded manifest the size is 0, so the whole new build counts as growth.
std::uint64_t installed_size(const InstallIndex& record) { return record.manifest ? build_size(*record.manifest) : 0; }

}  // namespace

std::uint64_t install_space_needed(std::uint64_t total_bytes, std::uint64_t installed, std::uint64_t changed) {
    // The comparison keeps the unsigned subtraction from wrapping when the new build is smaller. A
    // total of 1000 with 600 installed and 300 changed needs 400 + 300 + 100 plus the reserve.
    std::uint64_t growth = total_bytes > installed ? total_bytes - installed : 0;
    return saturating_add(saturating_add(saturating_add(growth, changed), total_bytes / 10), install_space_reserve);
}

Result<UpdateCheck> check_update(const CoreApp& core, const Game& game, const ManifestCheck& check) {
    std::string chosen = game_channel(core, game);
    Channel channel = TRY(fetch_channel(core.api, game, chosen));
    auto folder = game_folder(core.settings, game);
    InstallIndex record = read_install_index(folder);
    GameSettings settings = game_settings_copy(core.settings, game.id);

    UpdateCheck update;
    update.channel = channel.channel;
    update.build = channel.build;
    update.installed = record.build;
    update.total_bytes = channel.total_bytes;
    update.notes = channel.notes;
    update.installed_notes = settings.installed_notes;
    update.min_launcher = channel.min_launcher;
    // Another channel offering the same build still needs an install, so
    // the folder ends up recorded under the channel the player chose.
    update.needed = !record.build || *record.build != channel.build || !settings.installed_channel ||
                    *settings.installed_channel != chosen;
    if (update.needed) {
        std::uint64_t changed = 0;
        auto manifest =
            download_build_manifest(core.api, game, channel.manifest, channel.dl_token, channel.manifest_sha256, check);
        if (manifest) {
            changed = changed_bytes(record.manifest, *manifest);
            update.download_bytes = estimate_download_bytes(record, *manifest, folder);
        } else {
            // With no recorded build there are no old files to stage beside, and growth covers the
            // download; an update assumes every byte changes.
            changed = record.build ? channel.total_bytes : 0;
            update.download_bytes = channel.total_bytes;
        }
        update.space_needed = install_space_needed(channel.total_bytes, installed_size(record), changed);
    }
    update.launcher_too_old = channel.min_launcher && version_older(product().version, *channel.min_launcher);
    return update;
}

std::string update_check_text(const UpdateCheck& update, json::Style style) {
    return json::write_document(update, style);
}

}  // namespace mirelo
