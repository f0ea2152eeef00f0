#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "studio/server.h"

namespace mirelo::studio {

// One scripted misbehaviour of the storage, met by one request.
struct Fault {
    enum class Kind {
        expired,    // 403, whatever the token
        server,     // `status` (a 5xx) with an error body
        stall,      // half the body, then `stall` of silence, then the rest
        truncated,  // a complete reply holding the first half of the object
        corrupted,  // the whole object with one byte changed
        dropped,    // the connection closes after half the body
    };
    Kind kind = Kind::server;
    int status = 500;
    std::chrono::milliseconds stall{0};

    static Fault expired() { return {Kind::expired}; }
    static Fault server_error(int status = 500) { return {Kind::server, status}; }
    static Fault stalled(std::chrono::milliseconds time) { return {Kind::stall, 200, time}; }
    static Fault truncated_body() { return {Kind::truncated}; }
    static Fault corrupted_body() { return {Kind::corrupted}; }
    static Fault dropped_connection() { return {Kind::dropped}; }
};

// Requests and body bytes answered for one object, or for all.
struct TransferCount {
    std::uint64_t requests = 0;
    std::uint64_t bytes = 0;

    friend bool operator==(const TransferCount&, const TransferCount&) = default;
};

// A publisher's storage folder (manifests/, chunks/, patches/) served behind
// a download token, as the channel's download location. Every request needs
// an accepted token ("Authorization: Bearer {}"), else 403. Safe to use from
// several threads; the server's threads answer requests while tests script.
class DownloadStorage {
public:
    DownloadStorage(std::filesystem::path folder, std::string token);
    ~DownloadStorage();
    DownloadStorage(const DownloadStorage&) = delete;
    DownloadStorage& operator=(const DownloadStorage&) = delete;

    // Serves "{prefix}/{key}" on `server` from the folder's `key`; `prefix`
    // is a path such as "/storage". The route shares the storage's state, so
    // either may go first.
    void attach(StudioServer& server, std::string prefix);
    // The address the storage has on `server`: what a publisher's
    // `storage_url` should be.
    std::string url(const StudioServer& server) const;

    // Tokens: the one given at construction is accepted until replaced.
    void accept_token(std::string token);
    void revoke_token(std::string_view token);
    // Only `token` is accepted from now on.
    void replace_token(std::string token);

    // The next `count` requests for `key` meet `fault`; an empty key means
    // any object. Faults of the object come before those for any object.
    void add_fault(std::string key, Fault fault, int count = 1);
    void clear_faults();
    // Every answer waits this long before its status line.
    void set_latency(std::chrono::milliseconds latency);

    TransferCount count(std::string_view key) const;
    TransferCount total() const;
    // Requests being answered right now, and the most seen at once.
    int in_flight() const;
    int peak_in_flight() const;
    void reset_counts();

    // The answer to one request; what the route calls.
    std::optional<Reply> answer(const LoggedRequest& request);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace mirelo::studio
