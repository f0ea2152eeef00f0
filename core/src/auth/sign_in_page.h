#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/error.h"

namespace mirelo {

struct Product;

// The product's emblem: the brass mark with its letter cut out, on a dark
// rounded square, as the window and the tray show it; no width or height of
// its own.
std::string_view product_mark_svg();

// The one-line HTML page the browser shows after a sign-in, in the
// product's colours.
std::string sign_in_page(std::string_view heading, std::string_view text);
std::string sign_in_page(const Product& identity, std::string_view heading, std::string_view text);

// The whole HTTP/1.1 reply carrying `page`: always 200, never cached, closed.
std::string sign_in_response(std::string_view page);

// The listener's error under "open a local port for sign-in".
CoreError local_port_error(platform::SystemError error);

}  // namespace mirelo
