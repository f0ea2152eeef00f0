#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/http.h"
#include "base/api_error.h"
#include "json/record.h"
#include "json/value.h"
#include "records/settings.h"

namespace mirelo {

struct ApiClient {
    std::string base;  // no trailing "/"
    std::optional<std::string> bearer_token;
    std::shared_ptr<HttpClient> http;
    Environment env;
};

struct Product;

// "{launcherName without blanks}/{version} ({id})", of the process's product.
std::string user_agent();
std::string user_agent(const Product& identity);

// The client for `environment`'s API. A client that cannot be built is a
// fault of the build: the program stops with "http client".
ApiClient build_api_client(Environment environment, std::optional<std::string> token);

// The same with another base address and limits, for the local studio and tests.
Expected<ApiClient, HttpError> make_api_client(Environment environment, std::optional<std::string> token,
                                               std::string base, HttpLimits limits);

namespace detail {

// A 2xx reply: its body's JSON value (null when it was empty or unreadable)
// and its text, which records are read from so that a key given twice is
// refused as in any other record.
struct ApiReply {
    json::Value value;
    std::string text;
};

// The reply of one API request: the 2xx reply, the ApiError otherwise.
Expected<ApiReply, ApiError> send_api_request(const ApiClient& client, std::string_view method, std::string_view path,
                                              const json::Value* body);

template <class T>
struct ReplyDecoder {
    static json::Parsed<T> decode(ApiReply reply) {
        // An empty or unreadable body reads as null, as for any caller.
        return json::read_document<T>(reply.value.is_null() ? std::string_view("null") : std::string_view(reply.text));
    }
};

template <>
struct ReplyDecoder<json::Value> {
    static json::Parsed<json::Value> decode(ApiReply reply) { return std::move(reply.value); }
};

ApiError unexpected_reply(const json::Error& error);

}  // namespace detail

// One request to "{base}/v1{path}" with a 30-second limit, the bearer token
// when the client holds one and `body` as JSON. A 2xx reply is decoded as T.
template <class T>
Expected<T, ApiError> api_request(const ApiClient& client, std::string_view method, std::string_view path,
                                  const std::optional<json::Value>& body = std::nullopt) {
    auto value = detail::send_api_request(client, method, path, body ? &*body : nullptr);
    if (!value) return std::unexpected(std::move(value.error()));
    auto decoded = detail::ReplyDecoder<T>::decode(std::move(*value));
    if (!decoded) return std::unexpected(detail::unexpected_reply(decoded.error()));
    return std::move(*decoded);
}

}  // namespace mirelo
