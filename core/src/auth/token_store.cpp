/*
 * Keeps one sign-in token per environment in the system's credential store. The functions that
 * take an environment turn it into entry names through credential_names and hand over to their
 * counterparts that take names. Reading prefers a token file when one is set, while saving and
 * deleting go to the store regardless. A failed save is reported with its reason; a failed read
 * looks the same as having no token.
 */
#include "auth/token_store.h"

#include <fmt/format.h>

#include "json/utf8.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/secret_store.h"
#include "product/product.h"

namespace mirelo {

namespace {

constexpr std::string_view user_name = "launcher-token";
constexpr std::string_view save_context = "save the sign-in to Windows Credential Manager";
// The stored form's limits, counted in UTF-16 code units.
constexpr std::size_t max_secret_units = 1280;
constexpr std::size_t max_user_units = 513;
constexpr std::size_t max_target_units = 32767;

// Decodes one code point of valid UTF-8 at `index` and moves past it.
char32_t next_code_point(std::string_view text, std::size_t& index) {
    auto byte = static_cast<unsigned char>(text[index]);
    // The first byte tells the length, and the mask keeps its payload bits. For "é", 0xC3 0xA9,
    // the length is 2, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 gives 0xE9. The text must be valid
    // UTF-8, since neither the first byte nor the end of the text is checked here.
    int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? byte : byte & (0x7F >> length);
    for (int extra = 1; extra < length; ++extra) {
        point = (point << 6) | (static_cast<unsigned char>(text[index + extra]) & 0x3F);
    }
    index += static_cast<std::size_t>(length);
    return point;
}

std::size_t utf16_units(std::string_view text) {
    std::size_t units = 0;
    // Code points from 0x10000 up take a surrogate pair in UTF-16, hence two units. The index is
    // advanced by next_code_point.
    for (std::size_t index = 0; index < text.size();) units += next_code_point(text, index) >= 0x10000 ? 2 : 1;
    return units;
}

bool is_unicode_white_space(char32_t point) {
    return (point >= 0x09 && point <= 0x0D) || point == 0x20 || point == 0x85 || point == 0xA0 || point == 0x1680 ||
           (point >= 0x2000 && point <= 0x200A) || point == 0x2028 || point == 0x2029 || point == 0x202F ||
           point == 0x205F || point == 0x3000;
}

std::string trim_white_space(std::string_view text) {
    // The range starts out reversed, so text that is empty or all white space leaves begin past or
    // equal to end and gives an empty string.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t index = 0; index < text.size();) {
        std::size_t start = index;
        if (!is_unicode_white_space(next_code_point(text, index))) {
            begin = std::min(begin, start);
            // The end moves behind every character that is not white space, so the last one sets
            // it and blanks between two words are kept.
            end = index;
        }
    }
    return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::optional<std::string> read_secret(const std::string& service) {
    auto secret = platform::load_secret(credential_target(service), user_name);
    // A missing entry and a failing store are not told apart here.
    if (!secret) return std::nullopt;
    return std::move(*secret);
}

}  // namespace

CredentialNames credential_names(Environment environment) {
    const Product& identity = product();
    const EnvironmentInfo& info = environment_info(identity.environments, environment);
    CredentialNames names{identity.ids.credential_service + info.credential_suffix, std::nullopt};
    // The legacy entry takes the same environment suffix, so one environment's old token is not
    // offered to another.
    if (identity.legacy) names.legacy_service = identity.legacy->credential_service + info.credential_suffix;
    return names;
}

std::string credential_target(std::string_view service) { return fmt::format("{}.{}", user_name, service); }

std::optional<std::string> token_file_path() {
    return platform::environment_variable(fmt::format("{}_TOKEN_FILE", product().env_prefix));
}

Result<void> save_token_to(const CredentialNames& names, std::string_view token) {
    std::string target = credential_target(names.service);
    // Validity is tested first because utf16_units relies on it. The user name is plain ASCII, so
    // its size in bytes is also its count of UTF-16 units.
    if (!json::is_valid_utf8(target) || utf16_units(target) > max_target_units || user_name.size() > max_user_units) {
        return std::unexpected(CoreError::message("the sign-in entry's name is too long for the credential store"));
    }
    if (!json::is_valid_utf8(token) || utf16_units(token) > max_secret_units) {
        return std::unexpected(CoreError::message("the sign-in token is too long for the credential store")
                                   .with_context(std::string(save_context)));
    }
    auto stored = platform::store_secret(target, user_name, token, target);
    if (!stored) {
        // The store's own text, never the token.
        return std::unexpected(CoreError::message(stored.error().text()).with_context(std::string(save_context)));
    }
    return {};
}

std::optional<std::string> load_token_from(const CredentialNames& names) {
    if (auto path = token_file_path()) {
        // The file stands in for the store entirely, even when it gives none.
        auto bytes = platform::read_file(*path);
        if (!bytes || !json::is_valid_utf8(*bytes)) return std::nullopt;
        std::string token = trim_white_space(*bytes);
        if (token.empty()) return std::nullopt;
        return token;
    }
    // Unlike the file's text, the stored entry is neither trimmed nor checked for being empty.
    return read_secret(names.service);
}

void delete_token_from(const CredentialNames& names) {
    // Signing out never fails: the client forgets the token either way.
    (void)platform::delete_secret(credential_target(names.service), user_name);
}

std::optional<std::string> read_legacy_token_from(const CredentialNames& names) {
    // A set token file rules out the legacy entry even when the file itself yields no token.
    if (token_file_path() || !names.legacy_service) return std::nullopt;
    auto token = read_secret(*names.legacy_service);
    if (!token || token->empty()) return std::nullopt;
    return token;
}

Result<void> save_token(Environment environment, std::string_view token) {
    return save_token_to(credential_names(environment), token);
}
std::optional<std::string> load_token(Environment environment) {
    return load_token_from(credential_names(environment));
}
void delete_token(Environment environment) { delete_token_from(credential_names(environment)); }
std::optional<std::string> read_legacy_token(Environment environment) {
    return read_legacy_token_from(credential_names(environment));
}

}  // namespace mirelo
