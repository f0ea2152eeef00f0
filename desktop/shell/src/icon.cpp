/*
 * Finds the program's icon and saves an icon as a PNG file for the tray. default_window_icon tries
 * the icon theme, then the SVG emblem, then a shape drawn with cairo, and hands the first that
 * works to the caller.
 */
#include "icon.h"

#include <cairo.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include "auth/sign_in_page.h"

namespace mirelo::shell {

namespace {

// The product's emblem, the one the page and the sign-in result show.
GdkPixbuf* emblem_icon(int size) {
    const std::string_view svg = product_mark_svg();
    // Null when gdk-pixbuf has no SVG support; the caller then draws the icon.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
    if (!loader) return nullptr;
    // Has to come before the first write, so that the SVG is rendered at this size.
    gdk_pixbuf_loader_set_size(loader, size, size);
    GdkPixbuf* icon = nullptr;
    bool is_read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()), svg.size(), nullptr);
    // The close stands first in the test because a loader must be closed even after a failed
    // write.
    if (gdk_pixbuf_loader_close(loader, nullptr) && is_read) {
        icon = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns the pixbuf, so it needs a reference of its own to outlive the loader.
        if (icon) g_object_ref(icon);
    }
    g_object_unref(loader);
    return icon;
}

GdkPixbuf* drawn_icon(int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    double s = size;
    double r = s * 0.22;
    cairo_new_sub_path(cr);
    cairo_arc(cr, s - r, r, r, -G_PI / 2, 0);
    cairo_arc(cr, s - r, s - r, r, 0, G_PI / 2);
    cairo_arc(cr, r, s - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0x12 / 255.0, 0x13 / 255.0, 0x15 / 255.0);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0xe8 / 255.0, 0x9a / 255.0, 0x3c / 255.0);
    cairo_set_line_width(cr, s * 0.1);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, s * 0.25, s * 0.72);
    cairo_line_to(cr, s * 0.25, s * 0.3);
    cairo_line_to(cr, s * 0.5, s * 0.55);
    cairo_line_to(cr, s * 0.75, s * 0.3);
    cairo_line_to(cr, s * 0.75, s * 0.72);
    cairo_stroke(cr);
    cairo_destroy(cr);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
    cairo_surface_destroy(surface);
    return pixbuf;
}

}  // namespace

GdkPixbuf* default_window_icon() {
    constexpr int size = 32;
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (theme && gtk_icon_theme_has_icon(theme, "gatewright")) {
        if (GdkPixbuf* icon = gtk_icon_theme_load_icon(theme, "gatewright", size, GtkIconLookupFlags{}, nullptr)) {
            return icon;
        }
    }
    if (GdkPixbuf* icon = emblem_icon(size)) return icon;
    // Without an SVG loader, a plain drawn mark.
    return drawn_icon(size);
}

// An existing folder counts as success. The file name is fixed, so a later call overwrites the
// earlier picture, and path stays empty unless the save succeeds.
std::string write_tray_icon(GdkPixbuf* icon) {
    char* folder = g_build_filename(g_get_user_runtime_dir(), "gatewright", nullptr);
    std::string path;
    if (g_mkdir_with_parents(folder, 0700) == 0) {
        char* file = g_build_filename(folder, "tray.png", nullptr);
        if (gdk_pixbuf_save(icon, file, "png", nullptr, nullptr)) path = file;
        g_free(file);
    }
    g_free(folder);
    return path;
}

}  // namespace mirelo::shell
