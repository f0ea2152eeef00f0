#include "web_view.h"

#include <libsoup/soup.h>

#include <string>
#include <vector>

#include "assets.h"
#include "json/writer.h"
#include "languages.h"
#include "product/product.h"

namespace mirelo {
std::string_view bridge_script_text();
}

namespace mirelo::shell {

namespace {

constexpr const char* scheme = "gatewright";

bool is_own_page(std::string_view address) {
    return address.starts_with(page_origin) && address.size() > page_origin.size() &&
           address[page_origin.size()] == '/';
}

void answer_not_found(WebKitURISchemeRequest* request) {
    static const char body[] = "";
    GInputStream* stream = g_memory_input_stream_new_from_data(body, 0, nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, 0);
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void serve_request(WebKitURISchemeRequest* request, gpointer) {
    std::string_view address = webkit_uri_scheme_request_get_uri(request);
    if (!is_own_page(address)) {
        answer_not_found(request);
        return;
    }
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    auto asset = serve_asset(embedded_assets(), path);
    if (!asset) {
        answer_not_found(request);
        return;
    }
    gsize size = asset->bytes.size();
    GBytes* bytes = g_bytes_new(asset->bytes.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    std::string content_type(asset->content_type);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    std::string policy = content_security_policy(product().local_studio);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* hooks = static_cast<const WebViewHooks*>(data);
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_object(message)) return;
    auto text_of = [&](const char* name) {
        JSCValue* value = jsc_value_object_get_property(message, name);
        std::string text;
        if (jsc_value_is_string(value)) {
            char* chars = jsc_value_to_string(value);
            text = chars;
            g_free(chars);
        }
        g_object_unref(value);
        return text;
    };
    std::string kind = text_of("kind");
    if (kind == "page-error") {
        if (hooks->page_error) hooks->page_error(text_of("args"));
        return;
    }
    JSCValue* id_value = jsc_value_object_get_property(message, "id");
    bool has_id = jsc_value_is_number(id_value);
    double id = has_id ? jsc_value_to_double(id_value) : 0;
    g_object_unref(id_value);
    if (!has_id) return;
    hooks->call(static_cast<std::int64_t>(id), std::move(kind), text_of("name"), text_of("args"));
}

// Only the page of our own scheme reaches the program; a frame or a page
// that got here some other way is ignored.
void on_script_message_checked(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
    auto* view = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(manager), "gw-view"));
    if (!view) return;
    const char* address = webkit_web_view_get_uri(view);
    if (!address || !is_own_page(address)) return;
    on_script_message(manager, result, data);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* hooks = static_cast<const WebViewHooks*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string address = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(address)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    if (webkit_navigation_action_is_user_gesture(action) &&
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        may_open_outside(address)) {
        hooks->open_outside(address);
    }
    return TRUE;
}

GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean refuse_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
}

gboolean refuse_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

void run_script(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace

bool may_open_outside(std::string_view address) {
    return address.starts_with("https://") || address.starts_with("mailto:");
}

void prepare_web_context() {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, scheme, serve_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Module scripts need a secure, CORS-capable origin.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);

    std::vector<std::string_view> names;
    for (const gchar* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
    std::vector<std::string> tags = web_languages(names);
    std::vector<const gchar*> list;
    for (const std::string& tag : tags) list.push_back(tag.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

GtkWidget* make_web_view(const WebViewHooks& hooks, bool developer_tools) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string bridge(bridge_script_text());
    const gchar* allow[] = {"gatewright://app/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-received::gw", G_CALLBACK(on_script_message_checked),
                     const_cast<WebViewHooks*>(&hooks));
    webkit_user_content_manager_register_script_message_handler(content, "gw");

    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitWebView* view = WEBKIT_WEB_VIEW(widget);
    g_object_set_data(G_OBJECT(content), "gw-view", view);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);

    GdkRGBA background{0x12 / 255.0, 0x13 / 255.0, 0x15 / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &background);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), const_cast<WebViewHooks*>(&hooks));
    g_signal_connect(view, "create", G_CALLBACK(refuse_new_window), nullptr);
    // Developer tools open with their key in debug builds; no menu offers links.
    g_signal_connect(view, "context-menu", G_CALLBACK(refuse_context_menu), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(refuse_permission), nullptr);
    // Nothing dropped on the window is opened or handed to the page.
    gtk_drag_dest_unset(widget);
    return widget;
}

void deliver_answer(WebKitWebView* view, std::int64_t id, bool ok, std::string_view value_json) {
    std::string script = "window.__gwDeliver && window.__gwDeliver(" + std::to_string(id) + ", ";
    script += ok ? "true, " : "false, ";
    if (ok) {
        script += value_json;
    } else {
        json::append_escaped(script, value_json);
    }
    script += ");";
    run_script(view, script);
}

void deliver_event(WebKitWebView* view, std::string_view event, std::string_view payload_json) {
    std::string script = "window.__gwEvent && window.__gwEvent(";
    json::append_escaped(script, event);
    script += ", ";
    script += payload_json.empty() ? std::string_view("null") : payload_json;
    script += ");";
    run_script(view, script);
}

}  // namespace mirelo::shell
