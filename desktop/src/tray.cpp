/*
 * Sets the tray's pause item and tooltip together from one reading of `installing_name`. Without a
 * name `paused` has no effect; with one, the item names the opposite action, so a paused download
 * offers "Resume".
 */
#include "tray.h"

#include <fmt/format.h>

#include "product/product.h"

namespace mirelo::desktop {

void update_tray_pause_item(AppState& state, bool paused) {
    // Read once, so both texts name the same download even if the slot changes meanwhile.
    const auto name = state.installing_name.get();
    const auto& launcher = product().launcher_name;
    if (!name) {
        state.port->set_tray_pause_item("No download running", false);
        state.port->set_tray_tooltip(launcher);
        return;
    }
    state.port->set_tray_pause_item(fmt::format("{} {}", paused ? "Resume" : "Pause", *name), true);
    state.port->set_tray_tooltip(paused ? fmt::format("{} \u2014 {} paused", launcher, *name)
                                        : fmt::format("{} \u2014 Installing {}", launcher, *name));
}

}  // namespace mirelo::desktop
