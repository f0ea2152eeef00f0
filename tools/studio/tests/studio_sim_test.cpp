/*
 * Runs the studio-sim program as a child process and tests it from outside, through its command
 * line, output, HTTP answers, signals and exit code. Sim owns the process and the read ends of its
 * two pipes. Where a server is expected to start, port_of reads the port from the first line of
 * output, and an HTTP client then talks to that port. A test for a refused start waits for the
 * exit code first and then reads standard error. Runs that end as intended exit with 0, refused
 * ones with 2.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/endpoints.h"
#include "auth/pkce.h"
#include "json/record.h"
#include "json/writer.h"
#include "temp_dir.h"

// POSIX leaves this declaration to the program; it is used to hand the test's own environment to
// the child.
extern char** environ;

namespace mirelo::studio {
namespace {

using namespace std::chrono_literals;

// studio-sim as a child process, its standard output and error read through pipes.
class Sim {
public:
    // Arguments are taken by value because `argv` needs writable character pointers into strings
    // that live until the spawn. The program path is inserted before those pointers are collected,
    // since an insertion moves the strings and would leave earlier pointers dangling.
    explicit Sim(std::vector<std::string> arguments) {
        int out[2];
        int err[2];
        if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        arguments.insert(arguments.begin(), MIRELO_STUDIO_SIM);
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, MIRELO_STUDIO_SIM, &actions, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("spawn studio-sim");
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its copies of the write ends. While one stayed open, a child
        // that died would never cause an end of file, and `first_line` would wait out its whole
        // limit.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    // A known exit code means the child was already reaped and its pid may belong to another
    // process, so it is killed only without one. The `waitpid` after the kill keeps a zombie from
    // staying behind.
    ~Sim() {
        if (pid_ > 0 && !exit_code_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }
    // A copy would kill the same child and close the same descriptors a second time.
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    // The first line of standard output, or none when it does not come in time.
    std::optional<std::string> first_line(std::chrono::milliseconds limit = 20s) {
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd wanted{out_, POLLIN, 0};
            // Polling in slices of 100 ms lets the loop look at the deadline even when the child
            // prints nothing.
            if (poll(&wanted, 1, 100) <= 0) continue;
            char c;
            // Reads one byte at a time so that nothing after the newline is taken from the pipe.
            // End of file before a newline returns none at once, without waiting for the deadline.
            if (read(out_, &c, 1) != 1) return std::nullopt;
            if (c == '\n') return line;
            line += c;
        }
        return std::nullopt;
    }

    // The exit code once the process has ended, or none after `limit`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        // `WNOHANG` keeps each check from blocking. A child can be reaped only once, so the code
        // is stored and later calls return it directly.
        while (!exit_code_ && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // Death by a signal becomes 128 plus its number, so a child killed by SIGTERM (15)
                // yields 143 and cannot pass for a clean exit with 0.
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                std::this_thread::sleep_for(10ms);
            }
        }
        return exit_code_;
    }

    // Takes what is in the pipe now and does not wait for more, so call it after the exit to get
    // the whole message. Text that was read is gone from the pipe and will not be returned again.
    std::string standard_error() {
        std::string text;
        char buffer[512];
        pollfd wanted{err_, POLLIN, 0};
        while (poll(&wanted, 1, 0) > 0) {
            auto count = read(err_, buffer, sizeof buffer);
            // After the child has ended, `poll` keeps reporting the closed pipe, and this
            // end-of-file check is what stops the loop.
            if (count <= 0) break;
            text.append(buffer, static_cast<std::size_t>(count));
        }
        return text;
    }

    // Call this before `wait_for_exit` has returned a code; after that the pid no longer belongs
    // to this child.
    void signal(int number) { kill(pid_, number); }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::optional<int> exit_code_;
};

// Uses up the line it reads, so call it once per Sim. With no line it records a failure and
// returns 0.
int port_of(Sim& sim) {
    auto line = sim.first_line();
    EXPECT_TRUE(line.has_value()) << sim.standard_error();
    return line ? std::stoi(*line) : 0;
}

TEST(StudioSim, StartsOnAPortTheSystemPicksAnswersAndStopsCleanlyOnASignal) {
    for (int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        testing::TempDir folder;
        auto log = folder / "requests.log";
        Sim sim({"--port", "0", "--data", MIRELO_DEMO_DATA, "--log", log.string()});
        int port = port_of(sim);
        ASSERT_GT(port, 0);
        // Port 0 asks for a free port, so getting the fixed default would mean the option was
        // ignored.
        ASSERT_NE(port, 47600);
        httplib::Client client("127.0.0.1", port);
        auto catalogue = client.Get("/v1/launcher/catalogue");
        ASSERT_TRUE(catalogue);
        EXPECT_EQ(catalogue->status, 200);
        EXPECT_NE(catalogue->body.find("\"format\": \"mirelo-catalogue\""), std::string::npos);
        auto nothing = client.Get("/no/such/page");
        ASSERT_TRUE(nothing);
        EXPECT_EQ(nothing->status, 404);

        auto asked = std::chrono::steady_clock::now();
        sim.signal(number);
        // Exit code 0 shows that the signal was handled; its default action would give 143 for
        // SIGTERM or 130 for SIGINT.
        EXPECT_EQ(sim.wait_for_exit(5s), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);

        std::ifstream file(log);
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_NE(text.str().find(" GET /v1/launcher/catalogue 200\n"), std::string::npos) << text.str();
        EXPECT_NE(text.str().find(" GET /no/such/page 404\n"), std::string::npos) << text.str();
    }
}

TEST(StudioSim, StopsByItselfAtItsTimeLimit) {
    auto started = std::chrono::steady_clock::now();
    Sim sim({"--port", "0", "--time-limit", "1"});
    ASSERT_GT(port_of(sim), 0);
    EXPECT_EQ(sim.wait_for_exit(10s), 0);
    auto took = std::chrono::steady_clock::now() - started;
    // The clock starts before the spawn, so a correct run cannot fall below one second, while an
    // early exit would.
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 10s);
}

TEST(StudioSim, SignsInThroughItsPageServesTheChannelAndRefusesTheTokenAfterSignOut) {
    // If the test process dies before the destructor runs, the time limit still ends the child.
    Sim sim({"--port", "0", "--time-limit", "60", "--serve", "emberwake/release=1.1.0"});
    int port = port_of(sim);
    httplib::Client client("127.0.0.1", port);
    // PKCE verifiers must be 43 to 128 characters long; this one has 64.
    std::string verifier(64, 'v');
    std::string redirect = "http://127.0.0.1:5555/callback";
    // Nothing has to listen on port 5555: the client does not follow the redirect, and the code is
    // read from the `Location` header.
    auto approved = client.Post("/launcher/signin/approve",
                                "challenge=" + pkce_challenge(verifier) + "&redirect_uri=" +
                                    httplib::detail::encode_query_param(redirect) + "&state=the-state",
                                "application/x-www-form-urlencoded");
    ASSERT_TRUE(approved);
    ASSERT_EQ(approved->status, 303);
    auto location = approved->get_header_value("Location");
    EXPECT_TRUE(location.starts_with(redirect + "?")) << location;
    EXPECT_EQ(query_param(location, "state"), "the-state");
    auto code = query_param(location, "code");
    ASSERT_TRUE(code);

    // The exchange repeats the redirect address and reveals the verifier, of which the approval
    // saw only the challenge.
    json::Object body{
        {"code", json::Value(*code)}, {"redirectUri", json::Value(redirect)}, {"verifier", json::Value(verifier)}};
    auto exchanged = client.Post("/v1/launcher/token", json::to_text(json::Value(body)), "application/json");
    ASSERT_TRUE(exchanged);
    ASSERT_EQ(exchanged->status, 200);
    auto token = json::read_document<json::Value>(exchanged->body);
    ASSERT_TRUE(token && token->find("token") && token->find("token")->as_string());
    httplib::Headers bearer{{"Authorization", "Bearer " + *token->find("token")->as_string()}};

    auto channel = client.Get("/v1/launcher/games/emberwake/channels/release", bearer);
    ASSERT_TRUE(channel);
    ASSERT_EQ(channel->status, 200);
    EXPECT_EQ(json::read_document<Channel>(channel->body).value_or(Channel{}).build, "1.1.0");

    auto out = client.Post("/v1/auth/signout", bearer, "{}", "application/json");
    ASSERT_TRUE(out);
    // The catalogue answers 200 without any token in the first test, so this 401 shows that a
    // signed-out token is refused and not treated as anonymous.
    auto refused = client.Get("/v1/launcher/catalogue", bearer);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait_for_exit(5s), 0);
}

TEST(StudioSim, FaultSwitchesReachTheAnswers) {
    Sim sim({"--port", "0", "--time-limit", "60", "--fail-api", "1", "--fail-downloads", "1"});
    httplib::Client client("127.0.0.1", port_of(sim));
    struct Case {
        std::string path;
        std::vector<int> statuses;
    };
    // Each switch fails one request of its own kind, so the catalogue's 500 leaves the download
    // fault unused. The second download gets past the fault and meets the token check, hence 403
    // and not 200.
    for (const auto& each : std::vector<Case>{{"/v1/launcher/catalogue", {500, 200}},
                                              {"/storage/emberwake/manifests/1.0.0.json", {500, 403}}}) {
        SCOPED_TRACE(each.path);
        for (int status : each.statuses) {
            auto reply = client.Get(each.path);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, status);
        }
    }
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait_for_exit(5s), 0);
}

TEST(StudioSim, TheFeedOffersTheLauncherVersionItIsTold) {
    struct Case {
        std::vector<std::string> arguments;
        std::string version;
    };
    for (const auto& each : std::vector<Case>{{{}, "1.3.0"}, {{"--launcher-version", "0"}, "0"}}) {
        SCOPED_TRACE(each.version);
        std::vector<std::string> arguments = {"--port", "0", "--time-limit", "60"};
        arguments.insert(arguments.end(), each.arguments.begin(), each.arguments.end());
        Sim sim(arguments);
        httplib::Client client("127.0.0.1", port_of(sim));
        for (std::string path : {"/media/mirelo-launcher/latest.json", "/staging/media/mirelo-launcher/latest.json"}) {
            SCOPED_TRACE(path);
            auto reply = client.Get(path);
            ASSERT_TRUE(reply);
            ASSERT_EQ(reply->status, 200);
            auto feed = json::read_document<json::Value>(reply->body);
            ASSERT_TRUE(feed && feed->find("version") && feed->find("version")->as_string());
            EXPECT_EQ(*feed->find("version")->as_string(), each.version);
            EXPECT_TRUE(feed->find("platforms") && feed->find("platforms")->find("linux-x86_64"));
        }
        sim.signal(SIGTERM);
        EXPECT_EQ(sim.wait_for_exit(5s), 0);
    }
}

TEST(StudioSim, RefusesBadCommandLinesClearly) {
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    // "seven" is no number at all while 70000 is one outside the range, so the two reach different
    // messages.
    for (const auto& each : std::vector<Case>{
             {{"--port", "seven"}, "--port takes a whole number"},
             {{"--port", "70000"}, "--port takes 0 to 65535"},
             {{"--bogus", "1"}, "unknown option --bogus"},
             {{"--port"}, "--port takes a value"},
             {{"--data", "/nonexistent/studio"}, "studio.json"},
             {{"--serve", "emberwake/release=9.9.9"}, "--serve emberwake/release=9.9.9"},
             {{"--launcher-version", ""}, "--launcher-version takes a version"},
         }) {
        SCOPED_TRACE(each.says);
        Sim sim(each.arguments);
        EXPECT_EQ(sim.wait_for_exit(10s), 2);
        EXPECT_NE(sim.standard_error().find(each.says), std::string::npos);
    }
}

// Needs port 47600 to be free on the machine. The second process gets no `--port` either, so it
// collides with the first and must exit by itself.
TEST(StudioSimOnTheStudioPort, ServesOn47600UnlessToldAndRefusesASecondStudio) {
    Sim sim({"--time-limit", "30"});
    ASSERT_EQ(port_of(sim), 47600);
    Sim second({"--time-limit", "30"});
    EXPECT_EQ(second.wait_for_exit(10s), 2);
    EXPECT_NE(second.standard_error().find("is another studio running?"), std::string::npos);
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait_for_exit(5s), 0);
}

}  // namespace
}  // namespace mirelo::studio
