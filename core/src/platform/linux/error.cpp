/*
 * Turns errno values into SystemError values and into text for people. An error made from a code
 * gets its kind once, when it is built, while text() asks the C library for the wording on each
 * call. error_meaning sorts codes on its own and does not use the stored kind.
 */
#include "platform/error.h"

#include <fmt/format.h>
#include <cerrno>
#include <cstring>

namespace mirelo::platform {

namespace {

ErrorKind kind_of(int code) {
    switch (code) {
        case ENOENT:
        case ENOTDIR: return ErrorKind::not_found;
        case EACCES:
        case EPERM: return ErrorKind::permission_denied;
        case EEXIST: return ErrorKind::already_exists;
        default: return ErrorKind::other;
    }
}

// strerror_r comes in a GNU form returning the text and an XSI form filling
// the buffer; these overloads accept whichever the C library declares.
[[maybe_unused]] std::string strerror_text(const char* text, const char*) { return text; }
[[maybe_unused]] std::string strerror_text(int result, const char* buffer) {
    return result == 0 ? buffer : "Unknown error";
}

std::string describe_code(int code) {
    char buffer[256] = {};
    return strerror_text(strerror_r(code, buffer, sizeof buffer), buffer);
}

std::string_view kind_text(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::not_found: return "entity not found";
        case ErrorKind::permission_denied: return "permission denied";
        case ErrorKind::already_exists: return "entity already exists";
        case ErrorKind::other: break;
    }
    return "other error";
}

}  // namespace

SystemError SystemError::from_code(std::string_view operation, int code) {
    return SystemError{std::string(operation), code, kind_of(code), {}, {}};
}

SystemError SystemError::from_kind(std::string_view operation, ErrorKind kind, std::string message) {
    return SystemError{std::string(operation), std::nullopt, kind, std::move(message), {}};
}

// Works on an error that is about to be given up: the object's contents move into the result. A
// context set earlier is replaced, not extended.
SystemError SystemError::with_context(std::string context) && {
    this->context = std::move(context);
    return std::move(*this);
}

// A code wins over a message, and a message over the kind. ENOENT, code 2, gives "No such file or
// directory (os error 2)" in English. Operation and context are left out.
std::string SystemError::text() const {
    if (code) return fmt::format("{} (os error {})", describe_code(*code), *code);
    if (!message.empty()) return message;
    return std::string(kind_text(kind));
}

// Differs from kind_of: EROFS means access_denied here but falls under other there.
ErrorMeaning error_meaning(int code) {
    switch (code) {
        case EACCES:
        case EPERM:
        case EROFS: return ErrorMeaning::access_denied;
        case ETXTBSY:
        case EBUSY: return ErrorMeaning::in_use;
        case ENOSPC:
        case EDQUOT: return ErrorMeaning::disk_full;
        default: return ErrorMeaning::other;
    }
}

}  // namespace mirelo::platform
