#pragma once

// The desktop program's one door to the window system. The core of the
// program (state, commands, views, tasks) talks only to this interface; the
// GTK shell implements it, and tests put a fake in its place.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "records/settings.h"
#include "window_fit.h"

namespace mirelo::desktop {

// Threads: every method may be called from any thread. Actions go to the
// main thread through one ordered queue and return without waiting, so two
// calls from one thread take effect in call order. Queries run on the main
// thread while the caller waits for the answer; called on the main thread
// they run at once. Once the event loop has ended every call is dropped and
// queries answer their empty value, so a task that outlives the loop cannot
// reach a destroyed window.
class Port {
public:
    virtual ~Port() = default;

    // Sends a named event to the page; its listeners get `payload_json`
    // (compact JSON text) as their argument.
    virtual void emit(std::string_view event, std::string payload_json) = 0;

    // The main window.
    virtual void show_window() = 0;
    virtual void hide_window() = 0;
    virtual void focus_window() = 0;
    virtual void minimize_window() = 0;
    virtual void unminimize_window() = 0;
    virtual bool window_minimized() = 0;
    virtual bool window_visible() = 0;
    virtual bool window_focused() = 0;
    // The frame's position and the window's inner size in physical pixels,
    // as the window is placed again at the next start; none without a window.
    virtual std::optional<WindowPlace> window_place() = 0;
    virtual void set_window_title(std::string title) = 0;
    virtual std::vector<MonitorRect> monitors() = 0;

    // The tray's pause item and its icon's tooltip; nothing when the tray
    // could not be built.
    virtual void set_tray_pause_item(std::string text, bool enabled) = 0;
    virtual void set_tray_tooltip(std::string text) = 0;

    // A desktop notification; a refusal by the system is not reported.
    virtual void notify(std::string title, std::string body) = 0;

    // Opens an address or a folder with the desktop's handler; false when it
    // could not be handed over.
    virtual bool open_address(std::string address) = 0;

    // Shows a folder chooser and calls `done` (on the main thread) with the
    // chosen folder, or none when the player cancelled.
    virtual void pick_folder(std::string title, std::optional<std::string> default_path,
                             std::function<void(std::optional<std::string>)> done) = 0;

    // Ends the event loop; the program then exits with `code`.
    virtual void exit(int code) = 0;

    // Runs `work` on the main thread, after everything queued before it.
    virtual void run_on_main(std::function<void()> work) = 0;
};

}  // namespace mirelo::desktop
