/*
 * Reads JSON text by moving one index over it, either building values or, in the skip methods,
 * checking syntax and building nothing. peek steps over blanks and shows the next byte without
 * taking it; the methods choose a path by that byte and take it with advance. Containers go
 * through enter, then next_element or next_key before each item, then leave and end_array or
 * end_object. Errors take their line and column from the index at that moment, so moving an
 * advance also moves the reported position.
 */
#include "json/reader.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <utility>

#include "json/invisible.h"
#include "json/record.h"
#include "json/utf8.h"
#include "json/writer.h"
#include "try.h"

namespace mirelo::json {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Appends the UTF-8 form: a lead byte with the top bits, then six bits per following byte. U+00E9
// gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. Surrogates must not get here, as they have no
// UTF-8 form; parse_escape pairs or refuses them first.
void push_code_point(std::uint32_t code_point, std::string& out) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

// The byte a one-letter escape stands for; none for `u` and for letters that
// are no escape.
std::optional<char> simple_escape(char letter) {
    switch (letter) {
        case '"': return '"';
        case '\\': return '\\';
        case '/': return '/';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        default: return std::nullopt;
    }
}

// Where the run of plain string bytes from `index` ends: at a quote, a
// backslash, a control character or the end of the text.
std::size_t plain_run_end(std::string_view text, std::size_t index) {
    while (index < text.size()) {
        // Where char is signed, bytes from 0x80 up would be negative and end the run as control
        // characters without this cast.
        auto c = static_cast<unsigned char>(text[index]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++index;
    }
    return index;
}

// The value of a hex digit in either case, or -1 for any other character.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code point of one well-formed UTF-8 sequence.
std::uint32_t decode_utf8(std::string_view sequence) {
    auto lead = static_cast<unsigned char>(sequence.front());
    if (sequence.size() == 1) return lead;
    // The mask drops the length marker of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C3 A9 the lead leaves 3, and 3 << 6 | 0x29 is U+00E9.
    std::uint32_t code_point = lead & (0x7F >> sequence.size());
    for (char c : sequence.substr(1)) code_point = (code_point << 6) | (static_cast<unsigned char>(c) & 0x3F);
    return code_point;
}

std::string integer_digits(std::string_view text) {
    // "-0" is zero; every other integer keeps its digits.
    if (text == "-0") return "0";
    return std::string(text);
}

}  // namespace

std::string Error::text() const { return fmt::format("{} at line {} column {}", message, line, column); }

std::string describe_string(std::string_view text) {
    // The quoted form used in error texts: quotes and backslashes escaped,
    // characters that do not show as "\0", "\n" or "\u{ad}", everything else
    // as it is. Bytes that are not UTF-8 are kept as they are.
    std::string out = "string \"";
    std::size_t index = 0;
    while (index < text.size()) {
        auto sequence = utf8_sequence_at(text.substr(index));
        std::string_view character = text.substr(index, sequence.length);
        index += sequence.length;
        // U+FFFD stands for broken bytes only to pick the branch below; what is appended is still
        // the original bytes.
        std::uint32_t code_point = sequence.is_valid ? decode_utf8(character) : 0xFFFD;
        switch (code_point) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\0': out += "\\0"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (is_invisible(code_point)) {
                    out += fmt::format("\\u{{{:x}}}", code_point);
                } else {
                    out += character;
                }
        }
    }
    out += '"';
    return out;
}

// Moves the index over blanks but not over the byte it returns, so calling it again gives the same
// byte. None means the text has ended.
std::optional<char> Reader::peek() {
    while (index_ < text_.size() && is_blank(text_[index_])) ++index_;
    if (index_ == text_.size()) return std::nullopt;
    return text_[index_];
}

Parsed<char> Reader::peek_value() {
    auto next = peek();
    if (!next) return std::unexpected(peek_error("EOF while parsing a value"));
    return *next;
}

