/*
 * Plays the browser in a sign-in: raw loopback sockets send callbacks to the launcher's listener,
 * while the launcher waits in another thread and a local studio server answers the token exchange.
 * A SignInRun prepares the listener and the secrets, and start() moves them into that thread, so a
 * test has to change them before the call. The future then gives the token or an error, which
 * outcome() turns into one string. Besides the replies and outcomes, the tests check that idle,
 * slow or malformed connections neither end the sign-in nor block it.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "auth/browser_sign_in.h"
#include "auth/sign_in_page.h"
#include "base/describe_error.h"
#include "json/reader.h"
#include "product/product.h"
#include "studio/server.h"

namespace mirelo {
namespace {

using namespace std::chrono_literals;

// One connection of the test's browser.
class Browser {
public:
    explicit Browser(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The system completes a connection as soon as the port is listening, so this can succeed
        // before the launcher has accepted it.
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~Browser() { close(); }
    // A copy would hold the same descriptor, and both objects would close it.
    Browser(const Browser&) = delete;

    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it the signal could
    // end the whole test program.
    void send(std::string_view bytes) {
        EXPECT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void get(std::string_view target) { send(fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", target)); }
    // Sends without expecting the launcher to still listen.
    void try_send(std::string_view bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Whether the launcher has closed or reset the connection (or answered).
    bool is_closed_by_launcher() const {
        // The timeout of 0 asks without waiting. The end of the stream counts as readable, and a
        // reset is reported even though it is not asked for.
        pollfd entry{fd_, POLLIN, 0};
        return ::poll(&entry, 1, 0) > 0;
    }
    // Everything the launcher sent until it closed the connection.
    std::string reply() {
        // Blocks until the launcher closes the connection. An error such as a reset also ends the
        // loop, so a connection dropped without an answer gives an empty string.
        std::string all;
        char buffer[4096];
        ssize_t got;
        while ((got = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) all.append(buffer, static_cast<std::size_t>(got));
        return all;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        // Makes a second call do nothing, so the destructor can follow an explicit close().
        fd_ = -1;
    }

private:
    int fd_;
};

// Builds the whole expected response with the launcher's own page functions. The tests therefore
// check which heading and text were chosen, not the markup around them.
std::string page(std::string_view heading, std::string_view text) {
    return sign_in_response(sign_in_page(product(), heading, text));
}

// Built during static initialisation, so product() has to work before the first test runs.
const std::string signed_in = page("You're signed in", "You can close this tab and go back to the Mirelo Launcher.");

// One sign-in with everything around it. The order of the members matters: the client is built
// from the server's address, so the server has to come first.
struct SignInRun {
    studio::StudioServer studio;
    ApiClient client;
    BrowserSignIn sign_in;
    std::uint16_t port = 0;
    CancelSignal cancel;
    // Kept apart: the sign-in itself moves into the waiting thread.
    std::string state;
    std::string verifier;

    SignInRun()
        : client(*make_api_client(Environment::production, std::nullopt, studio.origin(), HttpLimits{})),
          sign_in(*prepare_browser_sign_in("https://site.example")) {
        // Read while the listener is still here, because start() moves it away.
        port = *sign_in.listener.port();
        state = sign_in.pkce.state;
        verifier = sign_in.pkce.verifier;
    }

    // The first limit bounds the whole wait for a callback, the second the time one connection has
    // to send its request. Call this once per run, since it moves the sign-in out.
    std::future<Result<std::string>> start(std::chrono::milliseconds limit = 20s,
                                           std::chrono::milliseconds request_limit = sign_in_request_limit) {
        // A deferred task would not run until get(), and the browser would wait for a reply that
        // nobody sends. The task uses this object's client and cancel signal, so the run has to
        // outlive the future. Tests declare the future after the run: it is destroyed first, and
        // its destructor waits for the task.
        return std::async(std::launch::async, [this, limit, request_limit] {
            return complete_browser_sign_in(std::move(sign_in), client, cancel, product(), limit, request_limit);
        });
    }

    std::string callback(std::string_view query) const { return fmt::format("/callback?{}", query); }
    std::string good_query() const { return fmt::format("code=c0de&state={}", state); }
};

// Gives success and failure one form to compare. The prefix keeps a token from being taken for an
// error sentence.
std::string outcome(Result<std::string> result) { return result ? "token " + *result : describe_error(result.error()); }

TEST(BrowserSignIn, AddressCarriesTheThreePairsInOrder) {
    Pkce pkce{"v", "ch-al_lenge", "st.ate"};
    struct Case {
        std::string site;
        std::string address;
    } cases[] = {
        {"https://site.example",
         "https://site.example/launcher/signin?challenge=ch-al_lenge&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fcallback"
         "&state=st.ate"},
        // Nothing removes the second slash of a site that ends in one.
        {"https://site.example/",
         "https://site.example//launcher/"
         "signin?challenge=ch-al_lenge&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fcallback"
         "&state=st.ate"},
    };
    for (const auto& c : cases) {
        // The redirect is itself an address inside a query, so its colons and slashes are escaped
        // as %3A and %2F, while "-", "_" and "." in the other values stay as they are.
        auto address = sign_in_address(c.site, pkce, "http://127.0.0.1:5/callback");
        ASSERT_TRUE(address) << c.site;
        EXPECT_EQ(*address, c.address);
    }
    // A site without a scheme gives an error, not an address that a browser could not open.
    EXPECT_FALSE(sign_in_address("site.example", pkce, "http://127.0.0.1:5/callback"));
}

TEST(BrowserSignIn, PreparedValuesNameTheListenersPort) {
    auto sign_in = prepare_browser_sign_in("https://site.example");
    ASSERT_TRUE(sign_in);
    // The redirect has to name the port that is really listening, or the browser's callback would
    // go elsewhere.
    EXPECT_EQ(sign_in->redirect, fmt::format("http://127.0.0.1:{}/callback", *sign_in->listener.port()));
    EXPECT_TRUE(sign_in->browser_address.starts_with("https://site.example/launcher/signin?challenge="));
}

TEST(BrowserSignIn, CallbackIsExchangedForTheToken) {
    SignInRun run;
    run.studio.serve("/v1/launcher/token", studio::json_reply(200, R"({"token":"tok-1"})"));
    auto result = run.start();
    {
        // A browser asks for its icon first.
        Browser icon(run.port);
        icon.get("/favicon.ico");
        // The icon request is answered and closed, and the sign-in goes on waiting.
        EXPECT_EQ(icon.reply(), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    Browser browser(run.port);
    browser.get(run.callback(run.good_query()));
    EXPECT_EQ(browser.reply(), signed_in);
    EXPECT_EQ(outcome(result.get()), "token tok-1");

    auto requests = run.studio.requests();
    // A single request shows that the icon caused no exchange.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/launcher/token");
    // The exchange repeats the redirect address with its port and sends the verifier that belongs
    // to the challenge. The doubled braces are fmt's way to write a single one.
    EXPECT_EQ(requests[0].body,
              fmt::format(R"({{"code":"c0de","redirectUri":"http://127.0.0.1:{}/callback","verifier":"{}"}})", run.port,
                          run.verifier));
}

// Callbacks that end the sign-in without a token, and what the browser sees.
TEST(BrowserSignIn, CallbacksThatFail) {
    struct Case {
        std::string name;
        // A function and not a text, because a query may need the state, which exists only once
        // the run has been prepared.
        std::function<std::string(const SignInRun&)> query;
        studio::Reply exchange;
        std::string page;
        std::string outcome;
        // How often the code was sent to the service. It is 0 where the callback itself is
        // refused, so neither an error nor a foreign state leads to an exchange.
        std::size_t exchanges;
    };
    auto good = [](const SignInRun& run) { return run.good_query(); };
    // An error in the query decides even when a code and the right state come with it. In the last
    // row the two sides differ: the page names the missing token, while the launcher's outcome is
    // the general sentence.
    std::vector<Case> cases = {
        {"error",
         [](const SignInRun&) { return std::string("error=access_denied"); },
         {},
         page("Sign-in cancelled", "Nothing was changed. You can close this tab."),
         "Sign-in was cancelled.",
         0},
        {"error wins over code",
         [](const SignInRun& run) { return "code=c&error=x&" + run.good_query(); },
         {},
         page("Sign-in cancelled", "Nothing was changed. You can close this tab."),
         "Sign-in was cancelled.",
         0},
        {"other state",
         [](const SignInRun&) { return std::string("code=c&state=forged"); },
         {},
         page("Sign-in didn't work", "Please start it again from the launcher."),
         "Sign-in didn't match this launcher. Please try again.",
         0},
        {"service refuses", good,
         studio::error_reply(401, "unauthorized", "You've been signed out. Please sign in again."),
         page("Sign-in didn't work", "You've been signed out. Please sign in again."),
         "You've been signed out. Please sign in again.", 1},
        {"reply without a token", good, studio::json_reply(200, R"({"token":null})"),
         page("Sign-in didn't work", "the sign-in reply carried no token"),
         "Something went wrong. Try again, and if it keeps happening, contact support from Settings.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignInRun run;
        run.studio.serve("/v1/launcher/token", c.exchange);
        auto result = run.start();
        Browser browser(run.port);
        browser.get(run.callback(c.query(run)));
        EXPECT_EQ(browser.reply(), c.page);
        // Kept in a variable because it is read twice: checked for failure first, then moved into
        // outcome().
        auto ended = result.get();
        EXPECT_FALSE(ended);
        EXPECT_EQ(outcome(std::move(ended)), c.outcome);
        EXPECT_EQ(run.studio.requests().size(), c.exchanges);
    }
}

// Connections that bring no callback leave the sign-in waiting for one that does.
TEST(BrowserSignIn, ConnectionsWithoutACallbackAreSkipped) {
    SignInRun run;
    run.studio.serve("/v1/launcher/token", studio::json_reply(200, R"({"token":"tok-2"})"));
    // The state is compared after form decoding: "%2B" is a plus, "+" a blank.
    run.sign_in.pkce.state = "a+b c";
    // The state had to be changed before this call moves the sign-in away. The run's own copy
    // still holds the former state, so good_query() would not match here and the callback below is
    // written out.
    auto result = run.start();
    std::vector<std::string> skipped = {
        "",                                                    // closed without a word
        "GET\r\n\r\n",                                         // no target
        fmt::format("GET /callback?code=c HTTP/1.1\r\n\r\n"),  // no state
    };
    for (const auto& request : skipped) {
        Browser browser(run.port);
        if (request.empty()) {
            browser.close();
            continue;
        }
        browser.send(request);
        EXPECT_EQ(browser.reply(), "") << request;
    }
    Browser browser(run.port);
    // Decodes to "a+b c": "%2B" gives the plus and "+" the blank. The state also comes before the
    // code here, so the order of the pairs does not matter.
    browser.get(run.callback("state=a%2Bb+c&code=k"));
    EXPECT_EQ(browser.reply(), signed_in);
    EXPECT_EQ(outcome(result.get()), "token tok-2");
}

// Other connections to the port, idle or slow, never hold up the browser's.
TEST(BrowserSignIn, ASilentConnectionDoesNotStopTheCallbackAfterIt) {
    SignInRun run;
    run.studio.serve("/v1/launcher/token", studio::json_reply(200, R"({"token":"tok-3"})"));
    auto result = run.start();
    // Stays open and sends nothing until the test ends, so a launcher that read one connection at
    // a time would never reach the next.
    Browser silent(run.port);
    std::this_thread::sleep_for(100ms);  // taken first
    Browser browser(run.port);
    browser.get(run.callback(run.good_query()));
    EXPECT_EQ(browser.reply(), signed_in);
    EXPECT_EQ(outcome(result.get()), "token tok-3");
}

TEST(BrowserSignIn, ARequestLineInTwoPiecesSignsIn) {
    SignInRun run;
    run.studio.serve("/v1/launcher/token", studio::json_reply(200, R"({"token":"tok-4"})"));
    auto result = run.start();
    std::string request = fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", run.callback(run.good_query()));
    Browser browser(run.port);
    // The first 20 bytes are "GET /callback?code=c", which cuts the code "c0de" after its first
    // letter. Acting on this piece alone would use a wrong code and miss the state.
    browser.send(request.substr(0, 20));
    std::this_thread::sleep_for(100ms);  // two segments, read apart
    browser.send(request.substr(20));
    EXPECT_EQ(browser.reply(), signed_in);
    EXPECT_EQ(outcome(result.get()), "token tok-4");
}

TEST(BrowserSignIn, ASlowTricklerIsDroppedAndTheSignInGoesOn) {
    SignInRun run;
    run.studio.serve("/v1/launcher/token", studio::json_reply(200, R"({"token":"tok-5"})"));
    // The sign-in may wait 20 seconds, but a single request gets 300 ms. At a byte every 50 ms
    // that is over after about six bytes, so the limit has to run from the start of the request
    // and not begin again with each byte.
    auto result = run.start(20s, 300ms);
    // A whole callback, but a byte at a time and never its headers' end.
    std::string slow = fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", run.callback(run.good_query()));
    Browser trickler(run.port);
    // Bounded by the sign-in's own wait, after which every connection closes.
    for (std::size_t sent = 0; sent < 400 && !trickler.is_closed_by_launcher(); ++sent) {
        // Once the prepared text is used up, more letters lengthen the last header, so the blank
        // line that ends the headers never comes.
        trickler.try_send(sent < slow.size() ? slow.substr(sent, 1) : "x");
        std::this_thread::sleep_for(50ms);
    }
    // This is also true when an answer has arrived, so the empty reply below is needed to tell a
    // drop from an answer.
    EXPECT_TRUE(trickler.is_closed_by_launcher());
    EXPECT_EQ(trickler.reply(), "") << "dropped unanswered";
    Browser browser(run.port);
    browser.get(run.callback(run.good_query()));
    EXPECT_EQ(browser.reply(), signed_in) << "the sign-in was still waiting";
    EXPECT_EQ(outcome(result.get()), "token tok-5");
}

TEST(BrowserSignIn, IdleConnectionGivesWayToCancelAndDeadline) {
    {
        SignInRun run;
        auto result = run.start();
        Browser idle(run.port);
        // Gives the launcher time to accept the idle connection, so that the cancel arrives while
        // it is being held.
        std::this_thread::sleep_for(100ms);
        run.cancel.fire();
        EXPECT_EQ(outcome(result.get()), "Sign-in was cancelled.");
    }
    {
        SignInRun run;
        // The whole wait ends after 300 ms here, although the open connection has sent nothing.
        auto result = run.start(300ms);
        Browser idle(run.port);
        EXPECT_EQ(outcome(result.get()), "Sign-in timed out. Please try again.");
    }
    {
        // A cancel that came before the wait began counts.
        SignInRun run;
        run.cancel.fire();
        // The signal keeps its state, so the wait ends at once instead of missing a cancel that
        // fired earlier.
        EXPECT_EQ(outcome(run.start().get()), "Sign-in was cancelled.");
    }
}

}  // namespace
}  // namespace mirelo
