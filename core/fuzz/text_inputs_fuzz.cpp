// Feeds every input to the readers of short texts that come from outside:
// Base64 from the service, links from the command line, the browser's
// callback address, and signed envelopes. None may crash, and what they
// accept must hold up.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "auth/pkce.h"
#include "base/base64.h"
#include "base/unicode_text.h"
#include "crypto/signature.h"
#include "deep_link.h"
#include "json/utf8.h"
#include "json/writer.h"
#include "product/product.h"
#include "records/envelope.h"

namespace {

using namespace mirelo;

[[noreturn]] void fail(std::string_view what, std::string_view text) {
    std::fprintf(stderr, "text_inputs_fuzz: %.*s\n  text: %s\n", static_cast<int>(what.size()), what.data(),
                 json::to_compact_string(replace_invalid_utf8(text)).c_str());
    std::abort();
}

std::string_view without_trailing_padding(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    return text;
}

// Canonical decoding means one text per byte string: what decodes must be
// exactly what the encoder writes for those bytes.
void check_base64(std::string_view input) {
    if (auto bytes = decode_base64(input)) {
        if (encode_base64(*bytes) != input) fail("standard Base64 accepted a text that is not canonical", input);
    }
    if (auto bytes = decode_base64url(input)) {
        if (encode_base64url(*bytes) != without_trailing_padding(input)) {
            fail("base64url accepted a text that is not canonical", input);
        }
    }
    auto standard = decode_base64(encode_base64(input));
    if (!standard || *standard != input) fail("standard Base64 does not round-trip", input);
    auto url = decode_base64url(encode_base64url(input));
    if (!url || *url != input) fail("base64url does not round-trip", input);
}

bool is_id_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

void check_deep_link(std::string_view input) {
    auto link = parse_deep_link(input);
    if (!link || link->kind != DeepLink::Kind::Game) return;
    if (link->game_id.empty()) fail("a game link without an id", input);
    for (char c : link->game_id) {
        if (!is_id_character(c)) fail("a game id with a character an id cannot hold", input);
    }
}

void check_query(std::string_view input) {
    for (std::string_view name : {"code", "state", "error"}) {
        auto value = query_param(input, name);
        if (value && !json::is_valid_utf8(*value)) fail("a query value that is not UTF-8", input);
    }
}

// Nobody holds the catalogue's private key here, so nothing may verify.
void check_envelope(std::string_view input) {
    Envelope envelope;
    std::string* fields[] = {&envelope.payload, &envelope.sig, &envelope.kid};
    std::size_t field = 0;
    for (char c : input) {
        if (c == '\n' && field + 1 < std::size(fields)) {
            ++field;
        } else {
            fields[field]->push_back(c);
        }
    }
    envelope.format = "mirelo-catalogue";
    const auto& key = product().environments.production.catalogue_public_key;
    if (verify_envelope(envelope, key)) fail("an envelope nobody signed verified", input);
    (void)parse_public_key(input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    std::string text = replace_invalid_utf8(input);
    if (!json::is_valid_utf8(text)) fail("replacement left invalid UTF-8", input);
    if (json::is_valid_utf8(input) && text != input) fail("replacement changed valid UTF-8", input);

    check_base64(input);
    check_deep_link(input);
    check_query(input);
    check_envelope(input);
    return 0;
}