Error Reader::position_error(std::size_t index, std::string message) const {
    std::string_view before = text_.substr(0, index);
    std::size_t last_line_feed = before.rfind('\n');
    std::size_t start_of_line = last_line_feed == std::string_view::npos ? 0 : last_line_feed + 1;
    std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + start_of_line, '\n'));
    return Error{std::move(message), line, index - start_of_line};
}

// For a byte already taken: the position is that of the last byte consumed.
Error Reader::error(std::string message) const { return position_error(index_, std::move(message)); }

// For a byte seen by peek but not yet taken, hence one further than error(). At the end of the
// text there is no such byte, and the position stays on the last one.
Error Reader::peek_error(std::string message) const {
    return position_error(std::min(text_.size(), index_ + 1), std::move(message));
}

// Gives a position to an error that has none. One already placed passes unchanged, so the
// innermost position survives on the way out.
Error Reader::place(Error error) const {
    if (error.line != 0) return error;
    return this->error(std::move(error.message));
}

// Matches the rest of a literal whose first letter the caller has taken, such as "ull" for null.
// What follows the literal is not looked at: in "nullx" the x is left for the next step to refuse.
Parsed<void> Reader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (index_ == text_.size()) return std::unexpected(error("EOF while parsing a value"));
        char next = text_[index_++];
        if (next != expected) return std::unexpected(error("expected ident"));
    }
    return {};
}

Parsed<std::uint16_t> Reader::hex_escape() {
    if (text_.size() - index_ < 4) {
        // The index goes to the end first, so the error points there and not at the start of the
        // cut-off escape.
        index_ = text_.size();
        return std::unexpected(error("EOF while parsing a string"));
    }
    int value = 0;
    bool valid = true;
    for (int i = 0; i < 4; ++i) {
        int digit = hex_digit(text_[index_ + i]);
        valid = valid && digit >= 0;
        // A bad digit counts as 0 and the loop goes on, so all four characters are consumed and
        // the error points at the fourth. Four digits give at most 0xFFFF, which fits the result.
        value = value * 16 + std::max(digit, 0);
    }
    index_ += 4;
    if (!valid) return std::unexpected(error("invalid escape"));
    return static_cast<std::uint16_t>(value);
}

Parsed<void> Reader::parse_escape(std::string& out) {
    if (index_ == text_.size()) return std::unexpected(error("EOF while parsing a string"));
    char c = text_[index_++];
    if (auto simple = simple_escape(c)) {
        out.push_back(*simple);
        return {};
    }
    if (c != 'u') return std::unexpected(error("invalid escape"));
    auto first = TRY(hex_escape());
    std::uint16_t lead = first;
    // A trailing surrogate cannot come first.
    if (lead >= 0xDC00 && lead <= 0xDFFF) {
        return std::unexpected(error("lone leading surrogate in hex escape"));
    }
    // Outside the surrogate range the four digits are the code point itself.
    if (lead < 0xD800 || lead > 0xDBFF) {
        push_code_point(lead, out);
        return {};
    }
    // A leading surrogate must be followed by an escaped trailing one.
    for (char expected : {'\\', 'u'}) {
        if (index_ == text_.size()) return std::unexpected(error("EOF while parsing a string"));
        if (text_[index_++] != expected) return std::unexpected(error("unexpected end of hex escape"));
    }
    auto second = TRY(hex_escape());
    std::uint16_t trail = second;
    if (trail < 0xDC00 || trail > 0xDFFF) {
        return std::unexpected(error("lone leading surrogate in hex escape"));
    }
    // Each half carries ten bits. For D83D DE00 these are 0x3D and 0x200: 0x3D << 10 is 0xF400,
    // with 0x200 it is 0xF600, and adding 0x10000 gives U+1F600.
    push_code_point(0x10000 + ((std::uint32_t(lead - 0xD800) << 10) | std::uint32_t(trail - 0xDC00)), out);
    return {};
}

