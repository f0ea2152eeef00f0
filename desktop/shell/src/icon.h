#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace mirelo::shell {

// The program's icon at 32 x 32: the installed theme's "gatewright" when
// there is one, else drawn; the caller owns the reference.
GdkPixbuf* default_window_icon();

// The indicator takes icons by name or file: writes `icon` into the user's
// runtime folder and answers its path, or "" when it cannot be written.
std::string write_tray_icon(GdkPixbuf* icon);

}  // namespace mirelo::shell
