/*
 * Pauses or stops the install through the shared control record, and saves the launcher-wide
 * settings. The install task keeps the core locked for its whole run, so the control record has a
 * lock of its own and a pause or stop gets through while the engine works.
 */
#include "install_control.h"

#include "local/settings_file.h"
#include "player_errors.h"
#include "tray.h"
#include "views.h"

namespace mirelo::desktop {

CommandResult pause_install(AppState& state, bool paused) {
    {
        std::lock_guard lock(state.install_control_lock);
        state.install_control->paused = paused;
    }
    update_tray_pause_item(state, paused);
    return JsonText{"null"};
}

CommandResult cancel_install(AppState& state) {
    // Read before the stop is requested, since the task empties the slot as it ends and the id is
    // still needed for the hold below.
    const auto installing = state.installing_id.get();
    {
        std::lock_guard lock(state.install_control_lock);
        state.install_control->cancel = true;
        state.install_control->paused = false;
    }
    if (installing) {
        // Waits for the install task, which holds the core until it has ended.
        std::lock_guard lock(state.core_lock);
        game_settings_entry(state.core.settings, *installing).update_held = true;
        (void)write_settings(state.core.settings);
    }
    return JsonText{"null"};
}

CommandResult save_settings(AppState& state, const SettingsChange& change) {
    {
        std::lock_guard lock(state.core_lock);
        auto& settings = state.core.settings;
        if (change.bandwidth_limit) {
            settings.bandwidth_limit = *change.bandwidth_limit;
            // Both locks are held here, the core lock first; code taking them the other way round
            // could deadlock.
            std::lock_guard control_lock(state.install_control_lock);
            state.install_control->bandwidth_limit = *change.bandwidth_limit;
        }
        if (change.auto_update) settings.auto_update = *change.auto_update;
        if (change.close_quits) {
            settings.close_quits = *change.close_quits;
            state.close_quits = *change.close_quits;
        }
        TRY(write_settings(settings));
    }
    return JsonText{write_view_json(build_launcher_view(state))};
}

}  // namespace mirelo::desktop
