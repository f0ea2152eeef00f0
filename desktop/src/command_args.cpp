/*
 * Reads a command's arguments by key, checks their JSON type and words the refusal when a check
 * fails. Each reader looks its key up through member, then returns the value or an error built by
 * missing or invalid. Types are not converted: a number sent as a string is refused.
 */
#include "command_args.h"

#include <fmt/format.h>

#include "json/writer.h"
#include "player_errors.h"

namespace mirelo::desktop {

namespace {

// The found value the way the reader's type errors name it.
std::string found(const json::Value& value) {
    if (value.is_null()) return "null";
    if (const auto* flag = value.as_bool()) return fmt::format("boolean `{}`", *flag ? "true" : "false");
    if (const auto* number = value.as_number()) {
        return fmt::format("{} `{}`", number->is_integer() ? "integer" : "floating point", number->text());
    }
    // Written as a quoted JSON string, so quotes and line breaks in the page's text come out
    // escaped.
    if (const auto* text = value.as_string()) return fmt::format("string {}", json::to_compact_string(*text));
    if (value.as_array()) return "sequence";
    return "map";
}

// A null where a flag is needed gives "invalid type: null, expected a boolean".
std::string invalid_type(const json::Value& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found(value), expected);
}

}  // namespace

// A null pointer means the key is absent; a key holding JSON null gives a pointer to that value,
// and the required readers treat the two differently. The pointer leads into the caller's
// arguments, so it lasts no longer than they do.
const json::Value* CommandArgs::member(std::string_view key) const {
    if (!args_.as_object()) return nullptr;
    return args_.find(key);
}

std::string CommandArgs::missing(std::string_view key) const {
    return fmt::format("command {} missing required key {}", command_, key);
}

std::string CommandArgs::invalid(std::string_view key, std::string description) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, description);
}

// An explicit null does not count as missing here but gets the type error. An empty string is
// accepted.
Arg<std::string> CommandArgs::text(std::string_view key) const {
    const auto* value = member(key);
    if (!value) return refusal(missing(key));
    if (const auto* text = value->as_string()) return *text;
    return refusal(invalid(key, invalid_type(*value, "a string")));
}

Arg<bool> CommandArgs::flag(std::string_view key) const {
    const auto* value = member(key);
    if (!value) return refusal(missing(key));
    if (const auto* flag = value->as_bool()) return *flag;
    return refusal(invalid(key, invalid_type(*value, "a boolean")));
}

Arg<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
    const auto* value = member(key);
    if (!value || value->is_null()) return std::optional<std::string>();
    if (const auto* text = value->as_string()) return std::optional<std::string>(*text);
    return refusal(invalid(key, invalid_type(*value, "a string")));
}

Arg<std::optional<bool>> CommandArgs::optional_flag(std::string_view key) const {
    const auto* value = member(key);
    if (!value || value->is_null()) return std::optional<bool>();
    if (const auto* flag = value->as_bool()) return std::optional<bool>(*flag);
    return refusal(invalid(key, invalid_type(*value, "a boolean")));
}

Arg<std::optional<std::uint64_t>> CommandArgs::optional_count(std::string_view key) const {
    const auto* value = member(key);
    if (!value || value->is_null()) return std::optional<std::uint64_t>();
    // -1 is an integer without an unsigned form, so it ends as "invalid value"; 1.5 fails this
    // test and ends as "invalid type".
    if (const auto* number = value->as_number(); number && number->is_integer()) {
        if (auto count = number->as_u64()) return std::optional<std::uint64_t>(*count);
        return refusal(invalid(key, fmt::format("invalid value: {}, expected u64", found(*value))));
    }
    return refusal(invalid(key, invalid_type(*value, "u64")));
}

}  // namespace mirelo::desktop
