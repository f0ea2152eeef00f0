#pragma once

#include <expected>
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
};

}  // namespace mirelo

namespace mirelo::detail {

template <class T, class E>
T take_value(std::expected<T, E>&& result) {
    return std::move(*result);
}

template <class E>
void take_value(std::expected<void, E>&&) {}

}  // namespace mirelo::detail

// Evaluates a std::expected; on failure returns its error from the enclosing
// function, otherwise yields the value.
#define TRY(...)                                                    \
    __extension__({                                                 \
        auto&& try_result_ = (__VA_ARGS__);                         \
        if (!try_result_) {                                         \
            return std::unexpected(std::move(try_result_).error()); \
        }                                                           \
        ::mirelo::detail::take_value(std::move(try_result_));       \
    })
