/*
 * Puts a GTK window with a WebKit view, a tray indicator, notifications and a folder dialog behind
 * the program's port. Work that touches widgets is queued by run_on_main and run in order by drain
 * on the main loop; questions that need a value go through ask, which blocks the calling thread
 * until the loop has answered. Page calls arrive through the hooks, pass on to the events, and
 * their answers return to the view through the same queue. Destroying the window nulls window_ and
 * view_, so queued work tests them first. The window has to be built before run, which enters the
 * loop only when there is one.
 */
#include "gtk_port.h"

#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "icon.h"
#include "json/writer.h"
#include "platform/process.h"
#include "tray_indicator.h"

namespace mirelo::shell {

namespace {

// Without a handler the answer is FALSE, so GTK goes on to destroy the window, and the "destroy"
// handler set in build_window then ends the loop.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* events = static_cast<ShellEvents*>(data);
    return events->close_requested && !events->close_requested();  // TRUE keeps the window
}

// FALSE lets GTK's own focus handling run after this.
gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* events = static_cast<ShellEvents*>(data);
    if (events->focus_lost) events->focus_lost();
    return FALSE;
}

// The id is the string build_tray attached to the item under "gw-id".
void on_tray_item(GtkMenuItem* item, gpointer data) {
    auto* events = static_cast<ShellEvents*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "gw-id"));
    if (events->tray && id) events->tray(id);
}

// Answers 1 without a window, so the result can be used as a divisor.
int scale_of(GtkWindow* window) { return window ? gtk_widget_get_scale_factor(GTK_WIDGET(window)) : 1; }

}  // namespace

GtkPort::GtkPort(ShellEvents events) : events_(std::move(events)) {
    hooks_.call = [this](std::int64_t id, std::string kind, std::string name, std::string args_json) {
        on_page_call(id, std::move(kind), std::move(name), std::move(args_json));
    };
    hooks_.open_outside = [this](std::string address) { open_address(std::move(address)); };
    hooks_.page_error = [this](std::string text) {
        if (!events_.page_error) return;
        // One log line each, of a bounded length, cut between characters.
        std::size_t length = std::min<std::size_t>(text.size(), 2000);
        // Bytes of the form 10xxxxxx continue a UTF-8 character. With a three-byte character at
        // 1999 to 2001, text[2000] is such a byte, so length steps back to 1999, the lead byte,
        // and the resize drops the whole character. A text of 2000 bytes or fewer never enters the
        // loop.
        while (length < text.size() && length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
        text.resize(length);
        // Line breaks, tabs and other control bytes become spaces. The cast matters: where char is
        // signed, the bytes of non-ASCII characters are negative and would count as below 0x20.
        for (char& c : text) {
            if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        }
        events_.page_error(std::move(text));
    };
}

// ended_ is set first, so later work is dropped. The bus filter carries this object as its data
// and has to be removed while the connection is still held.
GtkPort::~GtkPort() {
    ended_ = true;
    if (tray_bus_) {
        if (tray_filter_ != 0) g_dbus_connection_remove_filter(tray_bus_, tray_filter_);
        g_object_unref(tray_bus_);
    }
    if (indicator_) g_object_unref(indicator_);
    if (loop_) g_main_loop_unref(loop_);
}

// GTK must be initialised before this call. On false, cause says what could not be made.
bool GtkPort::build_window(const std::string& title, std::string& cause) {
    prepare_web_context();
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    if (!window_) {
        cause = "the main window cannot be made";
        return false;
    }
    gtk_window_set_title(window_, title.c_str());
    gtk_window_set_default_size(window_, 1180, 740);
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    // These are logical pixels, like the default size above, which lies over this minimum.
    GdkGeometry limits{};
    limits.min_width = 960;
    limits.min_height = 600;
    gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background-color: #121315; }", -1, nullptr);
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen holds its own reference to the provider, so the style outlives this one.
    g_object_unref(css);

    if (GdkPixbuf* icon = default_window_icon()) {
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }

#ifdef NDEBUG
    constexpr bool developer_tools = false;
#else
    constexpr bool developer_tools = true;
#endif
    GtkWidget* view = make_web_view(hooks_, developer_tools);
    if (!view) {
        cause = "the web view cannot be made";
        return false;
    }
    view_ = WEBKIT_WEB_VIEW(view);
    // The window takes over the view's floating reference, so the view is destroyed with it; that
    // is why both pointers are cleared together below.
    gtk_container_add(GTK_CONTAINER(window_), view);

    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), &events_);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), &events_);
    // The swapped connection passes the port as the first argument. The loop does not exist until
    // run, hence the test before quitting it.
    g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](GtkPort* self) {
                                 self->window_ = nullptr;
                                 self->view_ = nullptr;
                                 if (self->loop_) g_main_loop_quit(self->loop_);
                             }),
                             this);

    // The call only starts the load: true means that the window and the view exist, not that the
    // page has arrived.
    std::string address(page_address);
    webkit_web_view_load_uri(view_, address.c_str());
    return true;
}

