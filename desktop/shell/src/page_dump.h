#pragma once

#include <string>

#include "gtk_port.h"

namespace mirelo::shell {

// For the program's own tests: once the page has loaded, writes the main
// window's title and size and the page's text to `path` every half second.
void start_page_dump(GtkPort& port, std::string path);

// For the benchmarks: once the library's games are first on screen (the frame
// after the one that drew them), writes to `path` the wall-clock time in
// microseconds since the epoch and the page's start in milliseconds since it.
void start_paint_mark(GtkPort& port, std::string path);

}  // namespace mirelo::shell
