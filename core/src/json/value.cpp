/*
 * Holds a JSON number as either decimal text or a double, and gives JSON values member lookup and
 * a debugging form. The form is settled when the number is built: the 64-bit accessors read the
 * text form alone, and a double goes back to text through the writer's formatter. Comparison is
 * between the stored forms, so the integer 1 and the double 1.0 are not equal.
 */
#include "json/value.h"

#include <fmt/format.h>
#include <charconv>
#include <climits>
#include <cmath>

#include "json/writer.h"

namespace mirelo::json {

namespace {

// Whether a number that does not fit a double is too large rather than too
// small: its decimal magnitude, integer digits plus exponent, is positive.
bool overflows(std::string_view text) {
    // The sign takes no part in the magnitude. For example 123.4e5 counts three integer digits and
    // adds 5 to give 8, while 0.001e-400 starts at -2 and ends at -402.
    std::size_t i = text.starts_with('-') ? 1 : 0;
    long magnitude = 0;
    bool seen_nonzero = false;
    std::size_t point = text.find('.');  // once, so a long number costs linear time
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') continue;
        bool before_point = point == std::string_view::npos || i < point;
        if (text[i] != '0') seen_nonzero = true;
        if (before_point && seen_nonzero) ++magnitude;
        if (!before_point && !seen_nonzero) --magnitude;
    }
    if (i < text.size()) {
        std::string_view digits = text.substr(i + 1);
        bool negative_exponent = digits.starts_with('-');
        if (digits.starts_with('+') || negative_exponent) digits.remove_prefix(1);
        long exponent = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
        // from_chars leaves exponent at 0 when the digits do not fit, which would hide a huge
        // exponent. Half of LONG_MAX lets the exponent's sign decide and leaves room to add the
        // digit count without overflow.
        if (ec == std::errc::result_out_of_range) exponent = LONG_MAX / 2;
        magnitude += negative_exponent ? -exponent : exponent;
    }
    return magnitude > 0;
}

}  // namespace

Number Number::integer(std::int64_t value) {
    Number number;
    number.value_ = std::to_string(value);
    return number;
}

Number Number::integer(std::uint64_t value) {
    Number number;
    number.value_ = std::to_string(value);
    return number;
}

Number Number::from_text(std::string_view text) {
    // No range check is needed here because the digits stay text. -0 keeps its sign, and so
    // differs from 0 in a comparison.
    if (text.find_first_of(".eE") == std::string_view::npos) {
        Number number;
        number.value_ = std::string(text);
        return number;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    bool negative = text.starts_with('-');
    if (ec == std::errc::result_out_of_range) {
        // On a range error value is still 0, so the text has to decide: 1e400 becomes infinity,
        // which text() gives as null, and 1e-400 becomes zero.
        value = overflows(text) ? HUGE_VAL : 0.0;
    }
    // Puts back the sign that the range fallback dropped: -1e400 becomes minus infinity and
    // -1e-400 becomes -0.0.
    if (negative) value = -std::fabs(value);
    return Number(value);
}

std::string Number::text() const {
    if (const auto* digits = std::get_if<std::string>(&value_)) return *digits;
    return format_double(std::get<double>(value_));
}

std::optional<std::uint64_t> Number::as_u64() const {
    const auto* digits = std::get_if<std::string>(&value_);
    // A number stored as a double gives none even when it is whole, as 5.0 is.
    if (!digits) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
    // The whole text must be used up. A minus sign or a value above 18446744073709551615 makes
    // from_chars fail, which gives none.
    if (ec != std::errc{} || end != digits->data() + digits->size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> Number::as_i64() const {
    const auto* digits = std::get_if<std::string>(&value_);
    if (!digits) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
    if (ec != std::errc{} || end != digits->data() + digits->size()) return std::nullopt;
    return value;
}

double Number::as_double() const {
    if (const auto* value = std::get_if<double>(&value_)) return *value;
    const auto& digits = std::get<std::string>(value_);
    double value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

const Value* Value::find(std::string_view key) const {
    const auto* object = as_object();
    if (!object) return nullptr;
    // std::less<> lets the map compare a string_view directly, so no key string is built. The
    // returned pointer refers into this value and must not outlive it.
    auto found = object->find(key);
    return found == object->end() ? nullptr : &found->second;
}

std::string Value::debug() const {
    struct Visitor {
        std::string operator()(std::nullptr_t) const { return "Null"; }
        std::string operator()(bool value) const { return value ? "Bool(true)" : "Bool(false)"; }
        std::string operator()(const Number& value) const { return fmt::format("Number({})", value.text()); }
        std::string operator()(const std::string& value) const {
            // Quoted and escaped as JSON, so a line break inside the text does not split the
            // debugging form.
            return fmt::format("String({})", to_compact_string(value));
        }
        std::string operator()(const Array& items) const {
            std::string out = "Array [";
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i) out += ", ";
                out += items[i].debug();
            }
            return out + "]";
        }
        std::string operator()(const Object& members) const {
            std::string out = "Object {";
            bool first = true;
            for (const auto& [key, value] : members) {
                if (!first) out += ", ";
                first = false;
                out += to_compact_string(key) + ": " + value.debug();
            }
            return out + "}";
        }
    };
    return std::visit(Visitor{}, data_);
}

}  // namespace mirelo::json
