#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "try.h"

namespace mirelo::platform {

enum class ErrorKind {
    not_found,
    permission_denied,
    already_exists,
    other,
};

// What an OS error code means to the player, independent of the OS's numbers.
enum class ErrorMeaning {
    access_denied,
    in_use,
    disk_full,
    other,
};

// A failed call into the operating system: the call's name, the OS's own
// error code when it gave one, and the code's kind.
struct SystemError {
    std::string operation;
    std::optional<int> code;
    ErrorKind kind = ErrorKind::other;
    std::string message;  // used when there is no code
    // The call and the file it was about, "open /games/a/x" or, with two,
    // "rename /games/a/x -> /games/b/x"; empty when it was about no file.
    std::string context;

    static SystemError from_code(std::string_view operation, int code);
    static SystemError from_kind(std::string_view operation, ErrorKind kind, std::string message);

    // The same error, said to be about `context` ("write /games/a/x").
    SystemError with_context(std::string context) &&;

    // The OS's description of the code, "No such file or directory (os error 2)".
    std::string text() const;
};

ErrorMeaning error_meaning(int code);

template <class T>
using SysResult = Expected<T, SystemError>;

}  // namespace mirelo::platform
