/*
 * Takes a sign-in from the browser page to the saved token and lets another command cancel the
 * wait. sign_in takes `core_lock` in short steps and holds no lock while complete_browser_sign_in
 * runs, so cancel_sign_in can reach the signal in `sign_in_cancel`, which has a lock of its own.
 */
#include "sign_in.h"

#include "auth/browser_sign_in.h"
#include "player_errors.h"
#include "product/product.h"
#include "views.h"

namespace mirelo::desktop {

CommandResult sign_in(AppState& state) {
    auto prepared = [&] {
        std::lock_guard lock(state.core_lock);
        return prepare_browser_sign_in(environment_info(product().environments, state.core.settings.environment).site);
    }();
    if (!prepared) return std::unexpected(std::move(prepared).error());
    if (!state.port->open_address(prepared->browser_address)) {
        return refusal("Couldn't open your web browser. Set a default browser in Windows settings and try again.");
    }
    auto cancel = std::make_shared<CancelSignal>();
    {
        std::lock_guard lock(state.sign_in_cancel_lock);
        state.sign_in_cancel = cancel;
    }
    // The lambda returns by value, so the long wait works on its own copy of the client and needs
    // no lock.
    auto client = [&] {
        std::lock_guard lock(state.core_lock);
        return state.core.api;
    }();
    auto token = complete_browser_sign_in(std::move(*prepared), client, *cancel, product());
    {
        std::lock_guard lock(state.sign_in_cancel_lock);
        // A sign-in started meanwhile keeps its own signal.
        if (state.sign_in_cancel == cancel) state.sign_in_cancel.reset();
    }
    if (!token) return std::unexpected(std::move(token).error());
    {
        std::lock_guard lock(state.core_lock);
        TRY(set_token(state.core, std::move(*token)));
    }
    state.port->unminimize_window();
    state.port->focus_window();
    // refresh_launcher takes `core_lock` itself, so the block above has to release it first.
    return JsonText{write_view_json(refresh_launcher(state))};
}

CommandResult cancel_sign_in(AppState& state) {
    std::shared_ptr<CancelSignal> waiting;
    {
        std::lock_guard lock(state.sign_in_cancel_lock);
        // Emptying the slot makes a second cancel find nothing; the signal fires after the lock is
        // released.
        waiting = std::exchange(state.sign_in_cancel, nullptr);
    }
    if (waiting) waiting->fire();
    return JsonText{"null"};
}

}  // namespace mirelo::desktop
