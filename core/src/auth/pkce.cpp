/*
 * Makes the one-time values of a browser sign-in and reads and writes form-encoded text. new_pkce
 * draws random bytes, turns them into base64url text and derives the challenge from the verifier's
 * text, while query_param cuts up an address and decodes its parts. No state is kept between
 * calls.
 */
#include "auth/pkce.h"

#include <fmt/format.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

#include "base/base64.h"
#include "base/unicode_text.h"

namespace mirelo {

namespace {

std::string random_bytes(int count) {
    std::string bytes(static_cast<std::size_t>(count), '\0');
    // RAND_bytes returns 1 on success; on any other result the string may still hold its zero
    // filling, which must not leave here as a random value.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) {
        std::fputs("the system's random source failed\n", stderr);
        std::abort();
    }
    return bytes;
}

int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// A "%" without two hex digits after it is kept as it is, so "%4" and "%zz" come out unchanged.
std::string form_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        char each = text[index];
        if (each == '+') {
            bytes.push_back(' ');
        } else if (each == '%' && index + 2 < text.size() && hex_value(text[index + 1]) >= 0 &&
                   hex_value(text[index + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_value(text[index + 1]) * 16 + hex_value(text[index + 2])));
            index += 2;
        } else {
            bytes.push_back(each);
        }
    }
    // UTF-8 is checked on the joined bytes: "%C3%A9" gives 0xC3 and 0xA9, which are one character
    // together and invalid apart.
    return replace_invalid_utf8(bytes);
}

}  // namespace

std::string pkce_challenge(std::string_view verifier) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &size, EVP_sha256(), nullptr);
    return encode_base64url(std::string_view(reinterpret_cast<const char*>(digest), size));
}

Pkce new_pkce() {
    Pkce pkce;
    pkce.verifier = encode_base64url(random_bytes(48));
    pkce.challenge = pkce_challenge(pkce.verifier);
    pkce.state = encode_base64url(random_bytes(16));
    return pkce;
}

std::string form_encode(std::string_view text) {
    std::string out;
    // The unsigned type keeps bytes from 0x80 up non-negative, as std::isalnum requires, and makes
    // them print as two hex digits.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

std::optional<std::string> query_param(std::string_view url, std::string_view name) {
    // A "?" inside the fragment starts no query.
    url = url.substr(0, url.find('#'));
    std::size_t mark = url.find('?');
    if (mark == std::string_view::npos) return std::nullopt;
    std::string_view query = url.substr(mark + 1);
    while (!query.empty()) {
        std::size_t end = query.find('&');
        std::string_view pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        if (pair.empty()) continue;
        // The pair is split at its first "=" before decoding, so an encoded "%3D" or "%26" stays
        // inside its key or value.
        std::size_t equals = pair.find('=');
        std::string_view key = pair.substr(0, equals);
        if (form_decode(key) != name) continue;
        // A name without "=" counts as present with an empty value, which callers can tell from no
        // match.
        return equals == std::string_view::npos ? std::string() : form_decode(pair.substr(equals + 1));
    }
    return std::nullopt;
}

}  // namespace mirelo
