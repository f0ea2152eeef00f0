#pragma once

// What a connection to the sign-in listener sent. Any process of this
// computer, and any page in the browser, may connect, so the reader takes
// every byte as a stranger's.

#include <cstddef>
#include <string>
#include <string_view>

namespace mirelo {

// The most of a request the listener reads.
inline constexpr std::size_t max_callback_request = 8192;

// True once `bytes` hold a request's headers to their end, or as much as
// the listener reads.
bool is_request_whole(std::string_view bytes);

struct CallbackRequest {
    enum class Kind {
        none,       // no request line, or a callback without a code and a state: dropped unanswered
        elsewhere,  // a path other than the callback's: answered "not found"
        cancelled,  // the callback with `error`: the player said no
        code,       // the callback with a code and a state
    };
    Kind kind = Kind::none;
    std::string code;
    std::string state;

    friend bool operator==(const CallbackRequest&, const CallbackRequest&) = default;
};

// Reads the request line of `bytes`; invalid UTF-8 is replaced first.
CallbackRequest read_callback_request(std::string_view bytes);

}  // namespace mirelo