Parsed<void> Reader::parse_string_into(std::string& out) {
    // The opening quote is already consumed.
    for (;;) {
        std::size_t start = index_;
        index_ = plain_run_end(text_, index_);
        // Plain bytes are copied a run at a time; an escape or the closing quote ends the run.
        out.append(text_.substr(start, index_ - start));
        if (index_ == text_.size()) return std::unexpected(error("EOF while parsing a string"));
        char c = text_[index_++];
        if (c == '"') {
            // Checked once over the whole string. Escapes append complete characters, so a failure
            // comes from raw bytes in the text, and it is reported at the closing quote.
            if (!is_valid_utf8(out)) return std::unexpected(error("invalid unicode code point"));
            return {};
        }
        if (c == '\\') {
            auto escaped = parse_escape(out);
            if (!escaped) return escaped;
            continue;
        }
        return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
}

// Adds a range check to the syntax check: 1e400 is refused because it becomes infinite as a
// double. Integers pass at any length here, and read_bounded applies the limits of the type asked
// for.
Parsed<Reader::NumberToken> Reader::scan_number() {
    auto token = TRY(scan_number_text());
    if (!token.is_integer && std::isinf(Number::from_text(token.text).as_double())) {
        return std::unexpected(error("number out of range"));
    }
    return token;
}

// The caller must have seen a minus or a digit with peek, as the first byte is read without a
// bounds check. A fraction or an exponent alone makes the token a non-integer, so 1.0 and 1e2 are
// refused where an integer is read.
Parsed<Reader::NumberToken> Reader::scan_number_text() {
    std::size_t start = index_;
    NumberToken token;
    if (text_[index_] == '-') ++index_;
    if (index_ == text_.size()) return std::unexpected(error("EOF while parsing a value"));
    char first = text_[index_++];
    // A zero may not be followed by another digit: 0 and 0.5 are numbers, 01 is not.
    if (first == '0') {
        if (index_ < text_.size() && is_digit(text_[index_])) {
            return std::unexpected(peek_error("invalid number"));
        }
    } else if (is_digit(first)) {
        while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
    } else {
        return std::unexpected(error("invalid number"));
    }
    if (index_ < text_.size() && text_[index_] == '.') {
        ++index_;
        token.is_integer = false;
        if (index_ == text_.size()) return std::unexpected(peek_error("EOF while parsing a value"));
        if (!is_digit(text_[index_])) return std::unexpected(peek_error("invalid number"));
        while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
    }
    if (index_ < text_.size() && (text_[index_] == 'e' || text_[index_] == 'E')) {
        ++index_;
        token.is_integer = false;
        if (index_ < text_.size() && (text_[index_] == '+' || text_[index_] == '-')) ++index_;
        if (index_ == text_.size()) return std::unexpected(error("EOF while parsing a value"));
        if (!is_digit(text_[index_++])) return std::unexpected(error("invalid number"));
        while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
    }
    // The text is kept as written, sign included, so each caller converts it to the type it needs.
    token.text = text_.substr(start, index_ - start);
    return token;
}

// Call this right after the scan, since the error is placed at the number's last byte. A
// floating-point number is shown from its double, so 1.50 and 1.5 read the same.
Error Reader::number_type_error(const NumberToken& token, std::string_view expected) const {
    if (token.is_integer) {
        return error(fmt::format("invalid type: integer `{}`, expected {}", integer_digits(token.text), expected));
    }
    return error(fmt::format("invalid type: floating point `{}`, expected {}",
                             format_double(Number::from_text(token.text).as_double()), expected));
}

// Builds the error for a value of the wrong type. A scalar is read to its end so the message can
// name it, and if it is malformed its syntax error is returned instead. Arrays and objects are
// named by their bracket alone and stay unread.
Error Reader::invalid_type(std::string_view expected) {
    auto peeked = peek_value();
    if (!peeked) return peeked.error();
    char next = *peeked;
    std::string found;
    switch (next) {
        case 'n':
            advance();
            if (auto ok = parse_ident("ull"); !ok) return ok.error();
            found = "null";
            break;
        case 't':
            advance();
            if (auto ok = parse_ident("rue"); !ok) return ok.error();
            found = "boolean `true`";
            break;
        case 'f':
            advance();
            if (auto ok = parse_ident("alse"); !ok) return ok.error();
            found = "boolean `false`";
            break;
        case '"': {
            // This does not recurse without end: read_string calls back here only when the next
            // byte is not a quote.
            auto text = read_string();
            if (!text) return text.error();
            found = describe_string(*text);
            break;
        }
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default:
            if (next == '-' || is_digit(next)) {
                auto token = scan_number();
                if (!token) return token.error();
                return number_type_error(*token, expected);
            }
            return peek_error("expected value");
    }
    return error(fmt::format("invalid type: {}, expected {}", found, expected));
}

Parsed<std::string> Reader::read_string() {
    if (TRY(peek_value()) != '"') return std::unexpected(invalid_type("a string"));
    advance();
    std::string out;
    TRY(parse_string_into(out));
    return out;
}

Parsed<bool> Reader::read_bool() {
    char next = TRY(peek_value());
    if (next == 't' || next == 'f') {
        advance();
        bool value = next == 't';
        TRY(parse_ident(value ? "rue" : "alse"));
        return value;
    }
    return std::unexpected(invalid_type("a boolean"));
}

// Reads an integer from `min` to `max`; `name` is what the error says was expected. The digits are
// gathered as an unsigned magnitude, which is compared with the bound for its sign before the sign
// is applied.
Parsed<int128> Reader::read_bounded(std::string_view name, int128 min, uint128 max) {
    char next = TRY(peek_value());
    if (next != '-' && !is_digit(next)) return std::unexpected(invalid_type(name));
    auto token = TRY(scan_number());
    if (!token.is_integer) return std::unexpected(number_type_error(token, name));

    std::string_view digits = token.text;
    bool negative = digits.front() == '-';
    if (negative) digits.remove_prefix(1);
    uint128 magnitude = 0;
    bool overflow = false;
    constexpr uint128 limit = ~uint128(0);
    for (char c : digits) {
        auto digit = static_cast<unsigned>(c - '0');
        // Tests before multiplying, because the product would wrap unnoticed. With a limit of 255
        // and a magnitude of 25, a digit of 5 passes as (255 - 5) / 10 is 25, while 6 gives 24 and
        // overflows.
        if (magnitude > (limit - digit) / 10) {
            overflow = true;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    // Negated as unsigned, since the lowest int128 has no positive counterpart in its own type.
    // For i32 this gives 2,147,483,648. For unsigned types it is 0, so "-0" is accepted and "-1"
    // is not.
    uint128 min_magnitude = min < 0 ? uint128(0) - uint128(min) : 0;
    bool in_range = !overflow && (negative ? magnitude <= min_magnitude : magnitude <= max);
    if (!in_range) {
        return std::unexpected(
            error(fmt::format("invalid value: integer `{}`, expected {}", integer_digits(token.text), name)));
    }
    // The unsigned subtraction wraps, and the conversion turns it into the negative value, the
    // lowest int128 included.
    return negative ? int128(uint128(0) - magnitude) : int128(magnitude);
}

Parsed<std::uint32_t> Reader::read_u32() {
    auto value = TRY(read_bounded("u32", 0, UINT32_MAX));
    // The range check has already been made, so this cast and those in the readers below lose
    // nothing.
    return static_cast<std::uint32_t>(value);
}

Parsed<std::uint64_t> Reader::read_u64() {
    auto value = TRY(read_bounded("u64", 0, UINT64_MAX));
    return static_cast<std::uint64_t>(value);
}

Parsed<std::int32_t> Reader::read_i32() {
    auto value = TRY(read_bounded("i32", INT32_MIN, INT32_MAX));
    return static_cast<std::int32_t>(value);
}

Parsed<std::int64_t> Reader::read_i64() {
    auto value = TRY(read_bounded("i64", INT64_MIN, INT64_MAX));
    return static_cast<std::int64_t>(value);
}

Parsed<int128> Reader::read_i128() {
    // All bits set, shifted right by one, is 2^127 - 1. The minimum is written as -max - 1 because
    // 2^127 itself does not fit int128.
    constexpr int128 max = int128(~uint128(0) >> 1);
    return read_bounded("i128", -max - 1, uint128(max));
}

// False takes nothing but blanks, so the caller can go on to read the value. An 'n' commits to
// null: anything else starting with it is an error. At the end of the text the answer is false,
// and the read that follows reports it.
Parsed<bool> Reader::read_null_if_present() {
    if (peek() != 'n') return false;
    advance();
    TRY(parse_ident("ull"));
    return true;
}

// Takes an opening bracket the caller has seen with peek. The count is lowered before the test, so
// with 3 remaining two levels open and the third is refused. The limit bounds the call stack, as
// nested values are handled by recursion.
Parsed<void> Reader::enter() {
    if (--remaining_depth_ == 0) return std::unexpected(peek_error("recursion limit exceeded"));
    advance();
    return {};
}

// Says whether another element follows and takes the comma before it. The caller starts with
// `first` true and keeps it for the whole array. The closing bracket is left for end_array. For
// "[,]" the first call answers true, and reading the element then reports the comma.
Parsed<bool> Reader::next_element(bool& first) {
    auto next = peek();
    if (!next) return std::unexpected(peek_error("EOF while parsing a list"));
    if (*next == ']') return false;
    if (first) {
        first = false;
        return true;
    }
    if (*next != ',') return std::unexpected(peek_error("expected `,` or `]`"));
    advance();
    auto after = peek();
    if (!after) return std::unexpected(peek_error("EOF while parsing a value"));
    if (*after == ']') return std::unexpected(peek_error("trailing comma"));
    return true;
}

// Works like next_element, and also makes sure a key begins here. On true its opening quote is
// still unread; on false the closing brace is.
Parsed<bool> Reader::next_key(bool& first) {
    auto next = peek();
    if (!next) return std::unexpected(peek_error("EOF while parsing an object"));
    if (*next == '}') return false;
    if (first) {
        first = false;
        if (*next != '"') return std::unexpected(peek_error("key must be a string"));
        return true;
    }
    if (*next != ',') return std::unexpected(peek_error("expected `,` or `}`"));
    advance();
    auto after = peek();
    if (!after) return std::unexpected(peek_error("EOF while parsing a value"));
    if (*after == '}') return std::unexpected(peek_error("trailing comma"));
    // After a comma the key is checked here, as the branch for the first key is no longer taken.
    if (*after != '"') return std::unexpected(peek_error("key must be a string"));
    return true;
}

Parsed<void> Reader::object_colon() {
    auto next = peek();
    if (!next) return std::unexpected(peek_error("EOF while parsing an object"));
    if (*next != ':') return std::unexpected(peek_error("expected `:`"));
    advance();
    return {};
}

Parsed<void> Reader::end_array() {
    auto next = peek();
    if (!next) return std::unexpected(peek_error("EOF while parsing a list"));
    if (*next == ']') {
        advance();
        return {};
    }
    if (*next == ',') {
        advance();
        auto after = peek();
        // The comma is consumed, so the error points at what follows it, or at the last byte when
        // the text ends there.
        return std::unexpected(peek_error(after == ']' ? "trailing comma" : "trailing characters"));
    }
    // Only a record or tuple read as an array ends here with elements left.
    return std::unexpected(peek_error("trailing characters"));
}

Parsed<void> Reader::end_object() {
    auto next = peek();
    if (!next) return std::unexpected(peek_error("EOF while parsing an object"));
    if (*next == '}') {
        advance();
        return {};
    }
    return std::unexpected(peek_error(*next == ',' ? "trailing comma" : "trailing characters"));
}

// Must follow the outermost value: without it, the second number in "1 2" would go unnoticed.
Parsed<void> Reader::finish() {
    if (peek()) return std::unexpected(peek_error("trailing characters"));
    return {};
}

// Reads a value of any kind, chosen by its first byte. Numbers are handed over as text, so
// converting them is up to Number.
Parsed<Value> Reader::read_value() {
    char next = TRY(peek_value());
    switch (next) {
        case 'n':
            advance();
            TRY(parse_ident("ull"));
            return Value(nullptr);
        case 't':
        case 'f': return Value(TRY(read_bool()));
        case '"': return Value(TRY(read_string()));
        case '[': return Value(TRY(read<Array>(*this)));
        case '{': return Value(TRY(read<Object>(*this)));
        default:
            if (next == '-' || is_digit(next)) return Value(Number::from_text(TRY(scan_number()).text));
            return std::unexpected(peek_error("expected value"));
    }
}

Parsed<void> Reader::skip_escape() {
    if (index_ == text_.size()) return std::unexpected(error("EOF while parsing a string"));
    char c = text_[index_++];
    if (simple_escape(c)) return {};
    if (c != 'u') return std::unexpected(error("invalid escape"));
    // Each \u escape stands alone here: whether surrogates pair up is a
    // question of meaning, not of syntax.
    TRY(hex_escape());
    return {};
}

Parsed<void> Reader::skip_string() {
    // The opening quote is already consumed. Raw bytes that are not UTF-8 are
    // refused at the closing quote, as parse_string_into does; an escape never
    // completes or starts a raw sequence, so checking each run alone is the same.
    bool is_valid = true;
    for (;;) {
        std::size_t start = index_;
        index_ = plain_run_end(text_, index_);
        // A bad run is remembered and not reported yet, so a later syntax error in the same string
        // comes first, just as when the string is read.
        is_valid = is_valid && is_valid_utf8(text_.substr(start, index_ - start));
        if (index_ == text_.size()) return std::unexpected(error("EOF while parsing a string"));
        char c = text_[index_++];
        if (c == '"') {
            if (!is_valid) return std::unexpected(error("invalid unicode code point"));
            return {};
        }
        if (c == '\\') {
            TRY(skip_escape());
            continue;
        }
        return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
}

// Arrays and objects are walked with the same steps a read takes, so their
// syntax errors and the depth limit read the same.
Parsed<void> Reader::skip_array() {
    TRY(enter());
    bool first = true;
    while (TRY(next_element(first))) TRY(skip_value());
    leave();
    return end_array();
}

Parsed<void> Reader::skip_object() {
    TRY(enter());
    bool first = true;
    while (TRY(next_key(first))) {
        // next_key has seen the key's opening quote.
        advance();
        // The key is checked as a string and then forgotten, so a repeated key is not noticed.
        TRY(skip_string());
        TRY(object_colon());
        TRY(skip_value());
    }
    leave();
    return end_object();
}

// Moves past one value of any kind and checks its syntax on the way. On success the index stands
// right after the value, where a read would leave it.
Parsed<void> Reader::skip_value() {
    char next = TRY(peek_value());
    switch (next) {
        case 'n': advance(); return parse_ident("ull");
        case 't': advance(); return parse_ident("rue");
        case 'f': advance(); return parse_ident("alse");
        case '"': advance(); return skip_string();
        case '[': return skip_array();
        case '{': return skip_object();
        default:
            if (next == '-' || is_digit(next)) {
                // The text scan alone, without the range check: a skipped 1e400 is valid syntax
                // and passes, though reading it would fail.
                TRY(scan_number_text());
                return {};
            }
            return std::unexpected(peek_error("expected value"));
    }
}

}  // namespace mirelo::json
