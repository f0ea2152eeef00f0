#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app_state.h"

namespace mirelo::shell {

// The player asked to close the main window: while an install or a game runs
// (and closing does not quit) the window hides instead; true lets it close.
bool on_close_requested(desktop::AppState& state);

// A tray menu item by id: "open", "pause", "quit"; "activate" is a click on
// the icon.
void on_tray_item(desktop::AppState& state, std::string_view id);

// A later start's command line: its first deep link becomes the pending one
// and is announced to the page; the window comes to the front either way.
void on_second_start(desktop::AppState& state, const std::vector<std::string>& arguments);

}  // namespace mirelo::shell
