#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirelo::json {

// A JSON number. Integers keep their exact decimal digits, whatever their
// size; only numbers with a fraction or an exponent become doubles.
class Number {
public:
    Number() = default;
    explicit Number(double value) : value_(value) {}
    static Number integer(std::int64_t value);
    static Number integer(std::uint64_t value);
    // `text` is a JSON number: integers keep their digits, other numbers
    // become the nearest double.
    static Number from_text(std::string_view text);

    bool is_integer() const { return std::holds_alternative<std::string>(value_); }
    // The integer's decimal text, or the double written as JSON.
    std::string text() const;
    std::optional<std::uint64_t> as_u64() const;
    std::optional<std::int64_t> as_i64() const;
    double as_double() const;

    friend bool operator==(const Number&, const Number&) = default;

private:
    std::variant<std::string, double> value_{std::string("0")};
};

class Value;
using Array = std::vector<Value>;
// Objects are ordered by their keys' bytes; std::string compares as unsigned bytes.
using Object = std::map<std::string, Value, std::less<>>;

class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool value) : data_(value) {}
    Value(Number value) : data_(std::move(value)) {}
    Value(std::int64_t value) : data_(Number::integer(value)) {}
    Value(std::uint64_t value) : data_(Number::integer(value)) {}
    Value(int value) : data_(Number::integer(std::int64_t{value})) {}
    Value(std::string value) : data_(std::move(value)) {}
    Value(std::string_view value) : data_(std::string(value)) {}
    Value(const char* value) : data_(std::string(value)) {}
    Value(Array value) : data_(std::move(value)) {}
    Value(Object value) : data_(std::move(value)) {}

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(data_); }
    const bool* as_bool() const { return std::get_if<bool>(&data_); }
    const Number* as_number() const { return std::get_if<Number>(&data_); }
    const std::string* as_string() const { return std::get_if<std::string>(&data_); }
    const Array* as_array() const { return std::get_if<Array>(&data_); }
    const Object* as_object() const { return std::get_if<Object>(&data_); }
    Array* as_array() { return std::get_if<Array>(&data_); }
    Object* as_object() { return std::get_if<Object>(&data_); }

    // The member `key` of an object, or null when there is none.
    const Value* find(std::string_view key) const;

    // A debugging form: Null, Bool(true), Number(5), String("a"), Array [...], Object {...}.
    std::string debug() const;

    friend bool operator==(const Value&, const Value&) = default;

private:
    std::variant<std::nullptr_t, bool, Number, std::string, Array, Object> data_{nullptr};
};

}  // namespace mirelo::json