// With scale 2 a saved 2360 x 1480 becomes 1180 x 740; the division drops an odd pixel. Without a
// saved position the window stays centred as build_window asked.
void GtkPort::place_window(const WindowFit& fit) {
    if (!window_) return;
    // The saved rectangle is in physical pixels; GTK sizes in logical ones.
    int scale = scale_of(window_);
    gtk_window_resize(window_, static_cast<int>(fit.width) / scale, static_cast<int>(fit.height) / scale);
    if (fit.position) {
        // Takes back the centring from build_window, which would otherwise compete with the move
        // when the window first shows.
        gtk_window_set_position(window_, GTK_WIN_POS_NONE);
        gtk_window_move(window_, fit.position->x / scale, fit.position->y / scale);
    }
}

void GtkPort::open_window() {
    if (window_) gtk_widget_show_all(GTK_WIDGET(window_));
}

// Both early returns leave indicator_ and pause_item_ null, which the tray setters test for.
void GtkPort::build_tray(const std::string& tooltip) {
    GdkPixbuf* icon = default_window_icon();
    if (!icon) return;
    tray_icon_file_ = write_tray_icon(icon);
    g_object_unref(icon);
    if (tray_icon_file_.empty()) return;

    GtkWidget* menu = gtk_menu_new();
    // The id is copied and freed together with its item. The order of the calls is the order in
    // the menu.
    auto add = [&](const char* id, const char* text, bool enabled) {
        GtkWidget* item = gtk_menu_item_new_with_label(text);
        g_object_set_data_full(G_OBJECT(item), "gw-id", g_strdup(id), g_free);
        gtk_widget_set_sensitive(item, enabled);
        g_signal_connect(item, "activate", G_CALLBACK(on_tray_item), &events_);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        return item;
    };
    GtkWidget* open = add("open", "Open", true);
    // Starts greyed out; set_tray_pause_item changes both text and state later.
    pause_item_ = add("pause", "No download running", false);
    add("quit", "Quit", true);
    // New menu items are hidden until shown.
    gtk_widget_show_all(menu);

    tray_activate_ = [this] {
        if (events_.tray) events_.tray("activate");
    };
    indicator_ = make_tray_indicator("gatewright", tray_icon_file_, tray_activate_);
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    // The indicator has no tooltip of its own; hosts show its title.
    set_tray_indicator_title(indicator_, tooltip);
    // A middle click opens the window on every host.
    app_indicator_set_secondary_activate_target(indicator_, open);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    // A host that activates the item on a left click calls its Activate,
    // which the indicator leaves unanswered, so the host shows the menu
    // instead; the program answers that call itself and opens the window.
    tray_bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // g_bus_get_sync answers the connection shared by the whole process, so the filter sees calls
    // to objects that other code exports on it. Without a session bus the tray works on without
    // this shortcut.
    if (tray_bus_) tray_filter_ = g_dbus_connection_add_filter(tray_bus_, on_bus_message, this, nullptr);
}

// A filter that returns the message passes it on; one that returns null has consumed it and must
// release it. Outgoing messages come through here too, hence the test of incoming. g_strcmp0 is
// needed because a method call may carry no interface, which reads as null.
GDBusMessage* GtkPort::on_bus_message(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        g_strcmp0(g_dbus_message_get_interface(message), "org.kde.StatusNotifierItem") != 0 ||
        g_strcmp0(g_dbus_message_get_member(message), "Activate") != 0) {
        return message;
    }
    // The bus's own thread: the answer goes from here, the window opens on the main one.
    GDBusMessage* reply = g_dbus_message_new_method_reply(message);
    g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    g_object_unref(message);
    auto* self = static_cast<GtkPort*>(data);
    self->run_on_main([self] {
        if (self->events_.tray) self->events_.tray("activate");
    });
    // Null keeps the call from being handled further, so the caller gets no second answer.
    return nullptr;
}

// Work queued before this waits until the loop runs, so an early exit() still finds loop_ set.
// Once the loop has ended, ended_ makes run_on_main drop work and ask fall back. The code stays 0
// when the window closes without exit().
int GtkPort::run() {
    loop_ = g_main_loop_new(nullptr, FALSE);
    if (window_) g_main_loop_run(loop_);
    ended_ = true;
    return exit_code_;
}

// Takes the whole queue under the lock but runs it after the lock is released, because work may
// call run_on_main itself and the mutex is not recursive. The flag is cleared in the same locked
// step, so anything pushed later schedules a new drain.
gboolean GtkPort::drain(gpointer data) {
    auto* self = static_cast<GtkPort*>(data);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(self->queue_lock_);
        batch.swap(self->queue_);
        self->drain_scheduled_ = false;
    }
    for (auto& work : batch) {
        if (!self->ended_) work();
    }
    // Each scheduled drain runs once; run_on_main adds the next.
    return G_SOURCE_REMOVE;
}

