#include "studio/server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "api/endpoints.h"
#include "json/value.h"
#include "json/writer.h"

namespace mirelo::studio {

namespace {

bool equal_ignoring_case(std::string_view left, std::string_view right) {
    // The four-iterator std::equal makes texts of different length unequal. The casts matter
    // because std::tolower is undefined for a negative char.
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// A free port on 127.0.0.1 the system picks, other than the local studio's:
// a test double that took that one would keep a studio-sim started beside it
// from starting. The probe is closed before the server binds, so the caller
// retries when something takes the port in between.
int free_port_besides_the_local_studios() {
    // The zeroed address asks for port 0, which makes the system choose, and getsockname reads the
    // choice back. Drawing the local studio's port just costs one of the 16 attempts. -1 means no
    // socket could be made or no attempt gave a usable port.
    for (int attempt = 0; attempt < 16; ++attempt) {
        int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0) return -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = -1;
        if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
        ::close(probe);
        if (port > 0 && port != local_studio_port) return port;
    }
    return -1;
}

}  // namespace

Reply json_reply(int status, std::string body) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// error_reply(404, "not_found", "Nothing here.") gives the body
// {"error":{"code":"not_found","message":"Nothing here."}}. The text goes through the JSON writer,
// so quotes in a message are escaped.
Reply error_reply(int status, std::string_view code, std::string_view message) {
    json::Object error{{"code", json::Value(std::string(code))}, {"message", json::Value(std::string(message))}};
    return json_reply(status, json::to_text(json::Value(json::Object{{"error", json::Value(std::move(error))}})));
}

std::optional<std::string> LoggedRequest::header(std::string_view name) const {
    // With a repeated header the first one wins.
    for (const auto& [key, value] : headers) {
        if (equal_ignoring_case(key, name)) return value;
    }
    return std::nullopt;
}

// Without a '?' find returns npos and the whole target is kept. Percent-escapes stay as sent, so
// paths registered with the server must be in their encoded form.
std::string LoggedRequest::path() const { return target.substr(0, target.find('?')); }

std::optional<std::string> LoggedRequest::bearer() const {
    auto authorization = header("Authorization");
    // The scheme is matched with its exact case and one space, 7 characters in all: "Bearer abc"
    // gives "abc". A header with nothing after the space gives an empty token, not nullopt.
    if (!authorization || !authorization->starts_with("Bearer ")) return std::nullopt;
    return authorization->substr(7);
}

// Lives on the heap behind state_, so the raw pointers held by the request handler and the
// listening thread stay valid until the destructor has joined that thread. `mutex` guards the
// members declared after it; `port` is written only before the thread starts.
struct StudioServer::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable stopping_changed;
    bool is_stopping = false;
    std::map<std::string, std::deque<Reply>> scripted;
    std::map<std::string, Reply> standing;
    std::map<std::string, Handler> handlers;
    std::vector<std::string> revoked;
    std::vector<LoggedRequest> log;

    // Waits `time`, or less when the server stops; false when it stopped.
    bool wait(std::chrono::milliseconds time) {
        std::unique_lock lock(mutex);
        // The predicate also covers a stop that came before the wait began: it then returns false
        // at once. The lock is given up while sleeping, so other requests go on.
        return !stopping_changed.wait_for(lock, time, [this] { return is_stopping; });
    }

