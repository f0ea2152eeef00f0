#pragma once

#include <optional>
#include <string>

#include "platform/error.h"

namespace mirelo {

// A failure of the HTTP client below the service's own replies.
struct HttpError {
    enum class Kind {
        timeout,   // the client's own time limit, or a timed-out transport
        connect,   // no connection could be made, TLS included
        insecure,  // not sent: it would carry a token in the clear to another computer
        other,
    };

    Kind kind = Kind::other;
    std::string text;
    // A file-system failure the transfer ran into, when there was one.
    std::optional<platform::SystemError> source;
};

}  // namespace mirelo
