/*
 * Checks the API client end to end: requests go over real loopback sockets to a test server, and
 * the tests compare both the outcome and what the server received. Replies are set up per path
 * with script or serve, then api_request runs and its result is split into an Api error, which
 * carries a status, or a Network error, which carries a text. Further tests cover refusals before
 * sending, time limits, proxies, the user agent and use from several threads. Servers and
 * listeners are local to each test, so no connection state passes between tests.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "api/client.h"
#include "base/describe_error.h"
#include "product/product.h"
#include "records/envelope.h"
#include "studio/server.h"

namespace mirelo {
namespace {

using namespace std::chrono_literals;
using studio::error_reply;
using studio::json_reply;
using studio::Reply;

// Puts the test server's origin in place of the environment's own address. Requests name paths
// without the version: "/ping" arrives at the server as "/v1/ping", which is why replies are
// registered under "/v1/...".
ApiClient client_for(const studio::StudioServer& server, std::optional<std::string> token = std::nullopt,
                     HttpLimits limits = {}) {
    auto client = make_api_client(Environment::production, std::move(token), server.origin(), limits);
    EXPECT_TRUE(client);
    return std::move(*client);
}

// Gives null when the error holds another alternative. The pointer leads into `error`, so it must
// not outlive it.
const ApiError::Api* api_of(const ApiError& error) { return std::get_if<ApiError::Api>(&error.value); }
const ApiError::Network* network_of(const ApiError& error) { return std::get_if<ApiError::Network>(&error.value); }

// Dereferences the result unchecked, so `text` must be valid JSON.
json::Value parsed(std::string_view text) { return *json::read_document<json::Value>(text); }

// Works on its own copy of the reply. The plain function pointer accepts lambdas that capture
// nothing.
Reply with(Reply reply, void (*change)(Reply&)) {
    change(reply);
    return reply;
}

// One scripted reply and what two kinds of request make of it. When raw_json is set, the raw
// request succeeds with that text and the Envelope request fails with a Network error; when it is
// empty, both fail with the Api error described by the last four members.
struct ReplyCase {
    const char* name;
    Reply reply;
    // The outcome of a raw JSON request and of an Envelope request.
    std::optional<std::string> raw_json;  // none: an Api error as below
    std::string envelope_network;         // expected prefix of the Network text; empty: Api error
    std::uint16_t status = 0;
    std::string code;
    std::string message;
    // The default stands for an error reply whose body could not be read as JSON.
    std::string body_json = "null";
};

// The message expected when an error reply brings no usable one of its own.
const std::string default_message = "Something went wrong on our servers. Please try again.";

// The status decides first. Under a success status, a body that is empty, cut off or not JSON
// reads as null: the raw request succeeds with null, while an Envelope cannot be made from it.
// Under an error status the result is an Api error whatever the body holds.
TEST(ApiRequest, RepliesBecomeRecordsOrErrors) {
    // Code and message fall back separately: {"code": "x", "message": 5} keeps the code "x" but
    // takes the default message, while {"error": "nope"} has neither and gets "error" and the
    // default. The body is kept as parsed in both cases. The generated reply is 50 << 20 =
    // 52428800 bytes, and its expected result is the same null as for a truncated one.
    const std::vector<ReplyCase> cases = {
        {"json object", json_reply(200, R"({"a": [1, 2]})"), R"({"a":[1,2]})",
         "unexpected reply: missing field `format`", 0, "", ""},
        {"empty body", json_reply(200, ""), "null", "unexpected reply: invalid type: null, expected struct Envelope", 0,
         "", ""},
        {"no content", json_reply(204, ""), "null", "unexpected reply: invalid type: null", 0, "", ""},
        {"truncated json", json_reply(200, R"({"format": "mirelo-catalogue", "kid")"), "null",
         "unexpected reply: invalid type: null", 0, "", ""},
        {"wrong type", json_reply(200, R"({"format": 1, "kid": "", "payload": "", "sig": ""})"),
         R"({"format":1,"kid":"","payload":"","sig":""})", "unexpected reply: invalid type: integer `1`", 0, "", ""},
        {"dropped mid body", with(json_reply(200, R"({"a": "bcdefghijklmnop"})"), [](Reply& r) { r.drop = true; }),
         "null", "unexpected reply: invalid type: null", 0, "", ""},
        {"fifty megabytes", with(json_reply(200, ""), [](Reply& r) { r.generated_size = std::size_t{50} << 20; }),
         "null", "unexpected reply: invalid type: null", 0, "", ""},
        {"server error not json", json_reply(500, "<html>oops</html>"), std::nullopt, "", 500, "error",
         default_message},
        {"message of wrong type", json_reply(403, R"({"error": {"code": "x", "message": 5}})"), std::nullopt, "", 403,
         "x", default_message, R"({"error":{"code":"x","message":5}})"},
        {"error not an object", json_reply(400, R"({"error": "nope"})"), std::nullopt, "", 400, "error",
         default_message, R"({"error":"nope"})"},
        {"service error", error_reply(409, "no_build", "No build yet."), std::nullopt, "", 409, "no_build",
         "No build yet.", R"({"error":{"code":"no_build","message":"No build yet."}})"},
        {"empty error reply", json_reply(401, ""), std::nullopt, "", 401, "error", default_message},
        {"error dropped mid body",
         with(error_reply(503, "server", "Down for a minute."), [](Reply& r) { r.drop = true; }), std::nullopt, "", 503,
         "error", default_message},
    };
    studio::StudioServer server;
    ApiClient client = client_for(server);
    for (const auto& each : cases) {
        // Both paths get the same reply, so any difference in outcome comes from the type asked
        // for.
        server.script("/v1/raw", each.reply);
        server.script("/v1/envelope", each.reply);
        auto raw = api_request<json::Value>(client, "GET", "/raw");
        auto envelope = api_request<Envelope>(client, "GET", "/envelope");
        if (each.raw_json) {
            ASSERT_TRUE(raw) << each.name << ": " << raw.error().debug();
            EXPECT_EQ(json::to_text(*raw), *each.raw_json) << each.name;
            ASSERT_FALSE(envelope) << each.name;
            const auto* network = network_of(envelope.error());
            ASSERT_NE(network, nullptr) << each.name << ": " << envelope.error().debug();
            // Compares a prefix, so whatever the JSON layer adds after it, such as a position,
            // does not matter here.
            EXPECT_EQ(network->text.substr(0, each.envelope_network.size()), each.envelope_network) << each.name;
            continue;
        }
        // The record type plays no part once the status is an error, so both requests must fail in
        // the same way.
        for (const auto* outcome : {&raw.error(), &envelope.error()}) {
            const auto* api = api_of(*outcome);
            ASSERT_NE(api, nullptr) << each.name << ": " << outcome->debug();
            EXPECT_EQ(api->status, each.status) << each.name;
            EXPECT_EQ(api->code, each.code) << each.name;
            EXPECT_EQ(api->message, each.message) << each.name;
            EXPECT_EQ(json::to_text(api->body), each.body_json) << each.name;
        }
    }
}

// The requests run one after the other, so index 0 is the one without a token and index 1 the one
// with it.
TEST(ApiRequest, SendsTheUserAgentAndTheTokenOnlyWhenSignedIn) {
    studio::StudioServer server;
    server.serve("/v1/ping", json_reply(200, "{}"));
    ASSERT_TRUE(api_request<json::Value>(client_for(server), "GET", "/ping"));
    ASSERT_TRUE(api_request<json::Value>(client_for(server, "tok-123"), "GET", "/ping"));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("User-Agent"), "MireloLauncher/1.2.0 (mirelo)");
    // nullopt means the header is absent, which an empty "Authorization" header would not satisfy.
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[0].target, "/v1/ping");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(requests[1].header("User-Agent"), "MireloLauncher/1.2.0 (mirelo)");
}

// Whitespace in the given value must not survive: the body is written anew from the parsed JSON,
// and the length must match that compact text.
TEST(ApiRequest, PostsABodyAsCompactJsonOrSaysThereIsNone) {
    struct Case {
        const char* name;
        std::optional<json::Value> body;
        std::string sent;
        std::optional<std::string> content_type;
        std::string content_length;
    };
    // {"code":"a b","n":[1]} is 22 bytes long, hence the expected length. Without a body the
    // length must still be sent, as "0", and no content type.
    const std::vector<Case> cases = {
        {"json body", parsed(R"({ "code" : "a b", "n": [1] })"), R"({"code":"a b","n":[1]})", "application/json", "22"},
        // A server that reads a request without a length to its end would wait here.
        {"no body", std::nullopt, "", std::nullopt, "0"},
    };
    // Keeps the failure short: a server left waiting for a body ends the request after three
    // seconds.
    HttpLimits limits;
    limits.api_total = 3s;
    for (const auto& each : cases) {
        // A new server for each case, so its request list holds that case's request alone.
        studio::StudioServer server;
        server.serve("/v1/launcher/signout", json_reply(200, "null"));
        auto reply =
            api_request<json::Value>(client_for(server, std::nullopt, limits), "POST", "/launcher/signout", each.body);
        ASSERT_TRUE(reply) << each.name << ": " << reply.error().debug();
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u) << each.name;
        EXPECT_EQ(requests[0].method, "POST") << each.name;
        EXPECT_EQ(requests[0].body, each.sent) << each.name;
        EXPECT_EQ(requests[0].header("Content-Type"), each.content_type) << each.name;
        EXPECT_EQ(requests[0].header("Content-Length"), each.content_length) << each.name;
    }
}

// Control characters in a token could end the header line and start another one, and a token must
// not cross a network in the clear. Each case has to fail with a Network error.
TEST(ApiRequest, RefusesBeforeSendingWhatMustNotGoOut) {
    studio::StudioServer server;
    server.serve("/v1/ping", json_reply(200, "{}"));
    struct Case {
        const char* name;
        std::string base;
        std::optional<std::string> token;
    };
    // "127.0.0.1.invalid" begins like the loopback address but names another host, so a check of
    // the prefix alone would let the token out. The first three cases use the live server's
    // origin, so a request that slipped through would show up in its list.
    const std::vector<Case> cases = {
        {"line feed in token", server.origin(), "tok\nX-Injected: 1"},
        {"carriage return in token", server.origin(), "tok\r"},
        {"delete byte in token", server.origin(), "tok\x7f"},
        {"token over plain http elsewhere", "http://launcher-test.invalid", "tok"},
        {"token to a name that starts like loopback", "http://127.0.0.1.invalid", "tok"},
        {"base that does not parse", "not a url", std::nullopt},
        {"other scheme", "file:///etc", std::nullopt},
    };
    for (const auto& each : cases) {
        auto client = make_api_client(Environment::production, each.token, each.base, HttpLimits{});
        // Building the client succeeds even with a bad base or token; the refusal comes when a
        // request is made.
        ASSERT_TRUE(client);
        auto reply = api_request<json::Value>(*client, "GET", "/ping");
        ASSERT_FALSE(reply) << each.name;
        EXPECT_NE(network_of(reply.error()), nullptr) << each.name;
    }
    EXPECT_TRUE(server.requests().empty());
}

// The proxy's name lies under .invalid, which does not resolve, so a request sent by way of the
// proxy could not succeed.
TEST(ApiRequest, LoopbackRequestsBypassAProxy) {
    studio::StudioServer server;
    server.serve("/v1/ping", json_reply(200, "{}"));
    const char* before = std::getenv("http_proxy");
    // Copied at once, because setenv may invalidate the pointer that getenv returned.
    std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    setenv("http_proxy", "http://proxy.invalid:3128", 1);
    auto reply = api_request<json::Value>(client_for(server, "tok"), "GET", "/ping");
    // The variable is put back before the assertions. A failing ASSERT returns from the test and
    // would otherwise leave the proxy set for the tests that follow in this process.
    if (saved) {
        setenv("http_proxy", saved->c_str(), 1);
    } else {
        unsetenv("http_proxy");
    }
    ASSERT_TRUE(reply) << reply.error().debug();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer tok");
}

// The limit is tried at three points: before the status arrives, during the body of a success and
// during the body of an error.
TEST(ApiRequest, TimeLimitCoversTheWholeReply) {
    HttpLimits limits;
    limits.api_total = 400ms;
    studio::StudioServer server;
    ApiClient client = client_for(server, std::nullopt, limits);

    Reply late = json_reply(200, "{}");
    late.delay = 3s;
    server.script("/v1/late", late);
    auto started = std::chrono::steady_clock::now();
    auto no_status = api_request<json::Value>(client, "GET", "/late");
    // The bound lies between the 400 ms limit and the 3 s delay, so waiting out the whole reply
    // cannot pass, while a slow machine still has about two seconds to spare.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
    ASSERT_FALSE(no_status);
    EXPECT_NE(network_of(no_status.error()), nullptr) << no_status.error().debug();

    // A success whose body stalls is a timeout too, for a record and for raw
    // JSON alike, never a reply of the wrong shape; the player reads the
    // sentence every unanswered request gets.
    Reply slow_body = json_reply(200, R"({"format": "f", "kid": "k", "payload": "p", "sig": "s"})");
    slow_body.body_delay = 3s;
    server.script("/v1/slow", slow_body);
    auto record = api_request<Envelope>(client, "GET", "/slow");
    server.script("/v1/slow", slow_body);
    auto raw = api_request<json::Value>(client, "GET", "/slow");
    ASSERT_FALSE(record);
    ASSERT_FALSE(raw);
    for (const ApiError* error : {&no_status.error(), &record.error(), &raw.error()}) {
        const auto* network = network_of(*error);
        ASSERT_NE(network, nullptr) << error->debug();
        EXPECT_EQ(network->text, "the service did not answer in time");
        EXPECT_EQ(error->display(), "can't reach the servers: the service did not answer in time");
        EXPECT_EQ(into_user_message(*error), "Can't reach the servers. Check your internet connection.");
    }

    // Here the status 500 is already known when the body stalls, so the result is an Api error and
    // not a timeout. The server's own code and message never arrived, so the fallbacks stand in
    // for them.
    Reply slow_error = error_reply(500, "server", "Down.");
    slow_error.body_delay = 3s;
    server.script("/v1/slow", slow_error);
    auto refused = api_request<json::Value>(client, "GET", "/slow");
    ASSERT_FALSE(refused);
    const auto* api = api_of(refused.error());
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->code, "error");
    EXPECT_EQ(api->message, default_message);
}

// A loopback listener whose queue of connections is full, so that a further
// connection attempt gets no answer at all.
class FullListener {
public:
    // The port starts as 0, so the system picks a free one; getsockname then writes it back into
    // `address`, which the fillers use as their target. Nothing ever accepts, so connections stay
    // in the queue.
    FullListener() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bool ok = listener_ >= 0 && bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                  listen(listener_, 0) == 0 &&
                  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0;
        EXPECT_TRUE(ok);
        port_ = ntohs(address.sin_port);
        // Even with a backlog of 0 Linux queues a connection, so the fillers take up the room.
        // They are non-blocking because a blocking connect to a full queue would hang the
        // constructor. The result is ignored, as such a connect normally reports that it is still
        // in progress.
        for (int& filler : fillers_) {
            filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            (void)connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        // Gives the system time to finish the handshakes, so that the queue is full before a test
        // connects.
        std::this_thread::sleep_for(100ms);
    }
    ~FullListener() {
        for (int filler : fillers_) close(filler);
        close(listener_);
    }
    // A copy would close the same descriptors a second time.
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int listener_ = -1;
    int port_ = 0;
    std::array<int, 2> fillers_{-1, -1};
};

// Both total limits are 20 s, so ending within 5 s shows that the 300 ms connect limit took
// effect. The test uses HttpClient directly because the error kind is visible there.
TEST(ApiRequest, ConnectTimeLimitEndsAnUnansweredConnection) {
    FullListener listener;
    HttpLimits limits;
    limits.connect_timeout = 300ms;
    limits.api_total = 20s;
    limits.download_total = 20s;
    auto http = HttpClient::build("test", limits);
    ASSERT_TRUE(http);
    HttpRequest request;
    request.url = listener.origin() + "/v1/ping";
    request.total_timeout = limits.api_total;
    auto started = std::chrono::steady_clock::now();
    auto reply = (*http)->send(request);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, HttpError::Kind::timeout) << reply.error().text;
}

// The port belonged to a server that is gone once the inner scope ends, so the connection should
// be refused at once.
TEST(ApiRequest, NothingListeningIsANetworkError) {
    std::string origin;
    {
        studio::StudioServer server;
        origin = server.origin();
    }
    auto client = make_api_client(Environment::production, std::nullopt, origin, HttpLimits{});
    ASSERT_TRUE(client);
    auto reply = api_request<json::Value>(*client, "GET", "/ping");
    ASSERT_FALSE(reply);
    EXPECT_NE(network_of(reply.error()), nullptr);
}

// Spaces are removed wherever they stand, but the tab stays: " Big  Old\tLauncher " becomes
// "BigOld\tLauncher". The changes go to a copy of the product, so the call without an argument
// still gives the usual name.
TEST(ApiClient, UserAgentDropsEveryBlankOfTheName) {
    Product identity = product();
    identity.launcher_name = " Big  Old\tLauncher ";
    identity.version = "3.4.5-beta";
    EXPECT_EQ(user_agent(identity), "BigOld\tLauncher/3.4.5-beta (mirelo)");
    EXPECT_EQ(user_agent(), "MireloLauncher/1.2.0 (mirelo)");
}

// Sends nothing; it checks the address, token and default limits that the built client carries.
TEST(ApiClient, BuildsForTheEnvironmentsApi) {
    ApiClient staging = build_api_client(Environment::staging, "t");
    EXPECT_EQ(staging.base, product().environments.staging.api);
    EXPECT_EQ(staging.bearer_token, "t");
    EXPECT_EQ(staging.env, Environment::staging);
    EXPECT_EQ(staging.http->limits().connect_timeout, 10s);
    EXPECT_EQ(staging.http->limits().api_total, 30s);
    EXPECT_EQ(build_api_client(Environment::production, std::nullopt).base, product().environments.production.api);
}

}  // namespace
}  // namespace mirelo

namespace mirelo {
namespace {

// Eight threads make ten requests each through one shared client, so both counts must be 80. The
// counter is atomic because the threads raise it concurrently, and it is read after every thread
// has been joined.
TEST(ApiRequest, OneClientServesSeveralThreadsAtOnce) {
    studio::StudioServer server;
    server.serve("/v1/ping", json_reply(200, R"({"ok": true})"));
    ApiClient client = client_for(server);
    std::atomic<int> successes = 0;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&] {
            for (int request = 0; request < 10; ++request) {
                if (api_request<json::Value>(client, "GET", "/ping")) ++successes;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(successes.load(), 80);
    EXPECT_EQ(server.requests().size(), 80u);
}

}  // namespace
}  // namespace mirelo
