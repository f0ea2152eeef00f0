#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.h"
#include "window_fit.h"

namespace mirelo::shell {

// The player asked to close the main window: its rectangle is saved; while
// an install or a game runs (and closing does not quit) the window hides
// instead; true lets it close, once the save is written.
bool on_close_requested(const std::shared_ptr<desktop::AppState>& state);

// The saved rectangle fitted to the connected monitors; none when nothing
// was saved.
std::optional<WindowFit> saved_window_fit(desktop::AppState& state);

// Saves the window's place in the settings, on a thread of its own that
// waits for the core lock, unless the window is minimized, hidden, smaller
// than 400 x 300 or parked beyond -9999. The future is ready once the save
// is written or refused.
std::future<void> save_window_geometry(const std::shared_ptr<desktop::AppState>& state);

// A tray menu item by id: "open", "pause", "quit"; "activate" is a click on
// the icon.
void on_tray_item(desktop::AppState& state, std::string_view id);

// A later start's command line: its first deep link becomes the pending one
// and is announced to the page; the window comes to the front either way.
void on_second_start(desktop::AppState& state, const std::vector<std::string>& arguments);

}  // namespace mirelo::shell
