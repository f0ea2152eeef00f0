/*
 * Converts settings between their JSON text and the Settings record, and maps the environment and
 * file paths to and from JSON strings. parse_settings and settings_to_json pass the whole document
 * to the JSON layer, while the codecs at the end define how the environment and path members look
 * inside it. Errors come back as values, and no state is kept between calls.
 */
#include "records/settings.h"

#include <fmt/format.h>

#include "json/utf8.h"
#include "json/writer.h"

namespace mirelo {

std::string_view environment_name(Environment environment) {
    return environment == Environment::staging ? "staging" : "production";
}

// Returns a reference into `environments`, so the argument must outlive the result.
const EnvironmentInfo& environment_info(const Environments& environments, Environment environment) {
    return environment == Environment::staging ? environments.staging : environments.production;
}

json::Parsed<Settings> parse_settings(std::string_view text) { return json::read_document<Settings>(text); }

Result<std::string> settings_to_json(const Settings& settings) {
    // On POSIX a path is raw bytes and need not be UTF-8, while JSON text must be. Checking the
    // paths before writing turns a bad one into an error.
    for (const auto& [id, game] : settings.games) {
        if (game.install_dir && !json::is_valid_utf8(game.install_dir->native())) {
            return std::unexpected(CoreError::message("path contains invalid UTF-8 characters"));
        }
    }
    return json::write_document(settings, json::Style::pretty);
}

}  // namespace mirelo

namespace mirelo::json {

Parsed<Environment> Codec<Environment>::read(Reader& reader) {
    if (TRY(reader.peek_value()) != '"') return std::unexpected(reader.peek_error("expected value"));
    auto name = TRY(reader.read_string());
    // The match is exact: "Staging" fails with "unknown variant `Staging`".
    if (name == "production") return Environment::production;
    if (name == "staging") return Environment::staging;
    return std::unexpected(reader.error(fmt::format("unknown variant `{}`, expected `production` or `staging`", name)));
}

void Codec<Environment>::write(Writer& writer, Environment value) { writer.string(environment_name(value)); }

Value Codec<Environment>::to_value(Environment value) { return Value(environment_name(value)); }

Parsed<std::filesystem::path> Codec<std::filesystem::path>::read(Reader& reader) {
    auto text = reader.read_string();
    if (!text) return std::unexpected(text.error());
    return std::filesystem::path(std::move(*text));
}

void Codec<std::filesystem::path>::write(Writer& writer, const std::filesystem::path& value) {
    writer.string(value.native());
}

Value Codec<std::filesystem::path>::to_value(const std::filesystem::path& value) { return Value(value.native()); }

}  // namespace mirelo::json
