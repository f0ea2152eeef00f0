#include "auth/browser_sign_in.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "auth/callback_request.h"
#include "auth/sign_in_page.h"
#include "json/value.h"
#include "product/product.h"

namespace mirelo {

namespace {

using Clock = std::chrono::steady_clock;

// Connections read side by side; more wait in the listener's queue.
constexpr std::size_t max_pending_requests = 16;
// How long one look at the listener or a connection lasts before the cancel
// signal and the deadline are looked at again.
constexpr std::chrono::milliseconds look{50};
constexpr std::string_view not_found_reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The scheme and a host are all an address needs here; the site comes from
// the product, so anything more would be a fault of the build.
bool is_absolute_url(std::string_view url) {
    std::size_t colon = url.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    if (!std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    for (char c : url.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    std::string_view rest = url.substr(colon + 1);
    return rest.starts_with("//") && rest.size() > 2 && rest[2] != '/' && rest[2] != '?' && rest[2] != '#';
}

void write_page(platform::TcpConnection& connection, const Product& identity, std::string_view heading,
                std::string_view text) {
    // The browser may have gone; the sign-in's outcome does not depend on it.
    (void)connection.write_all(sign_in_response(sign_in_page(identity, heading, text)));
}

CoreError sign_in_error(SignInError::Variant variant) { return CoreError(SignInError{variant}); }

// One connection's request as far as it has come.
struct PendingRequest {
    platform::TcpConnection connection;
    std::string bytes;
    Clock::time_point deadline;
};

// Takes what the connection has without waiting. True when the request is
// whole: its headers have ended, the buffer is full, or the peer stopped
// sending (a read error counts as an end too).
bool read_more(PendingRequest& request) {
    auto read = request.connection.read_once(max_callback_request - request.bytes.size(), std::chrono::milliseconds(0));
    if (!read || (*read && (*read)->empty())) return true;
    if (*read) request.bytes += **read;
    return is_request_whole(request.bytes);
}

}  // namespace

void CancelSignal::fire() {
    {
        std::lock_guard lock(mutex_);
        fired_ = true;
    }
    changed_.notify_all();
}

bool CancelSignal::fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
}

bool CancelSignal::wait_for(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return fired_; });
}

Result<std::string> sign_in_address(std::string_view site, const Pkce& pkce, std::string_view redirect) {
    std::string address = fmt::format("{}/launcher/signin", site);
    if (!is_absolute_url(address)) return std::unexpected(CoreError(UrlError{"relative URL without a base"}));
    std::size_t hash = address.find('#');
    std::string fragment = hash == std::string::npos ? std::string() : address.substr(hash);
    address.resize(std::min(hash, address.size()));
    std::size_t mark = address.find('?');
    if (mark == std::string::npos) {
        address += '?';
    } else if (mark + 1 < address.size()) {
        address += '&';
    }
    address += fmt::format("challenge={}&redirect_uri={}&state={}", form_encode(pkce.challenge), form_encode(redirect),
                           form_encode(pkce.state));
    return address + fragment;
}

Result<BrowserSignIn> prepare_browser_sign_in(std::string_view site) {
    auto listener = platform::TcpListener::bind_loopback();
    if (!listener) return std::unexpected(local_port_error(std::move(listener).error()));
    auto port = TRY(listener->port());
    std::string redirect = fmt::format("http://127.0.0.1:{}/callback", port);
    Pkce pkce = new_pkce();
    auto address = TRY(sign_in_address(site, pkce, redirect));
    return BrowserSignIn{std::move(*listener), std::move(redirect), std::move(pkce), std::move(address)};
}