// Work is always deferred, even when the caller is on the main thread. Three calls before the next
// drain make three queue entries but a single idle source. The default priority runs it ahead of
// GTK's redraws, which ordinary idle work would wait for.
void GtkPort::run_on_main(std::function<void()> work) {
    if (ended_) return;
    std::lock_guard lock(queue_lock_);
    queue_.push_back(std::move(work));
    if (!drain_scheduled_) {
        drain_scheduled_ = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, drain, this, nullptr);
    }
}

// On the main thread the question runs directly, since waiting there would block the very loop
// that has to answer. Other threads queue it and wait. The promise is shared because std::function
// needs a copyable lambda, and because the question may still run after the asker has gone. The
// local copy also keeps the promise alive when run_on_main drops the question, so the wait ends
// through ended_.
template <typename T>
T GtkPort::ask(std::function<T()> question, T fallback) {
    if (std::this_thread::get_id() == main_thread_) return ended_ ? fallback : question();
    auto answer = std::make_shared<std::promise<T>>();
    std::future<T> future = answer->get_future();
    run_on_main([answer, question = std::move(question)] { answer->set_value(question()); });
    // The loop may end before it runs the question; then the fallback holds.
    while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        // Tested after each wait of 50 ms, so an asker leaves soon after the loop ends.
        if (ended_) return fallback;
    }
    return future.get();
}

// settle may be called from any thread: it queues the answer with the call's id, and the answer is
// dropped if the view is gone by then.
void GtkPort::on_page_call(std::int64_t id, std::string kind, std::string name, std::string args_json) {
    auto settle = [this, id](bool ok, std::string value) {
        run_on_main([this, id, ok, value = std::move(value)] {
            if (view_) deliver_answer(view_, id, ok, value);
        });
    };
    if (kind == "pick-folder") {
        // The page sends the title as the name and the default folder as the argument.
        std::optional<std::string> default_path;
        // An empty argument means no default folder.
        if (!args_json.empty()) default_path = std::move(args_json);
        pick_folder(std::move(name), std::move(default_path), [settle](std::optional<std::string> chosen) {
            // A cancelled dialog settles as a success with null, so the page can tell it from an
            // error.
            std::string value = "null";
            if (chosen) {
                value.clear();
                json::append_escaped(value, *chosen);
            }
            settle(true, std::move(value));
        });
        return;
    }
    if (kind != "invoke") return;
    // events_.invoke must be set before the page makes its first call.
    events_.invoke(std::move(name), std::move(args_json), settle);
}

// The event name is copied because the caller's view may be gone when the work runs.
void GtkPort::emit(std::string_view event, std::string payload_json) {
    run_on_main([this, event = std::string(event), payload = std::move(payload_json)] {
        if (view_) deliver_event(view_, event, payload);
    });
}

void GtkPort::show_window() {
    run_on_main([this] {
        if (window_) gtk_widget_show(GTK_WIDGET(window_));
    });
}

void GtkPort::hide_window() {
    run_on_main([this] {
        if (window_) gtk_widget_hide(GTK_WIDGET(window_));
    });
}

void GtkPort::focus_window() {
    run_on_main([this] {
        // Presenting also shows a hidden window and restores a minimised one.
        if (window_) gtk_window_present(window_);
    });
}

void GtkPort::minimize_window() {
    run_on_main([this] {
        if (window_) gtk_window_iconify(window_);
    });
}

void GtkPort::unminimize_window() {
    run_on_main([this] {
        if (window_) gtk_window_deiconify(window_);
    });
}

// A window that is not realised yet has no GdkWindow and counts as not minimised.
bool GtkPort::window_minimized() {
    return ask<bool>(
        [this] {
            GdkWindow* surface = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
            return surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
        },
        false);
}

bool GtkPort::window_visible() {
    return ask<bool>([this] { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }, false);
}

bool GtkPort::window_focused() {
    return ask<bool>([this] { return window_ && gtk_window_is_active(window_); }, false);
}

std::optional<WindowPlace> GtkPort::window_place() {
    return ask<std::optional<WindowPlace>>(
        [this]() -> std::optional<WindowPlace> {
            GdkWindow* surface = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
            if (!surface) return std::nullopt;
            // The frame's corner and the inner size are what gtk_window_move
            // and gtk_window_resize take back, so a restored window keeps
            // its place whatever frame the window manager draws around it.
            GdkRectangle frame{};
            gdk_window_get_frame_extents(surface, &frame);
            int width = 0;
            int height = 0;
            gtk_window_get_size(window_, &width, &height);
            int scale = scale_of(window_);
            // The inverse of place_window: at scale 2 a corner at 100, 50 with size 1180 x 740 is
            // saved as 200, 100 and 2360 x 1480.
            return WindowPlace{frame.x * scale, frame.y * scale, static_cast<std::uint32_t>(width * scale),
                               static_cast<std::uint32_t>(height * scale)};
        },
        std::nullopt);
}

