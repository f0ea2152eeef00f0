#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirelo {

// The one-time values of one browser sign-in attempt.
struct Pkce {
    std::string verifier;   // 48 random bytes, base64url: 64 characters
    std::string challenge;  // SHA-256 of the verifier's text, base64url: 43 characters
    std::string state;      // 16 further random bytes, base64url: 22 characters
};

// Fresh values from the system's cryptographic random source. A failing
// source stops the program: a guessable sign-in must never go out.
Pkce new_pkce();

// The S256 challenge of a verifier.
std::string pkce_challenge(std::string_view verifier);

// `text` as application/x-www-form-urlencoded: letters, digits and "*-._"
// as they are, a blank as "+", every other byte as "%XX".
std::string form_encode(std::string_view text);

// The first value of `name` in the address's query, form-decoded ("+" is a
// blank, "%XX" a byte, invalid UTF-8 replaced); none without a match.
std::optional<std::string> query_param(std::string_view url, std::string_view name);

}  // namespace mirelo
