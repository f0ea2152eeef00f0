#pragma once

// Reading and writing records: a record type lists its fields once, in
// declaration order, and gets a reader (from an object by key or from an
// array by position) and a writer from that list.
//
//     template <> struct RecordTraits<Patch> {
//         static constexpr std::string_view name = "Patch";
//         static constexpr auto fields = std::tuple{
//             field("from", &Patch::from), field("key", &Patch::key), ...};
//     };
//
// A table written for a reader other than the launcher itself (the page's
// views and events) may write a member record through a field list of its
// own, `field("game", &GameView::game, page_game_fields)`.

#include <fmt/format.h>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/error.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "try.h"

namespace mirelo::json {

enum class Presence {
    required,   // a missing key is "missing field `{}`"
    optional,   // absent and null both mean none (the member is a std::optional)
    defaulted,  // absent keeps the member's default; null is a wrong type
};

enum class WriteRule {
    always,
    unless_false,  // a false boolean is left out
};

template <class Owner, class Member>
struct Field {
    std::string_view key;
    Member Owner::*member;
    Presence presence = Presence::required;
    WriteRule write_rule = WriteRule::always;
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view key, Member Owner::*member,
                                     Presence presence = Presence::required, WriteRule write_rule = WriteRule::always) {
    return {key, member, presence, write_rule};
}

// A record field written through a field list of its own rather than its
// type's table: the same record in another form, such as a view's. A table
// that holds one can only be written.
template <class Owner, class Member, class Fields>
struct FieldThrough {
    std::string_view key;
    Member Owner::*member;
    Fields fields;
};

template <class Owner, class Member, class... Each>
constexpr FieldThrough<Owner, Member, std::tuple<Each...>> field(std::string_view key, Member Owner::*member,
                                                                 std::tuple<Each...> fields) {
    return {key, member, fields};
}

template <class T>
struct RecordTraits;

template <class T>
concept Record = requires {
    RecordTraits<T>::name;
    RecordTraits<T>::fields;
};

// Codec<T>::read(Reader&), Codec<T>::write(Writer&, const T&) and
// Codec<T>::to_value(const T&) for every type a record may hold.
template <class T>
struct Codec;

template <class T>
Parsed<T> read(Reader& reader) {
    return Codec<T>::read(reader);
}

template <class T>
void write(Writer& writer, const T& value) {
    Codec<T>::write(writer, value);
}

template <class T>
Value to_value(const T& value) {
    return Codec<T>::to_value(value);
}

namespace detail {

// The value form leaves out what the written form leaves out.
template <class Owner, class Member>
void put_member(Object& object, const Owner& record, const Field<Owner, Member>& each) {
    const Member& value = record.*(each.member);
    if constexpr (std::is_same_v<Member, bool>) {
        if (each.write_rule == WriteRule::unless_false && !value) return;
    }
    object.emplace(std::string(each.key), json::to_value(value));
}

}  // namespace detail

// One whole document: the value, then nothing but blanks.
template <class T>
Parsed<T> read_document(std::string_view text) {
    Reader reader(text);
    auto value = Codec<T>::read(reader);
    if (!value) return value;
    TRY(reader.finish());
    return value;
}

template <class T>
std::string write_document(const T& value, Style style) {
    Writer writer(style);
    Codec<T>::write(writer, value);
    return writer.take();
}

namespace detail {

// Reads the array or object whose opening bracket stands next, its contents
// through `body`. An error raised by the composite's own rules (missing
// field, duplicate field, invalid length) has no position yet: it takes the
// one after the composite's end has been looked for, as the reader then stands.
template <class Body>
auto read_composite(Reader& reader, char open, Body body) -> decltype(body(reader)) {
    TRY(reader.enter());
    auto result = body(reader);
    reader.leave();
    auto end = open == '{' ? reader.end_object() : reader.end_array();
    if (!result) return std::unexpected(reader.place(std::move(result.error())));
    TRY(std::move(end));
    return result;
}

inline Error unplaced(std::string message) { return Error{std::move(message), 0, 0}; }

template <class Each>
inline constexpr bool is_readable_field = false;
template <class Owner, class Member>
inline constexpr bool is_readable_field<Field<Owner, Member>> = true;

template <class Fields>
inline constexpr bool all_readable = false;
template <class... Each>
inline constexpr bool all_readable<std::tuple<Each...>> = (is_readable_field<Each> && ...);

template <class Owner, class Member>
void write_member(Writer& writer, const Owner& record, const Field<Owner, Member>& each);
template <class Owner, class Member, class Fields>
void write_member(Writer& writer, const Owner& record, const FieldThrough<Owner, Member, Fields>& each);

// The record as an object, its members in the order of `fields`.
template <class Owner, class Fields>
void write_object(Writer& writer, const Owner& record, const Fields& fields) {
    writer.begin_object();
    std::apply([&](const auto&... each) { (write_member(writer, record, each), ...); }, fields);
    writer.end_object();
}

// Calls `each` with std::integral_constant<std::size_t, I> for I in order.
template <class F, std::size_t... index>
constexpr void for_each_index(F&& each, std::index_sequence<index...>) {
    (each(std::integral_constant<std::size_t, index>{}), ...);
}

}  // namespace detail

template <>
struct Codec<std::string> {
    static Parsed<std::string> read(Reader& reader) { return reader.read_string(); }
    static void write(Writer& writer, const std::string& value) { writer.string(value); }
    static Value to_value(const std::string& value) { return Value(value); }
};

template <>
struct Codec<bool> {
    static Parsed<bool> read(Reader& reader) { return reader.read_bool(); }
    static void write(Writer& writer, bool value) { writer.boolean(value); }
    static Value to_value(bool value) { return Value(value); }
};

template <class Int, Parsed<Int> (Reader::*read_integer)()>
struct IntegerCodec {
    static Parsed<Int> read(Reader& reader) { return (reader.*read_integer)(); }
    static void write(Writer& writer, Int value) { writer.integer(value); }
    static Value to_value(Int value) {
        Writer writer;
        writer.integer(value);
        return Value(Number::from_text(writer.text()));
    }
};

template <>
struct Codec<std::uint32_t> : IntegerCodec<std::uint32_t, &Reader::read_u32> {};
template <>
struct Codec<std::uint64_t> : IntegerCodec<std::uint64_t, &Reader::read_u64> {};
template <>
struct Codec<std::int32_t> : IntegerCodec<std::int32_t, &Reader::read_i32> {};
template <>
struct Codec<std::int64_t> : IntegerCodec<std::int64_t, &Reader::read_i64> {};
template <>
struct Codec<int128> : IntegerCodec<int128, &Reader::read_i128> {};

template <>
struct Codec<Value> {
    static Parsed<Value> read(Reader& reader) { return reader.read_value(); }
    static void write(Writer& writer, const Value& value) { writer.value(value); }
    static Value to_value(const Value& value) { return value; }
};

// Written only: no stored record holds a fraction.
template <>
struct Codec<double> {
    static void write(Writer& writer, double value) { writer.number(Number(value)); }
    static Value to_value(double value) { return Value(Number(value)); }
};

template <class T>
struct Codec<std::optional<T>> {
    static Parsed<std::optional<T>> read(Reader& reader) {
        auto is_null = TRY(reader.read_null_if_present());
        if (is_null) return std::optional<T>{};
        auto value = TRY(Codec<T>::read(reader));
        return std::optional<T>(std::move(value));
    }
    static void write(Writer& writer, const std::optional<T>& value) {
        if (value) {
            Codec<T>::write(writer, *value);
        } else {
            writer.null();
        }
    }
    static Value to_value(const std::optional<T>& value) { return value ? Codec<T>::to_value(*value) : Value(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
    static Parsed<std::vector<T>> read(Reader& reader) {
        if (TRY(reader.peek_value()) != '[') return std::unexpected(reader.invalid_type("a sequence"));
        return detail::read_composite(reader, '[', [](Reader& reader) -> Parsed<std::vector<T>> {
            std::vector<T> items;
            bool first = true;
            while (TRY(reader.next_element(first))) items.push_back(TRY(Codec<T>::read(reader)));
            return items;
        });
    }
    static void write(Writer& writer, const std::vector<T>& items) {
        writer.begin_array();
        for (const T& item : items) Codec<T>::write(writer, item);
        writer.end_array();
    }
    static Value to_value(const std::vector<T>& items) {
        Array array;
        array.reserve(items.size());
        for (const T& item : items) array.push_back(Codec<T>::to_value(item));
        return Value(std::move(array));
    }
};

// A free-form object keyed by text: a repeated key's later value wins.
template <class T>
struct Codec<std::map<std::string, T, std::less<>>> {
    using Map = std::map<std::string, T, std::less<>>;
    static Parsed<Map> read(Reader& reader) {
        if (TRY(reader.peek_value()) != '{') return std::unexpected(reader.invalid_type("a map"));
        return detail::read_composite(reader, '{', [](Reader& reader) -> Parsed<Map> {
            Map members;
            bool first = true;
            while (TRY(reader.next_key(first))) {
                auto key = TRY(reader.read_key());
                TRY(reader.object_colon());
                members.insert_or_assign(std::move(key), TRY(Codec<T>::read(reader)));
            }
            return members;
        });
    }
    static void write(Writer& writer, const Map& members) {
        writer.begin_object();
        for (const auto& [key, member] : members) {
            writer.key(key);
            Codec<T>::write(writer, member);
        }
        writer.end_object();
    }
    static Value to_value(const Map& members) {
        Object object;
        for (const auto& [key, member] : members) object.emplace(key, Codec<T>::to_value(member));
        return Value(std::move(object));
    }
};

// A pair read from and written as a two-element array.
template <class First, class Second>
struct Codec<std::pair<First, Second>> {
    static Parsed<std::pair<First, Second>> read(Reader& reader) {
        if (TRY(reader.peek_value()) != '[') return std::unexpected(reader.invalid_type("a tuple of size 2"));
        return detail::read_composite(reader, '[', read_elements);
    }
    static void write(Writer& writer, const std::pair<First, Second>& value) {
        writer.begin_array();
        Codec<First>::write(writer, value.first);
        Codec<Second>::write(writer, value.second);
        writer.end_array();
    }
    static Value to_value(const std::pair<First, Second>& value) {
        return Value(Array{Codec<First>::to_value(value.first), Codec<Second>::to_value(value.second)});
    }

private:
    static Parsed<std::pair<First, Second>> read_elements(Reader& reader) {
        bool first = true;
        auto more = TRY(reader.next_element(first));
        if (!more) return std::unexpected(detail::unplaced("invalid length 0, expected a tuple of size 2"));
        auto first_value = TRY(Codec<First>::read(reader));
        more = TRY(reader.next_element(first));
        if (!more) return std::unexpected(detail::unplaced("invalid length 1, expected a tuple of size 2"));
        auto second_value = TRY(Codec<Second>::read(reader));
        return std::pair<First, Second>(std::move(first_value), std::move(second_value));
    }
};

template <Record T>
struct Codec<T> {
    static constexpr auto& fields = RecordTraits<T>::fields;
    static constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
    static constexpr bool is_readable = detail::all_readable<std::remove_cvref_t<decltype(fields)>>;

    static Parsed<T> read(Reader& reader) {
        static_assert(is_readable, "a table with a field written through another table is only written");
        char next = TRY(reader.peek_value());
        if (next == '{') return detail::read_composite(reader, next, read_members);
        if (next == '[') return detail::read_composite(reader, next, read_elements);
        return std::unexpected(reader.invalid_type(fmt::format("struct {}", RecordTraits<T>::name)));
    }

    static void write(Writer& writer, const T& record) { detail::write_object(writer, record, fields); }

    static Value to_value(const T& record) {
        static_assert(is_readable, "a table with a field written through another table is only written");
        Object object;
        std::apply([&](const auto&... each) { (detail::put_member(object, record, each), ...); }, fields);
        return Value(std::move(object));
    }

private:
    // Reads the member for `key` into `record`; false when no field has that key.
    static Parsed<bool> read_member(Reader& reader, T& record, std::string_view key, bool (&seen)[field_count]) {
        Parsed<bool> outcome = false;
        auto try_field = [&]<std::size_t index>(std::integral_constant<std::size_t, index>) {
            const auto& each = std::get<index>(fields);
            if (!outcome.has_value() || *outcome || each.key != key) return;
            if (seen[index]) {
                outcome = std::unexpected(detail::unplaced(fmt::format("duplicate field `{}`", key)));
                return;
            }
            seen[index] = true;
            if (auto ok = reader.object_colon(); !ok) {
                outcome = std::unexpected(ok.error());
                return;
            }
            using Member = std::remove_cvref_t<decltype(record.*(each.member))>;
            auto value = Codec<Member>::read(reader);
            if (!value) {
                outcome = std::unexpected(value.error());
                return;
            }
            record.*(each.member) = std::move(*value);
            outcome = true;
        };
        detail::for_each_index(try_field, std::make_index_sequence<field_count>{});
        return outcome;
    }

    static Parsed<T> read_members(Reader& reader) {
        T record{};
        bool seen[field_count] = {};
        bool first = true;
        for (;;) {
            auto more = TRY(reader.next_key(first));
            if (!more) break;
            auto key = TRY(reader.read_key());
            auto known = TRY(read_member(reader, record, key, seen));
            if (!known) {
                TRY(reader.object_colon());
                TRY(reader.skip_value());
            }
        }
        // The first missing key in declaration order is the one named.
        std::optional<std::string_view> missing;
        auto check = [&]<std::size_t index>(std::integral_constant<std::size_t, index>) {
            const auto& each = std::get<index>(fields);
            if (!missing && !seen[index] && each.presence == Presence::required) missing = each.key;
        };
        detail::for_each_index(check, std::make_index_sequence<field_count>{});
        if (missing) return std::unexpected(detail::unplaced(fmt::format("missing field `{}`", *missing)));
        return record;
    }

    static Parsed<T> read_elements(Reader& reader) {
        T record{};
        bool first = true;
        std::optional<Error> failure;
        bool ended = false;
        auto take = [&]<std::size_t index>(std::integral_constant<std::size_t, index>) {
            if (failure) return;
            const auto& each = std::get<index>(fields);
            if (!ended) {
                auto more = reader.next_element(first);
                if (!more) {
                    failure = more.error();
                    return;
                }
                ended = !*more;
            }
            if (ended) {
                // Only defaulted fields may be left out at the end.
                if (each.presence != Presence::defaulted) {
                    failure = detail::unplaced(fmt::format("invalid length {}, expected struct {} with {} elements",
                                                           index, RecordTraits<T>::name, field_count));
                }
                return;
            }
            using Member = std::remove_cvref_t<decltype(record.*(each.member))>;
            auto value = Codec<Member>::read(reader);
            if (!value) {
                failure = value.error();
                return;
            }
            record.*(each.member) = std::move(*value);
        };
        detail::for_each_index(take, std::make_index_sequence<field_count>{});
        if (failure) return std::unexpected(std::move(*failure));
        return record;
    }
};

namespace detail {

template <class Owner, class Member>
void write_member(Writer& writer, const Owner& record, const Field<Owner, Member>& each) {
    const Member& value = record.*(each.member);
    if constexpr (std::is_same_v<Member, bool>) {
        if (each.write_rule == WriteRule::unless_false && !value) return;
    }
    writer.key(each.key);
    Codec<Member>::write(writer, value);
}

template <class Owner, class Member, class Fields>
void write_member(Writer& writer, const Owner& record, const FieldThrough<Owner, Member, Fields>& each) {
    writer.key(each.key);
    write_object(writer, record.*(each.member), each.fields);
}

}  // namespace detail

}  // namespace mirelo::json
