#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/error.h"
#include "json/value.h"

namespace mirelo::json {

__extension__ typedef __int128 int128;
__extension__ typedef unsigned __int128 uint128;

// A JSON token reader over one document, read front to back. Each read either
// consumes a whole value or fails; positions in errors follow where the reader
// stands when the fault is found. Nesting deeper than 127 arrays and objects is
// refused, for values that are read and for values that are skipped.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Skips blanks, tabs, line feeds and carriage returns; the next byte, if any.
    std::optional<char> peek();
    // The same where a value must follow: the end of the text is an error.
    Parsed<char> peek_value();
    void advance() { ++index_; }

    // An error at the last byte consumed, and one at the next byte.
    Error error(std::string message) const;
    Error peek_error(std::string message) const;
    // Gives a position to an error that has none yet.
    Error place(Error error) const;

    // Consumes the value that stands where `expected` was wanted and describes
    // it: "invalid type: string \"a\", expected a string". A syntax error in
    // that value is returned instead.
    Error invalid_type(std::string_view expected);

    Parsed<std::string> read_string();
    Parsed<bool> read_bool();
    Parsed<std::uint32_t> read_u32();
    Parsed<std::uint64_t> read_u64();
    Parsed<std::int32_t> read_i32();
    Parsed<std::int64_t> read_i64();
    Parsed<int128> read_i128();
    Parsed<Value> read_value();
    // Reads and drops one value of any kind, checking its syntax only: a lone
    // surrogate escape or a number beyond a double passes, since the value is
    // never used. Syntax errors and the depth limit are as for read_value.
    Parsed<void> skip_value();
    // Reads `null` when it stands next; false when something else does.
    Parsed<bool> read_null_if_present();

    // Building blocks of arrays and objects, called in this order:
    // enter('[' or '{'), then next_element or next_key (and object_colon),
    // then end_array or end_object, then leave().
    Parsed<void> enter();
    void leave() { ++remaining_depth_; }
    Parsed<bool> next_element(bool& first);
    Parsed<bool> next_key(bool& first);
    Parsed<std::string> read_key() { return read_string(); }
    Parsed<void> object_colon();
    Parsed<void> end_array();
    Parsed<void> end_object();

    // After the document's value: only blanks may follow.
    Parsed<void> finish();

private:
    struct NumberToken {
        std::string_view text;
        bool is_integer = true;
    };

    Error position_error(std::size_t index, std::string message) const;
    Parsed<NumberToken> scan_number();
    // The number's syntax alone, without the range check of scan_number.
    Parsed<NumberToken> scan_number_text();
    Parsed<void> parse_ident(std::string_view rest);
    Parsed<void> parse_string_into(std::string& out);
    Parsed<void> parse_escape(std::string& out);
    Parsed<std::uint16_t> hex_escape();
    Parsed<void> skip_string();
    Parsed<void> skip_escape();
    Parsed<void> skip_array();
    Parsed<void> skip_object();
    // Reads an integer of the named type, refusing values outside [min, max].
    Parsed<int128> read_bounded(std::string_view name, int128 min, uint128 max);
    Error number_type_error(const NumberToken& token, std::string_view expected) const;

    std::string_view text_;
    std::size_t index_ = 0;
    int remaining_depth_ = 128;
};

// What a value looks like in an error: "string \"a\"", "integer `5`", "null".
std::string describe_string(std::string_view text);

}  // namespace mirelo::json
