#pragma once

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace mirelo {

// A std::expected that cannot be dropped unnoticed: a call whose result is
// ignored fails to compile (the build turns unused-result into an error).
template <class T, class E>
class [[nodiscard]] Expected : public std::expected<T, E> {
    using Base = std::expected<T, E>;

public:
    using Base::Base;
    constexpr Expected() = default;
    // Inherited constructors never take the base itself, so a plain
    // std::expected of the same types converts through these.
    constexpr Expected(const Base& other) : Base(other) {}
    constexpr Expected(Base&& other) : Base(std::move(other)) {}

    // Otherwise std::expected's comparison with a plain value would take
    // the other Expected as that value.
    friend constexpr bool operator==(const Expected& left, const Expected& right) {
        return static_cast<const Base&>(left) == static_cast<const Base&>(right);
    }
};

}  // namespace mirelo

namespace mirelo::detail {

template <class T, class E>
T take_value(std::expected<T, E>&& result) {
    return std::move(*result);
}

template <class E>
void take_value(std::expected<void, E>&&) {}

// TRY moves the value out, so it takes only a result it may consume: a call
// or a moved variable, never a named one that the caller still holds.
template <class Result>
constexpr bool is_consumable_result =
    !std::is_lvalue_reference_v<Result> && !std::is_reference_v<typename std::remove_cvref_t<Result>::value_type>;

template <class E>
std::string must_error_text(const E& error) {
    if constexpr (requires { std::string(error.display()); }) {
        return error.display();
    } else if constexpr (requires { std::string(error.text()); }) {
        return error.text();
    } else if constexpr (requires { std::string(error.text); }) {
        return error.text;
    } else if constexpr (std::is_convertible_v<const E&, std::string_view>) {
        return std::string(std::string_view(error));
    } else {
        return "an error without a text";
    }
}

template <class E>
[[noreturn]] void must_failed(const E& error, const char* expression, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: MUST(%s) failed: %s\n", file, line, expression, must_error_text(error).c_str());
    std::abort();
}

}  // namespace mirelo::detail

#define MIRELO_TRY_JOIN_(a, b) a##b
#define MIRELO_TRY_JOIN(a, b) MIRELO_TRY_JOIN_(a, b)

// Each expansion names its result after its own counter, so a TRY inside
// another's argument shadows nothing.
#define MIRELO_TRY_WITH(name, ...)                                                                      \
    __extension__({                                                                                     \
        auto&& name = (__VA_ARGS__);                                                                    \
        static_assert(::mirelo::detail::is_consumable_result<decltype(name)>,                           \
                      "TRY moves its value out: pass a call or std::move a variable, not a reference"); \
        if (!name) {                                                                                    \
            return std::unexpected(std::move(name).error());                                            \
        }                                                                                               \
        ::mirelo::detail::take_value(std::move(name));                                                  \
    })

// Evaluates a std::expected; on failure returns its error from the enclosing
// function, otherwise yields the value.
#define TRY(...) MIRELO_TRY_WITH(MIRELO_TRY_JOIN(try_result_, __COUNTER__), __VA_ARGS__)

#define MIRELO_MUST_WITH(name, ...)                                                                      \
    __extension__({                                                                                      \
        auto&& name = (__VA_ARGS__);                                                                     \
        static_assert(::mirelo::detail::is_consumable_result<decltype(name)>,                            \
                      "MUST moves its value out: pass a call or std::move a variable, not a reference"); \
        if (!name) {                                                                                     \
            ::mirelo::detail::must_failed(name.error(), #__VA_ARGS__, __FILE__, __LINE__);               \
        }                                                                                                \
        ::mirelo::detail::take_value(std::move(name));                                                   \
    })

// For a call that cannot fail here: yields its value, or ends the program
// with the error's text when it fails after all.
#define MUST(...) MIRELO_MUST_WITH(MIRELO_TRY_JOIN(must_result_, __COUNTER__), __VA_ARGS__)
