#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"

namespace mirelo::desktop {

// An argument, or the sentence the call is refused with before its command runs.
template <class T>
using Arg = Result<T>;

// A command's named arguments as the page sent them. When they are not an
// object, optional arguments are absent and required ones missing.
class CommandArgs {
public:
    CommandArgs(std::string_view command, const json::Value& args) : command_(command), args_(args) {}

    Arg<std::string> text(std::string_view key) const;
    Arg<bool> flag(std::string_view key) const;
    // Absent and null are both none.
    Arg<std::optional<std::string>> optional_text(std::string_view key) const;
    Arg<std::optional<bool>> optional_flag(std::string_view key) const;
    // An integer from 0 to 2^64-1; negative, fractional and larger numbers are refused.
    Arg<std::optional<std::uint64_t>> optional_count(std::string_view key) const;

private:
    const json::Value* member(std::string_view key) const;
    std::string missing(std::string_view key) const;
    std::string invalid(std::string_view key, std::string description) const;

    std::string_view command_;
    const json::Value& args_;
};

}  // namespace mirelo::desktop
