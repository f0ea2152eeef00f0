/*
 * Decides when enough of an HTTP request has arrived, then classifies it by its request line
 * alone. The sign-in loop tests the collected bytes with is_request_whole and passes the finished
 * request to read_callback_request, which repairs the text, cuts out the target and looks up its
 * query parameters.
 */
#include "auth/callback_request.h"

#include <fmt/format.h>

#include "auth/pkce.h"
#include "base/unicode_text.h"

namespace mirelo {

namespace {

// Trimming returns a view into the same buffer, so a moved start means white space was dropped in
// front.
bool starts_with_white_space(std::string_view text) { return trim_white_space(text).data() != text.data(); }

// The text from `text` up to the first white space.
std::string_view first_word(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (starts_with_white_space(text.substr(at))) return text.substr(0, at);
    }
    return text;
}

// The request target: the second word of the request line.
std::string_view request_target(std::string_view request) {
    std::string_view line = request.substr(0, request.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_white_space(line);
    // From GET /callback?code=a HTTP/1.1 this takes GET, and the next word is the target; a line
    // with one word gives an empty target.
    std::string_view method = first_word(line);
    return first_word(trim_white_space(line.substr(method.size())));
}

}  // namespace

bool is_request_whole(std::string_view bytes) {
    return bytes.size() >= max_callback_request || bytes.find("\r\n\r\n") != std::string_view::npos ||
           bytes.find("\n\n") != std::string_view::npos;
}

CallbackRequest read_callback_request(std::string_view bytes) {
    std::string text = replace_invalid_utf8(bytes);
    std::string_view target = request_target(text);
    if (target.empty()) return {};
    if (target.size() < 9 || !target.starts_with("/callback")) return {CallbackRequest::Kind::elsewhere, {}, {}};
    std::string url = fmt::format("http://127.0.0.1{}", target);
    // Checked before the code, so a callback carrying both counts as cancelled.
    if (query_param(url, "error")) return {CallbackRequest::Kind::cancelled, {}, {}};
    auto code = query_param(url, "code");
    auto state = query_param(url, "state");
    if (!code || !state) return {};
    return {CallbackRequest::Kind::code, std::move(*code), std::move(*state)};
}

}  // namespace mirelo
