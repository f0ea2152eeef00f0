#pragma once

#include <string>

#include "gtk_port.h"

namespace mirelo::shell {

// For the program's own tests: once the page has loaded, writes the main
// window's title and size and the page's text to `path` every half second.
void start_page_dump(GtkPort& port, std::string path);

}  // namespace mirelo::shell