    // The order is revoked token, scripted reply, standing reply, handler, 404. The request is
    // logged before that, so refused ones show up too, and a revoked token uses up no scripted
    // reply. With two replies scripted for a path that also has a standing one, the first two
    // requests take the scripted ones and the third gets the standing one.
    Reply choose(const LoggedRequest& request) {
        std::unique_lock lock(mutex);
        log.push_back(request);
        if (auto authorization = request.header("Authorization")) {
            for (const auto& token : revoked) {
                if (*authorization == "Bearer " + token) {
                    return error_reply(401, "unauthorized", "You've been signed out. Please sign in again.");
                }
            }
        }
        std::string path = request.path();
        if (auto queue = scripted.find(path); queue != scripted.end() && !queue->second.empty()) {
            Reply reply = std::move(queue->second.front());
            queue->second.pop_front();
            return reply;
        }
        if (auto found = standing.find(path); found != standing.end()) return found->second;
        if (Handler handler = handler_for(path)) {
            // Handlers run unlocked, so one may call back into the server's locking methods
            // without deadlock, and a slow one holds up no other request. They can therefore run
            // on several threads at once and must guard their own data. `handler` is a copy, so a
            // route() call meanwhile does not affect it. An empty answer falls through to the 404,
            // not to a shorter prefix.
            lock.unlock();
            if (auto reply = handler(request)) return std::move(*reply);
        }
        return error_reply(404, "not_found", "Nothing here.");
    }

    // The handler of the longest prefix of `path`; the caller holds the lock.
    Handler handler_for(const std::string& path) const {
        const Handler* best = nullptr;
        std::size_t best_size = 0;
        for (const auto& [prefix, handler] : handlers) {
            // The null check lets an empty prefix match as a catch-all. Prefixes are plain text,
            // not path segments: "/v1" also matches "/v10". Of "/v1/" and "/v1/launcher/", the
            // second wins for "/v1/launcher/catalogue".
            if (path.starts_with(prefix) && (best == nullptr || prefix.size() > best_size)) {
                best = &handler;
                best_size = prefix.size();
            }
        }
        return best != nullptr ? *best : Handler{};
    }

