// bare_web_view: a GTK window of the launcher's size holding an empty web
// view, the floor the launcher's start time and memory are set beside.
//   bare_web_view MARK_FILE
// Once the empty page's first frame is drawn, writes to MARK_FILE the
// wall-clock time in microseconds since the epoch and the page's start in
// milliseconds (the launcher's paint mark gives the same), then runs until it
// is closed or killed.
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

std::string mark_path;
bool written = false;

void on_painted(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    if (written) return;
    written = true;
    std::string text = std::to_string(g_get_real_time());
    // Then the page's own start (its navigation, in ms since the epoch), for
    // telling the program's share from the page's.
    char* origin = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    text += std::string(" ") + origin + "\n";
    g_free(origin);
    std::string partial = mark_path + ".part";
    if (g_file_set_contents(partial.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr)) {
        g_rename(partial.c_str(), mark_path.c_str());
    }
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    static const char script[] =
        "requestAnimationFrame(() => requestAnimationFrame("
        "() => window.webkit.messageHandlers.gwPaint.postMessage(String(performance.timeOrigin))));";
    webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_web_view MARK_FILE\n");
        return 2;
    }
    mark_path = argv[1];
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "bare_web_view: no display\n");
        return 1;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 740);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::gwPaint", G_CALLBACK(on_painted), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "gwPaint");
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body></body></html>", "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
