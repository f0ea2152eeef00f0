/*
 * Builds the page the browser shows at the end of a sign-in and wraps it in an HTTP reply.
 * sign_in_page joins fixed HTML with the product's name, emblem and colours and with the caller's
 * two texts, which are escaped on the way in. sign_in_response then puts the headers in front of
 * the finished page.
 */
#include "auth/sign_in_page.h"

#include <fmt/format.h>

#include "product/product.h"

namespace mirelo {

// desktop/src/assets/logo.svg, embedded at build time: the emblem of the
// window and the tray.
std::string_view product_emblem_svg();

namespace {

// Quotes pass through unchanged, so the result fits between tags but not inside an attribute
// value.
std::string escape_html(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char each : text) {
        switch (each) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped.push_back(each);
        }
    }
    return escaped;
}

// Each level is checked before it is searched: branding that is no object, a missing "colors" or a
// member that is not a string all lead to the fallback.
std::string colour(const json::Value& branding, std::string_view key, std::string_view fallback) {
    const json::Value* colours = branding.as_object() != nullptr ? branding.find("colors") : nullptr;
    const json::Value* member = colours != nullptr && colours->as_object() != nullptr ? colours->find(key) : nullptr;
    if (member != nullptr && member->as_string() != nullptr) return *member->as_string();
    return std::string(fallback);
}

std::string sized_mark() {
    std::string sized(product_emblem_svg());
    std::size_t start = sized.find("<svg ");
    // The emblem has no size of its own, so one is written into its first tag. The replacement
    // ends in a blank to keep the tag's other attributes apart; without a match the emblem stays
    // as it is.
    if (start != std::string::npos) sized.replace(start, 5, R"(<svg width="56" height="56" )");
    return sized;
}

}  // namespace

std::string_view product_mark_svg() { return product_emblem_svg(); }

std::string sign_in_page(std::string_view heading, std::string_view text) {
    return sign_in_page(product(), heading, text);
}

std::string sign_in_page(const Product& identity, std::string_view heading, std::string_view text) {
    std::string name = escape_html(identity.name);
    std::string page;
    page += R"(<!doctype html><meta charset="utf-8"><title>)";
    page += name;
    page += R"(</title><body style="margin:0;display:grid;place-items:center;height:100vh;background:)";
    page += colour(identity.branding, "bg", "#111");
    page += ";color:";
    page += colour(identity.branding, "text", "#eee");
    page += R"(;font:18px Georgia,serif"><div style="text-align:center;max-width:460px;padding:24px">)";
    page += sized_mark();
    page += R"(<p style="font:600 12px Arial,sans-serif;letter-spacing:.22em;text-transform:uppercase;color:)";
    page += colour(identity.branding, "highlight", "#ea4");
    page += R"(;margin:18px 0 6px">)";
    page += name;
    page += R"(</p><h1 style="font-weight:600;margin:0 0 10px">)";
    page += escape_html(heading);
    page += R"(</h1><p style="opacity:.75;font:16px/1.5 Arial,sans-serif">)";
    page += escape_html(text);
    page += "</p></div></body>";
    return page;
}

std::string sign_in_response(std::string_view page) {
    // The length counts bytes, not characters, as HTTP requires: an "é" in the UTF-8 page adds
    // two.
    return fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nCache-Control: "
        "no-store\r\nConnection: close\r\n\r\n{}",
        page.size(), page);
}

CoreError local_port_error(platform::SystemError error) {
    // The context becomes the display text, while the system error stays inside as the innermost
    // cause.
    return CoreError(std::move(error)).with_context("open a local port for sign-in");
}

}  // namespace mirelo
