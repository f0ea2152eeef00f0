#include "page_dump.h"

#include <glib/gstdio.h>

namespace mirelo::shell {

namespace {

// Written beside the file and renamed over it, so a reader never sees half.
void write_whole(const std::string& path, const std::string& text) {
    std::string partial = path + ".part";
    if (g_file_set_contents(partial.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr)) {
        g_rename(partial.c_str(), path.c_str());
    }
}

struct Dump {
    GtkPort* port;
    std::string path;
    bool started = false;
};

void write_dump(GObject* source, GAsyncResult* result, gpointer data) {
    auto* dump = static_cast<Dump*>(data);
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    if (!value) return;
    char* text = jsc_value_to_string(value);
    g_object_unref(value);
    GtkWindow* window = dump->port->window();
    int width = 0;
    int height = 0;
    if (window) gtk_window_get_size(window, &width, &height);
    std::string out = "title: ";
    out += window ? gtk_window_get_title(window) : "";
    out += "\nsize: " + std::to_string(width) + "x" + std::to_string(height) + "\n";
    out += text;
    g_free(text);
    write_whole(dump->path, out);
}

gboolean take_dump(gpointer data) {
    auto* dump = static_cast<Dump*>(data);
    WebKitWebView* view = dump->port->web_view();
    if (!view) return G_SOURCE_REMOVE;
    static const char script[] = "document.body ? document.body.innerText : ''";
    webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, write_dump, dump);
    return G_SOURCE_CONTINUE;
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* dump = static_cast<Dump*>(data);
    if (event != WEBKIT_LOAD_FINISHED || dump->started) return;
    dump->started = true;
    g_timeout_add(500, take_dump, dump);
}

// Watches from the start of the document; the second animation frame after
// the games appear runs once the first has been drawn.
constexpr char paint_watch[] = R"(
(() => {
  const report = () => requestAnimationFrame(() => requestAnimationFrame(
      () => window.webkit.messageHandlers.gwPaint.postMessage(String(performance.timeOrigin))));
  const shown = () => document.querySelector(".shelf-grid .shelf-card") !== null;
  if (shown()) return report();
  const watch = new MutationObserver(() => {
    if (!shown()) return;
    watch.disconnect();
    report();
  });
  watch.observe(document, {childList: true, subtree: true});
})();
)";

struct PaintMark {
    std::string path;
    bool watching = false;
    bool written = false;
};

void on_paint_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* mark = static_cast<PaintMark*>(data);
    if (mark->written) return;
    mark->written = true;
    std::string text = std::to_string(g_get_real_time());
    // Then the page's own start (its navigation, in ms since the epoch), for
    // telling the program's share from the page's.
    char* origin = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    text += std::string(" ") + origin + "\n";
    g_free(origin);
    write_whole(mark->path, text);
}

void on_paint_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* mark = static_cast<PaintMark*>(data);
    // Committed comes before any of the page's calls reach the program, so
    // the watch is in place before the answers that draw the library.
    if (event != WEBKIT_LOAD_COMMITTED || mark->watching) return;
    mark->watching = true;
    webkit_web_view_evaluate_javascript(view, paint_watch, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void start_paint_mark(GtkPort& port, std::string path) {
    WebKitWebView* view = port.web_view();
    if (!view) return;
    // Lives as long as the process, like the dump.
    auto* mark = new PaintMark{std::move(path)};
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    g_signal_connect(content, "script-message-received::gwPaint", G_CALLBACK(on_paint_message), mark);
    webkit_user_content_manager_register_script_message_handler(content, "gwPaint");
    g_signal_connect(view, "load-changed", G_CALLBACK(on_paint_load), mark);
}

void start_page_dump(GtkPort& port, std::string path) {
    if (!port.web_view()) return;
    // Lives as long as the process; the program ends with _exit.
    auto* dump = new Dump{&port, std::move(path)};
    g_signal_connect(port.web_view(), "load-changed", G_CALLBACK(on_load), dump);
}

}  // namespace mirelo::shell
