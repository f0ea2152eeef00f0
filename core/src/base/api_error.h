#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "json/value.h"

namespace mirelo {

// The service client's error: the service could not be reached, or it
// answered with an error.
struct ApiError {
    struct Network {
        std::string text;
    };
    struct Api {
        std::uint16_t status = 0;
        std::string code;
        std::string message;
        json::Value body;  // null when the body was empty or not JSON
    };

    std::variant<Network, Api> value;

    // Network: "can't reach the servers: {}"; Api: the message alone.
    std::string display() const;
    // Network("…") or Api { status: …, code: "…", message: "…", body: … }.
    std::string debug() const;
};

}  // namespace mirelo
