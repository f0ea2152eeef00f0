#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "port.h"
#include "web_view.h"
#include "window_fit.h"

typedef struct _AppIndicator AppIndicator;

namespace mirelo::shell {

// What the window system reports to the program. Main thread.
struct ShellEvents {
    // A page command; `settle` may be called once, from any thread, with
    // true and the value's JSON text or false and the sentence.
    std::function<void(std::string name, std::string args_json, std::function<void(bool, std::string)> settle)> invoke;
    // The player asked to close the main window; true lets it close.
    std::function<bool()> close_requested;
    std::function<void()> focus_lost;
    // A script error of the page, on one line.
    std::function<void(std::string text)> page_error;
    // A tray menu item ("open", "pause", "quit") or a click on the icon
    // ("activate").
    std::function<void(std::string_view id)> tray;
};

// The GTK window, web view, tray and notifications behind the program's
// port. Built and destroyed on the main thread.
class GtkPort : public desktop::Port {
public:
    explicit GtkPort(ShellEvents events);
    ~GtkPort() override;

    // Makes the main window with the page; false with the cause when the
    // window or the web view cannot be made.
    bool build_window(const std::string& title, std::string& cause);
    // Puts the window where the saved placement says, before it first shows.
    void place_window(const WindowFit& fit);
    // Shows the window for the first time.
    void open_window();
    // Builds the tray; without an icon the program runs without one.
    void build_tray(const std::string& tooltip);
    // Runs the event loop until exit() or the last window closes; answers
    // the exit code. Every call after it is dropped.
    int run();

    void emit(std::string_view event, std::string payload_json) override;
    void show_window() override;
    void hide_window() override;
    void focus_window() override;
    void minimize_window() override;
    void unminimize_window() override;
    bool window_minimized() override;
    bool window_visible() override;
    bool window_focused() override;
    std::optional<WindowPlace> window_place() override;
    void set_window_title(std::string title) override;
    std::vector<MonitorRect> monitors() override;
    void set_tray_pause_item(std::string text, bool enabled) override;
    void set_tray_tooltip(std::string text) override;
    void notify(std::string title, std::string body) override;
    bool open_address(std::string address) override;
    void pick_folder(std::string title, std::optional<std::string> default_path,
                     std::function<void(std::optional<std::string>)> done) override;
    void exit(int code) override;
    void run_on_main(std::function<void()> work) override;

    GtkWindow* window() const { return window_; }
    WebKitWebView* web_view() const { return view_; }

private:
    template <typename T>
    T ask(std::function<T()> question, T fallback);
    static gboolean drain(gpointer self);
    // Takes the tray item's Activate call off the session bus.
    static GDBusMessage* on_bus_message(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer self);
    void on_page_call(std::int64_t id, std::string kind, std::string name, std::string args_json);

    ShellEvents events_;
    WebViewHooks hooks_;
    std::thread::id main_thread_ = std::this_thread::get_id();

    std::mutex queue_lock_;
    std::deque<std::function<void()>> queue_;
    bool drain_scheduled_ = false;
    std::atomic<bool> ended_{false};

    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    bool focused_ = false;
    GMainLoop* loop_ = nullptr;
    int exit_code_ = 0;

    AppIndicator* indicator_ = nullptr;
    GDBusConnection* tray_bus_ = nullptr;
    guint tray_filter_ = 0;
    GtkWidget* pause_item_ = nullptr;
    std::function<void()> tray_activate_;
    std::string tray_icon_file_;
    bool notifications_ready_ = false;
};

}  // namespace mirelo::shell
