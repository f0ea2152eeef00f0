// Feeds every input to the sign-in listener's request reader as a request
// that a local process or a web page sent. Only the request line may decide,
// whatever follows it, and a callback the browser would send must read back
// with its code and state as they were.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "auth/callback_request.h"
#include "auth/pkce.h"
#include "base/unicode_text.h"
#include "json/utf8.h"
#include "json/writer.h"

namespace {

using namespace mirelo;

[[noreturn]] void fail(std::string_view what, std::string_view text) {
    std::fprintf(stderr, "sign_in_request_fuzz: %.*s\n  request: %s\n", static_cast<int>(what.size()), what.data(),
                 json::to_compact_string(replace_invalid_utf8(text)).c_str());
    std::abort();
}

void check_request(std::string_view input) {
    CallbackRequest read = read_callback_request(input);
    if (!json::is_valid_utf8(read.code) || !json::is_valid_utf8(read.state)) fail("a value that is not UTF-8", input);
    if (read.kind != CallbackRequest::Kind::code && (!read.code.empty() || !read.state.empty())) {
        fail("values read from a request that brought none", input);
    }
    std::string line_only(input.substr(0, input.find('\n')));
    line_only += "\r\n\r\n";
    if (read_callback_request(line_only) != read) fail("what follows the request line changed the reading", input);
    if (!is_request_whole(line_only)) fail("a request with ended headers is not whole", line_only);
}

// The input's two halves as the code and the state of a browser's callback.
void check_callback(std::string_view input) {
    std::string code = replace_invalid_utf8(input.substr(0, input.size() / 2));
    std::string state = replace_invalid_utf8(input.substr(input.size() / 2));
    std::string request = "GET /callback?code=" + form_encode(code) + "&state=" + form_encode(state) +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    CallbackRequest read = read_callback_request(request);
    if (read.kind != CallbackRequest::Kind::code || read.code != code || read.state != state) {
        fail("a browser's callback did not read back", request);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // The listener hands the reader at most this much.
    if (input.size() > max_callback_request) return 0;
    check_request(input);
    check_callback(input);
    return 0;
}
