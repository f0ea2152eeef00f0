#include "install_task.h"

#include <fmt/format.h>

#include <cmath>
#include <system_error>
#include <thread>

#include "app/install_road.h"
#include "app/log.h"
#include "game_lookup.h"
#include "json/record.h"
#include "json/writer.h"
#include "player_errors.h"
#include "tray.h"

namespace mirelo::desktop {

namespace {

std::string done_json(const std::string& game_id, const InstallRoadOutcome& outcome, bool verify) {
    json::Writer out;
    out.begin_object();
    out.key("game");
    out.string(game_id);
    out.key("build");
    out.string(outcome.engine.build);
    out.key("changedFiles");
    out.integer(outcome.engine.changed_files);
    out.key("downloadedBytes");
    out.integer(outcome.engine.downloaded_bytes);
    out.key("reusedBytes");
    out.integer(outcome.engine.reused_bytes);
    out.key("seconds");
    if (std::isfinite(outcome.engine.seconds)) {
        out.number(json::Number(outcome.engine.seconds));
    } else {
        out.null();
    }
    out.key("repair");
    out.boolean(verify);
    out.end_object();
    return out.take();
}

std::string error_json(const std::string& game_id, const CoreError& error) {
    json::Writer out;
    out.begin_object();
    out.key("game");
    out.string(game_id);
    out.key("message");
    out.string(error_text(error));
    out.key("cancelled");
    out.boolean(is_cancelled(error));
    out.end_object();
    return out.take();
}

// Whether the install ran or never started, the slot and the tray's pause
// item are given back.
void release_install(AppState& state) {
    state.installing_id.set(std::nullopt);
    state.installing_name.set(std::nullopt);
    update_tray_pause_item(state, false);
}

void run_install_task(std::shared_ptr<AppState> state, Game game, std::shared_ptr<InstallControl> control,
                      bool verify) {
    auto port = state->port;
    ProgressCallback progress = [port, id = game.id](InstallProgress report) {
        port->emit("install-progress", install_progress_json(id, report));
    };
    auto result = [&] {
        std::lock_guard lock(state->core_lock);
        return run_install_road(state->core, game, verify ? InstallMode::verify : InstallMode::install, control,
                                progress);
    }();
    release_install(*state);

    if (!result) {
        append_log(install_error_log_line(game.id, result.error()));
        port->emit("install-error", error_json(game.id, result.error()));
        return;
    }
    append_log(install_done_log_line(game.id, *result));
    port->emit("install-done", done_json(game.id, *result, verify));
    // Only when the player is not looking at the launcher already.
    if (!port->window_visible() || !port->window_focused() || port->window_minimized()) {
        port->notify(verify ? fmt::format("{} checked out", game.name) : fmt::format("{} is ready", game.name),
                     "Open the launcher to play.");
    }
}

}  // namespace

std::string install_progress_json(const std::string& game_id, const InstallProgress& progress) {
    json::Writer out;
    out.begin_object();
    out.key("game");
    out.string(game_id);
    out.key("progress");
    out.begin_object();
    out.key("phase");
    out.string(phase_name(progress.phase));
    out.key("build");
    out.string(progress.build);
    out.key("done_bytes");
    out.integer(progress.counts.done_bytes);
    out.key("total_bytes");
    out.integer(progress.counts.total_bytes);
    out.key("files_done");
    out.integer(progress.counts.files_done);
    out.key("files_total");
    out.integer(progress.counts.files_total);
    out.key("bytes_per_second");
    out.integer(progress.counts.bytes_per_second);
    out.key("downloaded_bytes");
    out.integer(progress.counts.downloaded_bytes);
    out.key("message");
    json::write(out, progress.message);
    out.end_object();
    out.end_object();
    return out.take();
}

CommandResult start_install(AppState& state, const std::string& game_id, bool verify) {
    auto game = TRY(find_game_record(state, game_id));
    if (state.running->get() == game.id) return refusal(fmt::format("Close {} before updating it.", game.name));
    // The copy of a move would miss what the install writes, and the old folder goes.
    if (state.is_moving(game.id)) return refusal(std::string(moving_refusal));
    if (auto holder = state.installing_id.claim(game.id)) {
        if (*holder == game.id) return refusal("An install is already running.");
        return refusal("Another game is installing. Wait for it to finish, or stop it first.");
    }
    state.installing_name.set(game.name);
    update_tray_pause_item(state, false);
    append_log(install_start_log_line(game.id, verify ? InstallMode::verify : InstallMode::install));
    auto control = std::make_shared<InstallControl>();
    {
        std::lock_guard lock(state.install_control_lock);
        state.install_control = control;
    }
    try {
        std::thread(run_install_task, state.shared_from_this(), std::move(game), std::move(control), verify).detach();
    } catch (const std::system_error& error) {
        release_install(state);
        return std::unexpected(CoreError(platform::SystemError::from_code("start the install", error.code().value())));
    }
    return JsonText{"null"};
}

}  // namespace mirelo::desktop
