#pragma once

#include "app_state.h"
#include "command.h"

namespace mirelo::desktop {

// Opens the site's sign-in page in the browser, waits for its callback on a
// loopback port (cancel_sign_in ends the wait), saves the token and answers
// the refreshed view.
CommandResult sign_in(AppState& state);

// Fires the waiting sign-in's signal, if one waits; null.
CommandResult cancel_sign_in(AppState& state);

}  // namespace mirelo::desktop
