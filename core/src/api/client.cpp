/*
 * Sends requests to the service's API and sorts each outcome into a reply or an ApiError. A client
 * joins a base address, an optional token and a shared HttpClient; send_api_request turns a
 * method, path and body into an HttpRequest under that client's limits. Failures of the transfer
 * become Network errors, and a status outside 200 to 299 becomes an Api error whose code and
 * message come from the reply's JSON. The api_request template in the header decodes what succeeds
 * and reports a reply of the wrong shape through unexpected_reply.
 */
#include "api/client.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "product/product.h"

namespace mirelo {

namespace {

// These two stand in when a refusal's body has no string under "code" or "message" of its "error"
// object, for instance when a proxy answers with an HTML page.
constexpr std::string_view default_code = "error";
constexpr std::string_view default_message = "Something went wrong on our servers. Please try again.";
constexpr std::string_view timed_out_text = "the service did not answer in time";

// ApiError::Network carries only text, so the kind of the HttpError ends here; a timeout gets a
// fixed sentence in place of libcurl's wording.
ApiError network_error(const HttpError& error) {
    if (error.kind == HttpError::Kind::timeout) return ApiError{ApiError::Network{std::string(timed_out_text)}};
    return ApiError{ApiError::Network{error.text}};
}

// Looks for the shape {"error":{"code":...}}. An "error" that is a plain string counts as missing,
// and the result points into `body`, so it must not outlive it.
const json::Value* error_member(const json::Value& body, std::string_view key) {
    const json::Value* error = body.find("error");
    if (error == nullptr || error->as_object() == nullptr) return nullptr;
    return error->find(key);
}

std::string error_text(const json::Value& body, std::string_view key, std::string_view fallback) {
    const json::Value* member = error_member(body, key);
    if (member != nullptr && member->as_string() != nullptr) return *member->as_string();
    return std::string(fallback);
}

}  // namespace

std::string user_agent() { return user_agent(product()); }

std::string user_agent(const Product& identity) {
    std::string name;
    // Only the space character is dropped, which keeps the name a single word before the slash:
    // "Salt Box", version 1.2 and id "salt" give "SaltBox/1.2 (salt)".
    for (char each : identity.launcher_name) {
        if (each != ' ') name.push_back(each);
    }
    return fmt::format("{}/{} ({})", name, identity.version, identity.id);
}

Expected<ApiClient, HttpError> make_api_client(Environment environment, std::optional<std::string> token,
                                               std::string base, HttpLimits limits) {
    auto http = HttpClient::build(user_agent(), limits);
    if (!http) return std::unexpected(std::move(http.error()));
    return ApiClient{std::move(base), std::move(token), std::move(*http), environment};
}

ApiClient build_api_client(Environment environment, std::optional<std::string> token) {
    const Product& identity = product();
    const EnvironmentInfo& info = environment_info(identity.environments, environment);
    auto client = make_api_client(environment, std::move(token), info.api, HttpLimits{});
    if (!client) {
        std::fputs("http client\n", stderr);
        std::abort();
    }
    return std::move(*client);
}

namespace detail {

Expected<ApiReply, ApiError> send_api_request(const ApiClient& client, std::string_view method, std::string_view path,
                                              const json::Value* body) {
    const HttpLimits& limits = client.http->limits();
    HttpRequest request;
    request.method = std::string(method);
    // The pieces are joined as they are, so `path` must begin with "/" and already be
    // percent-encoded.
    request.url = fmt::format("{}/v1{}", client.base, path);
    request.bearer_token = client.bearer_token;
    if (body != nullptr) request.json_body = json::to_text(*body);
    request.total_timeout = limits.api_total;
    request.body_limit = limits.api_body_limit;

    auto reply = client.http->send(request);
    if (!reply) return std::unexpected(network_error(reply.error()));
    // A success whose body ran out of time is no answer at all: read as
    // null, it would pass for a reply of the wrong shape.
    bool is_success = reply->status >= 200 && reply->status <= 299;
    if (is_success && reply->body_error && reply->body_error->kind == HttpError::Kind::timeout) {
        return std::unexpected(network_error(*reply->body_error));
    }

    // An unreadable or empty body is null, whatever the status.
    json::Value value;
    // A body that broke off is not parsed, even if the part that arrived happens to be valid JSON.
    if (!reply->body_error) {
        auto parsed = json::read_document<json::Value>(reply->body);
        if (parsed) value = std::move(*parsed);
    }
    if (is_success) return ApiReply{std::move(value), std::move(reply->body)};
    ApiError::Api refusal;
    refusal.status = reply->status;
    refusal.code = error_text(value, "code", default_code);
    refusal.message = error_text(value, "message", default_message);
    // Moved last, since the code and message above are still read from it.
    refusal.body = std::move(value);
    return std::unexpected(ApiError{std::move(refusal)});
}

ApiError unexpected_reply(const json::Error& error) {
    return ApiError{ApiError::Network{fmt::format("unexpected reply: {}", error.text())}};
}

}  // namespace detail

}  // namespace mirelo
