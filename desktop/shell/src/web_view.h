#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mirelo::shell {

// The page's own address; every asset lives under it.
inline constexpr std::string_view page_origin = "gatewright://app";
inline constexpr std::string_view page_address = "gatewright://app/index.html";

// What the web view hands back to the program. Main thread.
struct WebViewHooks {
    // A call of window.__gw: kind "invoke" (with the command's name) or
    // "pick-folder"; `args_json` is the page's argument object as JSON text.
    // The answer goes back through deliver_answer with the same id.
    std::function<void(std::int64_t id, std::string kind, std::string name, std::string args_json)> call;
    // A link the player clicked that leaves the page (https, mailto).
    std::function<void(std::string address)> open_outside;
    // A script error of the page, or what it wrote with console.error.
    std::function<void(std::string text)> page_error;
};

// Registers the page's scheme on the default web context, with the system's
// languages. Call once, before the first web view.
void prepare_web_context();

// The web view showing the page, with the bridge injected. `hooks` must
// outlive the view.
GtkWidget* make_web_view(const WebViewHooks& hooks, bool developer_tools);

// Settles the page's pending call `id`: with the value (JSON text) or
// rejected with the sentence.
void deliver_answer(WebKitWebView* view, std::int64_t id, bool ok, std::string_view value_json);

// Hands an event with its payload (JSON text) to the page's listeners.
void deliver_event(WebKitWebView* view, std::string_view event, std::string_view payload_json);

// True for an address a clicked link may hand to the desktop.
bool may_open_outside(std::string_view address);

}  // namespace mirelo::shell
