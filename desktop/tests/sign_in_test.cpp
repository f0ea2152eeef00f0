/*
 * Runs the launcher's sign_in command with a thread playing the browser. When the command opens an
 * address, the port's on_open hook starts that thread and returns, and the thread answers over a
 * loopback socket while the command waits. The tests then check the command's answer, the token in
 * memory and in storage, and the page the browser got.
 */
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "auth/pkce.h"
#include "desktop_fixture.h"

namespace mirelo::desktop {
namespace {

using testing::contains;

// The browser: follows the sign-in page's redirect straight to the callback
// with `query` (the state the page was given put in for {state}).
std::string visit_callback(const std::string& address, const std::string& query_template) {
    auto redirect = query_param(address, "redirect_uri").value_or("");
    auto state = query_param(address, "state").value_or("");
    // The port is the text after the last colon: a redirect ending in ":5123/callback" leaves
    // "5123/callback", and stoi stops at the slash with 5123.
    auto port = std::stoi(redirect.substr(redirect.rfind(':') + 1));
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) return "no connection";
    // The template is only known at run time, so it goes through fmt::runtime. With state "abc",
    // "state=not-{state}" becomes "state=not-abc"; a template without {state} simply leaves the
    // argument unused.
    auto request = fmt::format("GET /callback?{} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                               fmt::format(fmt::runtime(query_template), fmt::arg("state", state)));
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[4096];
    // Reads until the other end closes or fails, since no length is parsed from the reply.
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return reply;
}

class SignInTest : public testing::DesktopTest {
protected:
    void SetUp() override {
        server.serve_catalogue(signed_catalogue({testing::valid_game("g1")}, 2000));
        start();
    }
    void TearDown() override {
        // Destroying or assigning over a joinable std::thread ends the process, and the thread
        // still uses this fixture's members, so it is joined before the base tears down.
        if (browser.joinable()) browser.join();
        DesktopTest::TearDown();
    }

    void browse(std::string query_template) {
        // The lambdas copy the template because they run after browse() has returned. A test that
        // signs in again must first join the previous thread.
        port->on_open = [this, query_template](const std::string& address) {
            browser = std::thread([this, address, query_template] { page = visit_callback(address, query_template); });
        };
    }

    std::thread browser;
    std::string page;
};

TEST_F(SignInTest, CallbackTokenIsSavedAndTheViewRefreshed) {
    server.serve("/v1/launcher/token", studio::json_reply(200, R"({"token":"tok-1"})"));
    browse("code=c0de&state={state}");
    auto view = value_of("sign_in");
    EXPECT_TRUE(contains(view, R"("signedIn":true,"offline":false)")) << view;
    EXPECT_TRUE(contains(view, R"({"game":{"id":"g1")")) << view;
    EXPECT_EQ(state->core.api.bearer_token, "tok-1");
    EXPECT_EQ(load_token_from(names), "tok-1");
    // The command can answer before the browser has read its whole page, so `page` is read only
    // after the join.
    browser.join();
    EXPECT_TRUE(contains(page, "You're signed in")) << page;
    auto calls = port->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(calls[0].starts_with("open " + product().environments.production.site + "/launcher/signin?"));
    EXPECT_EQ(calls[1], "unminimize");
    EXPECT_EQ(calls[2], "focus");
    EXPECT_EQ(state->sign_in_cancel, nullptr);
}

TEST_F(SignInTest, FailuresAnswerTheirSentenceAndSaveNothing) {
    browse("code=c0de&state=not-{state}");
    EXPECT_EQ(error_of("sign_in"), "Sign-in didn't match this launcher. Please try again.");
    browser.join();
    browse("error=access_denied");
    EXPECT_EQ(error_of("sign_in"), "Sign-in was cancelled.");
    browser.join();
    port->can_open = false;
    EXPECT_EQ(error_of("sign_in"),
              "Couldn't open your web browser. Set a default browser in Windows settings and try again.");
    EXPECT_FALSE(state->core.api.bearer_token);
    EXPECT_EQ(load_token_from(names), std::nullopt);
}

TEST_F(SignInTest, CancelEndsTheWait) {
    port->on_open = [this](const std::string&) {
        // The browser never comes back; the player cancels instead.
        browser = std::thread([this] {
            // Cancelling too early would answer "null" without ending anything, so the thread
            // polls until sign-in has filled its cancel slot. The lock is released before each
            // sleep and before the cancel command runs.
            while (true) {
                {
                    std::lock_guard lock(state->sign_in_cancel_lock);
                    if (state->sign_in_cancel) break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_EQ(value_of("cancel_sign_in"), "null");
        });
    };
    EXPECT_EQ(error_of("sign_in"), "Sign-in was cancelled.");
    EXPECT_EQ(value_of("cancel_sign_in"), "null") << "nothing waits any more";
}

}  // namespace
}  // namespace mirelo::desktop
