#include "tray_indicator.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace mirelo::shell {

namespace {

constexpr char activate_key[] = "gw-activate";
constexpr char status_icon_key[] = "gw-status-icon";

// The library's own icon for the older tray renames the icon after it is
// shown, which unrealizes a window in the middle of its frame and makes GDK
// log a critical at every start; this one never renames it. GtkStatusIcon is
// deprecated, but it is what such trays embed.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void on_status_activate(GtkStatusIcon*, gpointer indicator) {
    auto* activate = static_cast<const std::function<void()>*>(g_object_get_data(G_OBJECT(indicator), activate_key));
    if (activate && *activate) (*activate)();
}

void on_status_menu(GtkStatusIcon*, guint, guint, gpointer indicator) {
    GtkMenu* menu = app_indicator_get_menu(APP_INDICATOR(indicator));
    if (menu) gtk_menu_popup_at_pointer(menu, nullptr);
}

GtkStatusIcon* quiet_fallback(AppIndicator* indicator) {
    GtkStatusIcon* icon = gtk_status_icon_new_from_file(app_indicator_get_icon(indicator));
    if (const char* title = app_indicator_get_title(indicator)) {
        gtk_status_icon_set_title(icon, title);
        gtk_status_icon_set_tooltip_text(icon, title);
    }
    g_signal_connect(icon, "activate", G_CALLBACK(on_status_activate), indicator);
    g_signal_connect(icon, "popup-menu", G_CALLBACK(on_status_menu), indicator);
    g_object_set_data(G_OBJECT(indicator), status_icon_key, icon);
    return icon;
}

void quiet_unfallback(AppIndicator* indicator, GtkStatusIcon* icon) {
    g_object_set_data(G_OBJECT(indicator), status_icon_key, nullptr);
    gtk_status_icon_set_visible(icon, FALSE);
    g_object_unref(icon);
}

void set_status_icon_title(GtkStatusIcon* icon, const char* title) {
    gtk_status_icon_set_title(icon, title);
    gtk_status_icon_set_tooltip_text(icon, title);
}

G_GNUC_END_IGNORE_DEPRECATIONS

struct QuietIndicator {
    AppIndicator parent;
};

struct QuietIndicatorClass {
    AppIndicatorClass parent_class;
};

G_DEFINE_TYPE(QuietIndicator, quiet_indicator, APP_INDICATOR_TYPE)

void quiet_indicator_class_init(QuietIndicatorClass* type) {
    AppIndicatorClass* indicator = APP_INDICATOR_CLASS(type);
    indicator->fallback = quiet_fallback;
    indicator->unfallback = quiet_unfallback;
}

void quiet_indicator_init(QuietIndicator*) {}

}  // namespace

AppIndicator* make_tray_indicator(const std::string& id, const std::string& icon_file,
                                  const std::function<void()>& activate) {
    auto* indicator = APP_INDICATOR(g_object_new(quiet_indicator_get_type(), "id", id.c_str(), "category",
                                                 "ApplicationStatus", "icon-name", icon_file.c_str(), nullptr));
    g_object_set_data(G_OBJECT(indicator), activate_key, const_cast<std::function<void()>*>(&activate));
    return indicator;
}

void set_tray_indicator_title(AppIndicator* indicator, const std::string& title) {
    app_indicator_set_title(indicator, title.c_str());
    if (auto* icon = static_cast<GtkStatusIcon*>(g_object_get_data(G_OBJECT(indicator), status_icon_key))) {
        set_status_icon_title(icon, title.c_str());
    }
}

}  // namespace mirelo::shell