    void handle(const httplib::Request& request, httplib::Response& response) {
        LoggedRequest logged{request.method, request.target, {}, request.body};
        for (const auto& [key, value] : request.headers) {
            // The server adds these itself.
            if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" || key == "LOCAL_PORT") continue;
            logged.headers.emplace_back(key, value);
        }
        Reply reply = choose(logged);
        if (reply.delay.count() > 0 && !wait(reply.delay)) {
            // Stopped meanwhile: the connection closes with no body, as a
            // server that goes down leaves it, rather than with an empty answer.
            response.set_content_provider(1, "application/octet-stream",
                                          [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        response.status = reply.status;
        for (const auto& [key, value] : reply.headers) response.set_header(key, value);
        if (reply.chunked) {
            // The provider is called after this function has returned, so it must own the body;
            // the shared pointer keeps copies of the callback cheap.
            auto body = std::make_shared<std::string>(reply.body);
            response.set_chunked_content_provider(
                reply.content_type.c_str(), [body](std::size_t offset, httplib::DataSink& sink) {
                    if (offset >= body->size()) {
                        sink.done();
                        return true;
                    }
                    std::size_t size = std::min<std::size_t>(body->size() - offset, 64u << 10);
                    return sink.write(body->data() + offset, size);
                });
            return;
        }
        bool is_plain = !reply.drop && reply.body_delay.count() == 0 && !reply.generated_size && !reply.until_sent;
        if (is_plain) {
            response.set_content(reply.body, reply.content_type.c_str());
            return;
        }
        auto body = std::make_shared<std::string>(reply.body);
        std::size_t size = reply.generated_size.value_or(body->size());
        response.set_content_provider(
            size, reply.content_type.c_str(),
            [this, body, size, reply](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // A write never crosses the middle, so some call starts exactly at `half`, where
                // the drop or pause happens. For 200000 bytes the writes end at 65536 and 100000,
                // then comes the pause, then 165536 and 200000. Returning false breaks the
                // connection off, leaving the client with less than the announced length.
                std::size_t half = size / 2;
                if (offset == half && (reply.drop || reply.body_delay.count() > 0)) {
                    if (reply.drop || !wait(reply.body_delay)) return false;
                }
                std::size_t end = std::min(offset < half ? half : size, offset + (64u << 10));
                if (reply.generated_size) {
                    // Generated bodies are made piece by piece, so a huge size costs at most 64
                    // KiB a write.
                    std::string filler(end - offset, 'x');
                    return sink.write(filler.data(), filler.size());
                }
                return sink.write(body->data() + offset, end - offset);
            });
    }
};

StudioServer::StudioServer(int port) : state_(std::make_unique<State>()) {
    auto handler = [state = state_.get()](const httplib::Request& request, httplib::Response& response) {
        state->handle(request, response);
    };
    // More threads than the launcher's eight downloads, so that a ninth
    // request at once would be answered and show up, not wait unseen.
    state_->server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    state_->server.Get(".*", handler);
    state_->server.Post(".*", handler);
    state_->server.Put(".*", handler);
    state_->server.Delete(".*", handler);
    // Without SO_REUSEPORT, so a second studio on a taken port fails to start
    // instead of sharing the port with the first.
    state_->server.set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (port == 0) {
        // A picked port can be lost between probe and bind, hence the new pick on each attempt. A
        // port given by the caller is tried once.
        for (int attempt = 0; attempt < 8 && state_->port <= 0; ++attempt) {
            int picked = free_port_besides_the_local_studios();
            if (picked > 0 && state_->server.bind_to_port("127.0.0.1", picked)) state_->port = picked;
        }
    } else if (state_->server.bind_to_port("127.0.0.1", port)) {
        state_->port = port;
    }
    if (state_->port <= 0) {
        throw std::runtime_error("bind the studio double to 127.0.0.1" + (port == 0 ? "" : ":" + std::to_string(port)));
    }
    // Started only after the bind succeeded, so the throw above never leaves a running thread
    // behind.
    state_->thread = std::thread([state = state_.get()] { state->server.listen_after_bind(); });
    while (!state_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StudioServer::~StudioServer() { stop(); }

void StudioServer::stop() {
    {
        // The flag is set under the lock so that a waiter cannot check it, miss the notification
        // and sleep on. Waking the waiters before the join matters: the join waits for running
        // requests, which would otherwise sit out their full delays. A second call finds the
        // thread no longer joinable, so the destructor may follow an explicit stop().
        std::lock_guard lock(state_->mutex);
        state_->is_stopping = true;
    }
    state_->stopping_changed.notify_all();
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

int StudioServer::port() const { return state_->port; }

std::string StudioServer::origin() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

void StudioServer::script(std::string path, Reply reply) {
    // Replies for one path queue up and are used once each, in the order they were added.
    std::lock_guard lock(state_->mutex);
    state_->scripted[std::move(path)].push_back(std::move(reply));
}

void StudioServer::serve(std::string path, Reply reply) {
    std::lock_guard lock(state_->mutex);
    // Replaces an earlier standing reply for the path; replies still queued by script() go first.
    state_->standing.insert_or_assign(std::move(path), std::move(reply));
}

void StudioServer::route(std::string prefix, Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->handlers.insert_or_assign(std::move(prefix), std::move(handler));
}

void StudioServer::serve_catalogue(const Envelope& envelope) {
    serve("/v1/launcher/catalogue", json_reply(200, write_envelope(envelope)));
}

void StudioServer::serve_channel(std::string_view game, std::string_view channel, std::string channel_json) {
    // The segments are encoded because choose() compares against the raw request path.
    serve("/v1/launcher/games/" + encode_path_segment(game) + "/channels/" + encode_path_segment(channel),
          json_reply(200, std::move(channel_json)));
}

void StudioServer::revoke_token(std::string token) {
    std::lock_guard lock(state_->mutex);
    // Takes the bare token; choose() puts "Bearer " in front when comparing.
    state_->revoked.push_back(std::move(token));
}

std::vector<LoggedRequest> StudioServer::requests() const {
    std::lock_guard lock(state_->mutex);
    // The copy is made under the lock, so the caller can read it while requests keep arriving.
    return state_->log;
}

void StudioServer::clear_log() {
    std::lock_guard lock(state_->mutex);
    // Only the log is emptied; scripted and standing replies, routes and revoked tokens stay.
    state_->log.clear();
}

}  // namespace mirelo::studio