void GtkPort::set_window_title(std::string title) {
    run_on_main([this, title = std::move(title)] {
        if (window_) gtk_window_set_title(window_, title.c_str());
    });
}

// Each monitor is converted with its own scale: one at x 1920, 1280 wide, with scale 2 is listed
// at 3840, 2560 wide. The list is empty without a display or after the loop has ended.
std::vector<MonitorRect> GtkPort::monitors() {
    return ask<std::vector<MonitorRect>>(
        [] {
            std::vector<MonitorRect> list;
            GdkDisplay* display = gdk_display_get_default();
            if (!display) return list;
            for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
                GdkMonitor* monitor = gdk_display_get_monitor(display, index);
                GdkRectangle area{};
                gdk_monitor_get_geometry(monitor, &area);
                int scale = gdk_monitor_get_scale_factor(monitor);
                list.push_back({area.x * scale, area.y * scale, area.width * scale, area.height * scale});
            }
            return list;
        },
        {});
}

void GtkPort::set_tray_pause_item(std::string text, bool enabled) {
    run_on_main([this, text = std::move(text), enabled] {
        // Null when build_tray made no menu.
        if (!pause_item_) return;
        gtk_menu_item_set_label(GTK_MENU_ITEM(pause_item_), text.c_str());
        gtk_widget_set_sensitive(pause_item_, enabled);
    });
}

void GtkPort::set_tray_tooltip(std::string text) {
    run_on_main([this, text = std::move(text)] {
        if (indicator_) set_tray_indicator_title(indicator_, text);
    });
}

void GtkPort::notify(std::string title, std::string body) {
    run_on_main([this, title = std::move(title), body = std::move(body)] {
        // The library is set up on the first notification; a failed attempt is tried again on the
        // next one.
        if (!notifications_ready_) notifications_ready_ = notify_init(g_get_application_name());
        if (!notifications_ready_) return;
        // Servers that read markup in the body would treat a game's "<" as a tag.
        char* plain = g_markup_escape_text(body.c_str(), -1);
        NotifyNotification* note = notify_notification_new(title.c_str(), plain, nullptr);
        g_free(plain);
        GError* error = nullptr;
        // A notification that cannot be shown is dropped without a report.
        if (!notify_notification_show(note, &error) && error) g_error_free(error);
        g_object_unref(note);
    });
}

// Runs on the calling thread, not through the queue, so the result is known at once.
bool GtkPort::open_address(std::string address) { return platform::open_with_desktop(address).has_value(); }

// done is called on the main thread, with none when the player cancels. After the loop has ended
// the request is dropped and done is not called.
void GtkPort::pick_folder(std::string title, std::optional<std::string> default_path,
                          std::function<void(std::optional<std::string>)> done) {
    run_on_main([this, title = std::move(title), default_path = std::move(default_path),
                 done = std::move(done)]() mutable {
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
        // A default that is not an existing folder is ignored, and GTK picks the starting place.
        if (default_path && !default_path->empty() && g_file_test(default_path->c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), default_path->c_str());
        }
        // The dialog's response handler owns the callback from here on.
        auto* callback = std::make_unique<std::function<void(std::optional<std::string>)>>(std::move(done)).release();
        g_signal_connect_data(chooser, "response",
                              G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                                  // Takes the callback back from the raw pointer, so it is freed
                                  // when the handler returns.
                                  std::unique_ptr<std::function<void(std::optional<std::string>)>> callback(
                                      static_cast<std::function<void(std::optional<std::string>)>*>(data));
                                  std::optional<std::string> chosen;
                                  if (response == GTK_RESPONSE_ACCEPT) {
                                      if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                                          chosen = path;
                                          g_free(path);
                                      }
                                  }
                                  (*callback)(std::move(chosen));
                                  // Releases the reference made by gtk_file_chooser_native_new,
                                  // which kept the dialog alive while it was open.
                                  g_object_unref(dialog);
                              }),
                              callback, nullptr, GConnectFlags{});
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        // Returns at once; the choice arrives later through the loop, so other queued work goes on
        // meanwhile.
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
}

// Queued like other work, so whatever was queued before it runs first. The code is stored before
// the loop is told to stop, and run answers it.
void GtkPort::exit(int code) {
    run_on_main([this, code] {
        exit_code_ = code;
        if (loop_) g_main_loop_quit(loop_);
    });
}

}  // namespace mirelo::shell
