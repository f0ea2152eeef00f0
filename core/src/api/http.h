#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/http_error.h"
#include "try.h"

namespace mirelo {

// Time and size limits of the HTTP client. Tests inject short ones.
struct HttpLimits {
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds api_total{30'000};
    std::chrono::milliseconds download_total{300'000};
    // Larger reply bodies are not read whole; the API's replies are far smaller.
    std::size_t api_body_limit = 16u << 20;
    std::size_t download_body_limit = 256u << 20;
    // A build manifest's envelope. A file's entry takes about 200 bytes with
    // one chunk and about 75 more for each further chunk or 180 for each
    // patch; as base64 in the envelope, a third more again. A 5 GB build of
    // 100,000 files with one patch each is about 40 MB, so 64 MiB leaves room
    // while a reply being read stays a small multiple of it.
    std::size_t manifest_body_limit = 64u << 20;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    // Sent as "Authorization: Bearer {}", only over https or to this computer.
    std::optional<std::string> bearer_token;
    std::optional<std::string> json_body;
    std::chrono::milliseconds total_timeout{30'000};
    std::size_t body_limit = 16u << 20;
    // When set, the body goes here as it arrives instead of into the reply;
    // returning false stops the transfer.
    std::function<bool(std::string_view)> on_body;
    // With on_body: told once, before the first piece, the length the reply
    // announced in Content-Length; none when it gave no usable one.
    std::function<void(std::optional<std::uint64_t>)> on_length;
    // With on_body: told once, before on_length and the first piece, the
    // reply's status, so a sink can tell an object from an error page.
    std::function<void(std::uint16_t)> on_status;
    // Asked while the transfer runs, at least about once a second even when
    // nothing arrives: true ends it at once.
    std::function<bool()> should_stop;
};

struct HttpReply {
    std::uint16_t status = 0;
    std::string body;
    // Set when the status arrived but the body could not be read whole
    // (time limit, dropped connection, too large).
    std::optional<HttpError> body_error;
};

// The one HTTP client of the program: HTTP/1.1 over http and https, one
// shared pool of connections, DNS answers and TLS sessions, a default
// user-agent and a connect timeout. Safe to use from several threads.
class HttpClient {
public:
    // Fails when the user-agent is not a valid header value.
    static Expected<std::shared_ptr<HttpClient>, HttpError> build(std::string user_agent, HttpLimits limits);

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    ~HttpClient();

    // An error when no reply status arrived: an address that does not parse,
    // a token that may not be sent, connection, TLS, time limit.
    Expected<HttpReply, HttpError> send(const HttpRequest& request) const;

    const HttpLimits& limits() const { return limits_; }
    const std::string& user_agent() const { return user_agent_; }

private:
    struct Shared;
    HttpClient(std::string user_agent, HttpLimits limits, std::unique_ptr<Shared> shared);

    std::string user_agent_;
    HttpLimits limits_;
    std::unique_ptr<Shared> shared_;
};

// The scheme and host of an absolute http or https address, as the client
// reads them, and whether the host is this computer's loopback.
struct UrlOrigin {
    std::string scheme;
    std::string host;
    bool is_loopback = false;
};
Expected<UrlOrigin, HttpError> read_url_origin(std::string_view url);

// No byte below 32 other than tab, and no byte 127.
bool is_valid_header_value(std::string_view value);

// The standard reason phrase of an HTTP status, "<unknown status code>" for others.
std::string_view reason_phrase(std::uint16_t status);

}  // namespace mirelo
