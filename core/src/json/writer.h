#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "json/value.h"

namespace mirelo::json {

enum class Style {
    compact,  // no blanks, no line breaks
    pretty,   // two blanks per level, "key": value, empty containers as {} and []
};

// A streaming JSON writer. Callers pair every begin_* with its end_* and put a
// key before each object member; the writer adds separators and indentation.
class Writer {
public:
    explicit Writer(Style style = Style::compact) : style_(style) {}

    void begin_object();
    void key(std::string_view key);
    void end_object();
    void begin_array();
    void end_array();

    void null();
    void boolean(bool value);
    void string(std::string_view text);
    void integer(std::uint64_t value);
    void integer(std::int64_t value);
    void integer(std::uint32_t value) { integer(std::uint64_t{value}); }
    void integer(std::int32_t value) { integer(std::int64_t{value}); }
    void integer(int128 value);
    void number(const Number& value);
    void value(const Value& value);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void before_value();
    void new_line();

    struct Level {
        bool is_empty = true;
    };

    std::string out_;
    Style style_;
    std::vector<Level> levels_;
    bool after_key_ = false;
};

// `text` as a JSON string: quotation mark, reverse solidus and control
// characters escaped, everything else as it is.
void append_escaped(std::string& out, std::string_view text);
std::string to_compact_string(std::string_view text);

// A finite double in JSON: the shortest digits that read back the same,
// 1.0 rather than 1, 1e16 and 1e-7 beyond the plain range.
std::string format_double(double value);

std::string to_text(const Value& value, Style style = Style::compact);

}  // namespace mirelo::json
