#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/envelope.h"

namespace mirelo::studio {

// One scripted answer of the double.
struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    // Waited before the status line goes out.
    std::chrono::milliseconds delay{0};
    // Waited after the first half of the body.
    std::chrono::milliseconds body_delay{0};
    // The connection closes after the headers and half of the body.
    bool drop = false;
    // Sent in chunks, with no Content-Length.
    bool chunked = false;
    // When set, the body is this many bytes of "x", made as they are sent.
    std::optional<std::size_t> generated_size;
    // Kept alive until the reply has been sent or the connection dropped.
    std::shared_ptr<const void> until_sent;
    // Further headers of the reply (a redirect's Location).
    std::vector<std::pair<std::string, std::string>> headers;
};

Reply json_reply(int status, std::string body);
// A reply {"error": {"code": ..., "message": ...}}.
Reply error_reply(int status, std::string_view code, std::string_view message);

struct LoggedRequest {
    std::string method;
    std::string target;  // as sent, percent-encoding and query included
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // The target before any "?".
    std::string path() const;
    // The token of an "Authorization: Bearer {token}" header.
    std::optional<std::string> bearer() const;
};

// Answers requests below a path prefix; nullopt passes the request on.
using Handler = std::function<std::optional<Reply>(const LoggedRequest&)>;

// studio-sim's port unless told otherwise; the programs' local product
// points there.
inline constexpr int local_studio_port = 47600;

// The studio's service played on 127.0.0.1, on `port`, or on one the system
// chooses when it is 0 (never `local_studio_port`). Routes are matched on the request's path as sent
// (before any "?"): scripted replies first, then standing ones, then the
// handler of the longest matching prefix.
class StudioServer {
public:
    explicit StudioServer(int port = 0);
    ~StudioServer();
    StudioServer(const StudioServer&) = delete;
    StudioServer& operator=(const StudioServer&) = delete;

    // Stops answering, as a studio that went down: the port closes, and
    // every later request fails to connect. Also done on destruction.
    void stop();

    int port() const;
    // "http://127.0.0.1:{port}", the API base and the storage origin.
    std::string origin() const;

    // The next request to `path` gets `reply`; scripted replies are used
    // once each, in order, before the standing one.
    void script(std::string path, Reply reply);
    // The reply to every request to `path` once its scripted ones are used.
    void serve(std::string path, Reply reply);
    // Requests whose path starts with `prefix` go to `handler`, which runs on
    // the server's threads, several at once.
    void route(std::string prefix, Handler handler);

    void serve_catalogue(const Envelope& envelope);
    // The channel record for GET /v1/launcher/games/{game}/channels/{channel}.
    void serve_channel(std::string_view game, std::string_view channel, std::string channel_json);
    // A request bearing this sign-in token is answered 401.
    void revoke_token(std::string token);

    std::vector<LoggedRequest> requests() const;
    void clear_log();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace mirelo::studio