Result<SignInCallback> wait_for_callback(platform::TcpListener& listener, Clock::time_point deadline,
                                         const CancelSignal& cancel, const Product& identity,
                                         std::chrono::milliseconds request_limit) {
    // Each look waits at most `look`, so the cancel signal and the deadline
    // end the wait even while connections send nothing; the connections are
    // read side by side, so none can hold up the browser's own.
    std::vector<PendingRequest> pending;
    while (true) {
        if (cancel.fired()) return std::unexpected(sign_in_error(SignInError::Variant::Cancelled));
        if (Clock::now() >= deadline) return std::unexpected(sign_in_error(SignInError::Variant::TimedOut));
        bool is_accepting = pending.size() < max_pending_requests;
        std::vector<platform::TcpConnection*> connections;
        for (auto& each : pending) connections.push_back(&each.connection);
        TRY(platform::wait_for_any(is_accepting ? &listener : nullptr, connections, look));
        if (is_accepting) {
            if (auto accepted = TRY(listener.accept(std::chrono::milliseconds(0)))) {
                pending.push_back({std::move(*accepted), {}, Clock::now() + request_limit});
            }
        }
        for (std::size_t at = 0; at < pending.size();) {
            PendingRequest& each = pending[at];
            bool is_whole = read_more(each);
            if (!is_whole) {
                // A request that trickles in past its time is dropped unanswered.
                if (Clock::now() >= each.deadline) {
                    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(at));
                } else {
                    ++at;
                }
                continue;
            }
            PendingRequest request = std::move(each);
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(at));
            CallbackRequest read = read_callback_request(request.bytes);
            switch (read.kind) {
                case CallbackRequest::Kind::none: continue;
                case CallbackRequest::Kind::elsewhere:
                    (void)request.connection.write_all(not_found_reply);  // the browser's own business if it is gone
                    continue;
                case CallbackRequest::Kind::cancelled:
                    write_page(request.connection, identity, "Sign-in cancelled",
                               "Nothing was changed. You can close this tab.");
                    return std::unexpected(sign_in_error(SignInError::Variant::Cancelled));
                case CallbackRequest::Kind::code:
                    return SignInCallback{std::move(request.connection), std::move(read.code), std::move(read.state)};
            }
        }
    }
}

Result<std::string> finish_browser_sign_in(SignInCallback callback, const BrowserSignIn& sign_in,
                                           const ApiClient& client, const Product& identity) {
    if (callback.state != sign_in.pkce.state) {
        write_page(callback.connection, identity, "Sign-in didn't work", "Please start it again from the launcher.");
        return std::unexpected(sign_in_error(SignInError::Variant::StateMismatch));
    }
    json::Object body{{"code", json::Value(callback.code)},
                      {"redirectUri", json::Value(sign_in.redirect)},
                      {"verifier", json::Value(sign_in.pkce.verifier)}};
    auto reply = api_request<json::Value>(client, "POST", "/launcher/token", json::Value(std::move(body)));
    if (!reply) {
        write_page(callback.connection, identity, "Sign-in didn't work", reply.error().display());
        return std::unexpected(CoreError(std::move(reply).error()));
    }
    // A reply without a token is a failed sign-in: saving an empty token
    // would leave the player signed in to nothing.
    const json::Value* member = reply->find("token");
    const std::string* token = member != nullptr ? member->as_string() : nullptr;
    if (token == nullptr || token->empty()) {
        std::string text = "the sign-in reply carried no token";
        write_page(callback.connection, identity, "Sign-in didn't work", text);
        return std::unexpected(CoreError(Message{text}));
    }
    write_page(callback.connection, identity, "You're signed in",
               fmt::format("You can close this tab and go back to the {}.", identity.launcher_name));
    return *token;
}

Result<std::string> complete_browser_sign_in(BrowserSignIn sign_in, const ApiClient& client, const CancelSignal& cancel,
                                             const Product& identity, std::chrono::milliseconds limit,
                                             std::chrono::milliseconds request_limit) {
    auto callback = TRY(wait_for_callback(sign_in.listener, Clock::now() + limit, cancel, identity, request_limit));
    return finish_browser_sign_in(std::move(callback), sign_in, client, identity);
}

}  // namespace mirelo
