/*
 * Runs an install, update or check of one game on a detached thread and reports its course to the
 * page. `start_install` claims the installing slot, puts a new control record in the shared state
 * and starts `run_install_task`. From then on the task owns the slot and gives it back once the
 * engine has returned, whether it succeeded or not.
 */
#include "install_task.h"

#include <fmt/format.h>

#include <cmath>
#include <system_error>
#include <thread>

#include "app/install_road.h"
#include "events.h"
#include "game_lookup.h"
#include "local/log.h"
#include "player_errors.h"
#include "tray.h"

namespace mirelo::desktop {

namespace {

// A time that is not finite is left out, since JSON has no number for infinity or NaN.
InstallDoneEvent done_event(const std::string& game_id, const InstallRoadOutcome& outcome, bool verify) {
    const auto& engine = outcome.engine;
    return {
        .game = game_id,
        .build = engine.build,
        .changed_files = engine.changed_files,
        .downloaded_bytes = engine.downloaded_bytes,
        .reused_bytes = engine.reused_bytes,
        .seconds = std::isfinite(engine.seconds) ? std::optional(engine.seconds) : std::nullopt,
        .repair = verify,
    };
}

// A stop by the player also arrives as an error, told apart by `cancelled`.
InstallErrorEvent error_event(const std::string& game_id, const CoreError& error) {
    return {.game = game_id, .message = error_text(error), .cancelled = is_cancelled(error)};
}

// Whether the install ran or never started, the slot and the tray's pause
// item are given back.
void release_install(AppState& state) {
    state.installing_id.set(std::nullopt);
    state.installing_name.set(std::nullopt);
    update_tray_pause_item(state, false);
}

// The thread outlives the call that started it, so it holds the state and the control by shared
// pointer and has its own copy of the game.
void run_install_task(std::shared_ptr<AppState> state, Game game, std::shared_ptr<InstallControl> control,
                      bool verify) {
    auto port = state->port;
    // Once the player has stopped the install, the page shows no more
    // progress: what the engine still reports is its way to the stop.
    ProgressCallback progress = [port, control, id = game.id](InstallProgress report) {
        if (control->cancel) return;
        port->emit("install-progress", install_progress_json(id, report));
    };
    // The lambda limits the core lock to the engine's run; the log, the events and the
    // notification come after it is released.
    auto result = [&] {
        std::lock_guard lock(state->core_lock);
        return run_install_road(state->core, game, verify ? InstallMode::verify : InstallMode::install, control,
                                progress);
    }();
    // Given back before the page hears of the end, so a page that starts the next install on that
    // event finds the slot free.
    release_install(*state);

    if (!result) {
        append_log(install_error_log_line(game.id, result.error()));
        port->emit("install-error", event_json(error_event(game.id, result.error())));
        return;
    }
    append_log(install_done_log_line(game.id, *result));
    port->emit("install-done", event_json(done_event(game.id, *result, verify)));
    // Only when the player is not looking at the launcher already.
    if (!port->window_visible() || !port->window_focused() || port->window_minimized()) {
        port->notify(verify ? fmt::format("{} checked out", game.name) : fmt::format("{} is ready", game.name),
                     "Open the launcher to play.");
    }
}

}  // namespace

std::string install_progress_json(const std::string& game_id, const InstallProgress& progress) {
    const auto& counts = progress.counts;
    return event_json(InstallProgressEvent{
        .game = game_id,
        .progress =
            {
                .phase = std::string(phase_name(progress.phase)),
                .build = progress.build,
                .done_bytes = counts.done_bytes,
                .total_bytes = counts.total_bytes,
                .files_done = counts.files_done,
                .files_total = counts.files_total,
                .bytes_per_second = counts.bytes_per_second,
                .downloaded_bytes = counts.downloaded_bytes,
                .message = progress.message,
            },
    });
}

CommandResult start_install(AppState& state, const std::string& game_id, bool verify) {
    auto game = TRY(find_game_record(state, game_id));
    // The refusals that need nothing undone come before the claim; after it, a failure has to
    // release the slot.
    if (state.running->get() == game.id) return refusal(fmt::format("Close {} before updating it.", game.name));
    // The copy of a move would miss what the install writes, and the old folder goes.
    if (state.is_moving(game.id)) return refusal(std::string(moving_refusal));
    // One call both tests and takes the slot, so of two starts at the same moment only one goes
    // on.
    if (auto holder = state.installing_id.claim(game.id)) {
        if (*holder == game.id) return refusal("An install is already running.");
        return refusal("Another game is installing. Wait for it to finish, or stop it first.");
    }
    state.installing_name.set(game.name);
    update_tray_pause_item(state, false);
    append_log(install_start_log_line(game.id, verify ? InstallMode::verify : InstallMode::install));
    // Each install gets its own record, so a pause or stop meant for an earlier one does not carry
    // over, and an earlier task still sees its own flags.
    auto control = std::make_shared<InstallControl>();
    {
        std::lock_guard lock(state.install_control_lock);
        // In place before the thread starts, so a pause or stop that comes at once reaches this
        // install.
        state.install_control = control;
    }
    try {
        // `shared_from_this` needs the state to be owned by a shared pointer already, and throws
        // otherwise.
        std::thread(run_install_task, state.shared_from_this(), std::move(game), std::move(control), verify).detach();
    } catch (const std::system_error& error) {
        // No task exists to give the slot back, so without this later installs would be refused.
        release_install(state);
        return std::unexpected(CoreError(platform::SystemError::from_code("start the install", error.code().value())));
    }
    return JsonText{"null"};
}

}  // namespace mirelo::desktop
