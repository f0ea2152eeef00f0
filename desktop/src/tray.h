#pragma once

#include "app_state.h"

namespace mirelo::desktop {

// The tray's pause item and tooltip as `installing_name` stands now, so
// callers set or clear that slot first.
void update_tray_pause_item(AppState& state, bool paused);

}  // namespace mirelo::desktop
