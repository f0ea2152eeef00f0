#include "window_events.h"

#include <chrono>
#include <thread>

#include "events.h"
#include "json/writer.h"
#include "local/settings_file.h"
#include "single_instance.h"

namespace mirelo::shell {

namespace {

void show_main_window(desktop::Port& port) {
    port.unminimize_window();
    port.show_window();
    port.focus_window();
}

}  // namespace

bool on_close_requested(const std::shared_ptr<desktop::AppState>& state) {
    bool busy = state->installing_id.get().has_value();
    bool running = !busy && state->running->get().has_value();
    std::future<void> saved = save_window_geometry(state);
    if ((busy || running) && !state->close_quits.load()) {
        state->port->hide_window();
        return false;
    }
    // The program ends right after the window closes, so the close waits for
    // its save; not behind an install, which holds the core lock to its end
    // and ends with the program.
    if (!busy) saved.wait_for(std::chrono::seconds(10));
    return true;
}

std::optional<WindowFit> saved_window_fit(desktop::AppState& state) {
    std::optional<WindowPlace> saved;
    {
        std::lock_guard lock(state.core_lock);
        saved = state.core.settings.window;
    }
    if (!saved) return std::nullopt;
    return fit_window_place(saved->x, saved->y, saved->width, saved->height, state.port->monitors());
}

std::future<void> save_window_geometry(const std::shared_ptr<desktop::AppState>& state) {
    std::promise<void> done;
    std::future<void> saved = done.get_future();
    desktop::Port& port = *state->port;
    std::optional<WindowPlace> place;
    if (!port.window_minimized() && port.window_visible()) place = port.window_place();
    if (!place || place->x < -9999 || place->y < -9999 || place->width < 400 || place->height < 300) {
        done.set_value();
        return saved;
    }
    std::thread([state, place = *place, done = std::move(done)]() mutable {
        {
            std::lock_guard lock(state->core_lock);
            state->core.settings.window = place;
            // A failed write keeps the rectangle in memory for the next one.
            (void)write_settings(state->core.settings);
        }
        done.set_value();
    }).detach();
    return saved;
}

void on_tray_item(desktop::AppState& state, std::string_view id) {
    desktop::Port& port = *state.port;
    if (id == "open" || id == "activate") {
        show_main_window(port);
    } else if (id == "pause") {
        if (state.installing_id.get()) port.emit("tray-pause", "null");
    } else if (id == "quit") {
        bool busy = state.installing_id.get().has_value();
        bool running = state.running->get().has_value();
        if (busy || running) {
            port.emit("confirm-quit", desktop::event_json(desktop::ConfirmQuitEvent{.busy = busy, .running = running}));
            show_main_window(port);
        } else {
            port.exit(0);
        }
    }
}

void on_second_start(desktop::AppState& state, const std::vector<std::string>& arguments) {
    auto link = desktop::accept_second_start(state.pending_deep_link_lock, state.pending_deep_link, arguments);
    if (link) state.port->emit("deep-link", json::to_compact_string(*link));
    show_main_window(*state.port);
}

}  // namespace mirelo::shell
