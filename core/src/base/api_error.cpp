/*
 * Gives a service error two texts: display for messages, and debug with its strings quoted as
 * JSON, so that quotes and line breaks inside them stay readable.
 */
#include "base/api_error.h"

#include <fmt/format.h>

#include "json/writer.h"

namespace mirelo {

std::string ApiError::display() const {
    if (const auto* network = std::get_if<Network>(&value)) {
        return fmt::format("can't reach the servers: {}", network->text);
    }
    // With Network ruled out, Api is the remaining alternative, so std::get finds it.
    return std::get<Api>(value).message;
}

std::string ApiError::debug() const {
    if (const auto* network = std::get_if<Network>(&value)) {
        return fmt::format("Network({})", json::to_compact_string(network->text));
    }
    const auto& api = std::get<Api>(value);
    return fmt::format("Api {{ status: {}, code: {}, message: {}, body: {} }}", api.status,
                       json::to_compact_string(api.code), json::to_compact_string(api.message), api.body.debug());
}

}  // namespace mirelo
