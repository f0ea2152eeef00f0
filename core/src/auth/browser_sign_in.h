#pragma once

// The browser sign-in both programs run: a listener on 127.0.0.1, the site's
// sign-in page opened with a one-time challenge, the browser's callback read
// on the listener, the code exchanged for the token.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

#include "api/client.h"
#include "auth/pkce.h"
#include "base/result.h"
#include "platform/socket.h"

namespace mirelo {

struct Product;

inline constexpr std::chrono::seconds sign_in_wait_limit{600};
// How long one connection may take to send its request.
inline constexpr std::chrono::seconds sign_in_request_limit{5};

// A one-shot wake-up; firing it before anybody waits is not lost.
class CancelSignal {
public:
    void fire();
    bool fired() const;
    // Waits up to `limit` for the signal; true when it has fired.
    bool wait_for(std::chrono::milliseconds limit) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool fired_ = false;
};

// What one sign-in holds from the start until the browser comes back.
struct BrowserSignIn {
    platform::TcpListener listener;
    std::string redirect;  // "http://127.0.0.1:{port}/callback"
    Pkce pkce;
    std::string browser_address;
};

// "{site}/launcher/signin" with the pairs challenge, redirect_uri and state
// added to its query, form-encoded.
Result<std::string> sign_in_address(std::string_view site, const Pkce& pkce, std::string_view redirect);

// Binds the listener and makes the values and the address for `site`.
Result<BrowserSignIn> prepare_browser_sign_in(std::string_view site);

struct SignInCallback {
    platform::TcpConnection connection;  // kept open for the result page
    std::string code;
    std::string state;
};

// Serves connections side by side until one brings a callback with a code
// and a state. Each request is read until its headers end, for at most
// `request_limit` from its connection; one that takes longer is dropped. A
// callback with `error`, the cancel signal and the deadline end the wait
// with the matching SignInError.
Result<SignInCallback> wait_for_callback(platform::TcpListener& listener,
                                         std::chrono::steady_clock::time_point deadline, const CancelSignal& cancel,
                                         const Product& identity,
                                         std::chrono::milliseconds request_limit = sign_in_request_limit);

// Checks the callback's state, exchanges the code through `client`, shows
// the browser its result page and gives the token.
Result<std::string> finish_browser_sign_in(SignInCallback callback, const BrowserSignIn& sign_in,
                                           const ApiClient& client, const Product& identity);

// The wait and the exchange, for up to `limit`; the listener is closed when
// it returns.
Result<std::string> complete_browser_sign_in(BrowserSignIn sign_in, const ApiClient& client, const CancelSignal& cancel,
                                             const Product& identity,
                                             std::chrono::milliseconds limit = sign_in_wait_limit,
                                             std::chrono::milliseconds request_limit = sign_in_request_limit);

}  // namespace mirelo
