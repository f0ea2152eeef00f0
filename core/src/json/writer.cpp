/*
 * Turns values into JSON text, appending to one string as calls arrive. Each open object or array
 * has a level that remembers whether something was written in it, and that decides commas, line
 * breaks and indentation. Every value passes through before_value, which writes the separator an
 * array element needs, while key writes the one for an object member and sets a flag so that its
 * value adds none. Whole value trees are written by recursion over the same calls.
 */
#include "json/writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <variant>

namespace mirelo::json {

void append_escaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Plain characters are copied in runs: what lies between start and this character goes out
        // first, then its escape. Bytes from 0x80 up count as plain, so UTF-8 passes through
        // unchanged and unchecked.
        out.append(text.substr(start, i - start));
        start = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
        }
    }
    out.append(text.substr(start));
    out.push_back('"');
}

std::string to_compact_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_escaped(out, text);
    return out;
}

std::string format_double(double value) {
    // JSON has no form for infinity or NaN.
    if (!std::isfinite(value)) return "null";
    char buffer[64];
    // Without a precision, to_chars gives the shortest digits that read back to the same double,
    // which fit well within the buffer.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    // scientific is "[-]d[.ddd]e±xx": split it into sign, digits and exponent.
    std::string out;
    if (scientific.front() == '-') {
        out.push_back('-');
        scientific.remove_prefix(1);
    }
    std::size_t e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
    int length = static_cast<int>(digits.size());
    // For 1234.5 the scientific text is 1.2345e+03, so digits is 12345, exponent is 3 and point is
    // 4, which puts the dot after 1234.
    int point = exponent + 1;  // digits before the decimal point
    // A whole number is filled up with zeros: 1e15 has point 16 and is written out in full with
    // .0, while 1e16 has point 17 and takes the exponent form.
    if (length <= point && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (0 < point && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (-5 < point && point <= 0) {
        // For 0.00001 the point is -4, so four zeros come before the 1. 0.000001 has point -5 and
        // becomes 1e-6.
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits.substr(0, 1);
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
    return out;
}

void Writer::new_line() {
    out_.push_back('\n');
    // The indent follows the number of open levels, so callers push or pop a level before they ask
    // for a line.
    out_.append(levels_.size() * 2, ' ');
}

void Writer::before_value() {
    // key() has already written the comma, the line break and the colon. The flag is cleared here
    // so that it covers one value.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // A value at the top level has no separator.
    if (levels_.empty()) return;
    // An array element.
    Level& level = levels_.back();
    if (!level.is_empty) out_.push_back(',');
    level.is_empty = false;
    if (style_ == Style::pretty) new_line();
}

void Writer::begin_object() {
    before_value();
    out_.push_back('{');
    // The level is pushed after before_value, so that the comma and the indent belong to the
    // parent.
    levels_.push_back({});
}

void Writer::key(std::string_view key) {
    // Needs an open level, since back() on an empty vector is undefined.
    Level& level = levels_.back();
    if (!level.is_empty) out_.push_back(',');
    level.is_empty = false;
    if (style_ == Style::pretty) new_line();
    append_escaped(out_, key);
    out_ += style_ == Style::pretty ? ": " : ":";
    after_key_ = true;
}

void Writer::end_object() {
    // The flag is read before the level goes. Popping before new_line lines the closing brace up
    // with the parent, and an empty object stays {} on one line.
    bool was_empty = levels_.back().is_empty;
    levels_.pop_back();
    if (style_ == Style::pretty && !was_empty) new_line();
    out_.push_back('}');
}

void Writer::begin_array() {
    before_value();
    out_.push_back('[');
    levels_.push_back({});
}

void Writer::end_array() {
    bool was_empty = levels_.back().is_empty;
    levels_.pop_back();
    if (style_ == Style::pretty && !was_empty) new_line();
    out_.push_back(']');
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void Writer::string(std::string_view text) {
    before_value();
    append_escaped(out_, text);
}

void Writer::integer(std::uint64_t value) {
    before_value();
    char buffer[24];
    // 24 characters hold the longest 64-bit integer, 20 with its sign, so the result needs no
    // check.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, end);
}

void Writer::integer(std::int64_t value) {
    before_value();
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, end);
}

void Writer::integer(int128 value) {
    before_value();
    bool negative = value < 0;
    // The most negative value has no positive counterpart in int128, so the subtraction is done
    // unsigned, where it wraps to the right magnitude.
    uint128 magnitude = negative ? uint128(0) - uint128(value) : uint128(value);
    char buffer[48];
    char* end = buffer + sizeof buffer;
    char* start = end;
    // Digits come out last first, so they fill the buffer from its end. The body runs at least
    // once, which makes zero print as 0.
    do {
        *--start = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) *--start = '-';
    out_.append(start, end);
}

void Writer::number(const Number& value) {
    before_value();
    // An integer's stored digits go out unchanged, even beyond 64 bits.
    out_ += value.text();
}

void Writer::value(const Value& value) {
    if (value.is_null()) {
        null();
    } else if (const bool* flag = value.as_bool()) {
        boolean(*flag);
    } else if (const Number* number = value.as_number()) {
        this->number(*number);
    } else if (const std::string* text = value.as_string()) {
        string(*text);
    } else if (const Array* items = value.as_array()) {
        begin_array();
        // Each nested container adds a call, so the depth of the value sets the stack used.
        for (const Value& item : *items) this->value(item);
        end_array();
    } else if (const Object* members = value.as_object()) {
        begin_object();
        for (const auto& [name, member] : *members) {
            key(name);
            this->value(member);
        }
        end_object();
    }
}

std::string to_text(const Value& value, Style style) {
    Writer writer(style);
    writer.value(value);
    return writer.take();
}

}  // namespace mirelo::json
