#include "single_instance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/process.h"
#include "private_home.h"
#include "product/product.h"
#include "temp_dir.h"

#ifndef MIRELO_INSTANCE_PROBE
#error "MIRELO_INSTANCE_PROBE names the probe program"
#endif

namespace mirelo::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedVariables;
using testing::TempDir;

constexpr const char* name = "test-instance";

// Every hand-over the running instance received, in order.
class Received {
public:
    SecondStartHandler handler() {
        return [this](SecondStart start) {
            std::lock_guard lock(mutex_);
            starts_.push_back(std::move(start));
            changed_.notify_all();
        };
    }
    // The first `count` hand-overs, waiting up to 10 s for them.
    std::vector<SecondStart> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return starts_.size() >= count; });
        return starts_;
    }
    std::vector<SecondStart> now() {
        std::lock_guard lock(mutex_);
        return starts_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SecondStart> starts_;
};

std::vector<std::string> report_lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool wait_for_line(const fs::path& file, const std::string& line, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto lines = report_lines(file);
        if (std::find(lines.begin(), lines.end(), line) != lines.end()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    InstanceOptions options() const { return InstanceOptions{dir_.path(), name, 10s}; }

    platform::ChildProcess start_probe(std::vector<std::string> extra, std::optional<fs::path> working = {}) {
        platform::ProcessLaunch launch;
        launch.program = MIRELO_INSTANCE_PROBE;
        launch.arguments = {"--folder", dir_.path().string(), "--name", name, "--report", report_.string()};
        launch.arguments.insert(launch.arguments.end(), extra.begin(), extra.end());
        launch.working_folder = working;
        auto child = platform::start_process(launch);
        EXPECT_TRUE(child.has_value());
        return std::move(*child);
    }

    // The probe's exit code and how long it took to end; it is killed after
    // 20 s so that a hang fails the test instead of stalling it.
    std::pair<int, std::chrono::milliseconds> finish(platform::ChildProcess& child) {
        auto began = std::chrono::steady_clock::now();
        int id = child.id();
        auto exited = std::async(std::launch::async, [&child] { return child.wait(); });
        if (exited.wait_for(20s) != std::future_status::ready) ::kill(id, SIGKILL);
        auto result = exited.get();
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        return {result ? result->code : -1, took};
    }

    fs::path socket_path() const { return dir_ / (std::string(name) + ".sock"); }

    TempDir dir_;
    fs::path report_ = dir_ / "report.txt";
};

bool has_argument(const SecondStart& start, const std::string& argument) {
    return std::find(start.arguments.begin(), start.arguments.end(), argument) != start.arguments.end();
}

TEST_F(SingleInstanceTest, SecondStartHandsItsLinkAndFolderToTheFirst) {
    Received received;
    auto first = start_single_instance(options(), SecondStart{{"first"}, "/"}, received.handler());
    ASSERT_TRUE(first.has_value()) << first.error().display();
    ASSERT_NE(first->instance, nullptr);

    fs::create_directory(dir_ / "elsewhere");
    auto probe = start_probe({"mirelo://game/abc"}, dir_ / "elsewhere");
    auto [code, took] = finish(probe);
    EXPECT_EQ(code, 0);
    EXPECT_LT(took, 10s);
    EXPECT_EQ(report_lines(report_), std::vector<std::string>{"handed_over=1"});

    auto starts = received.wait_for(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].arguments.front(), MIRELO_INSTANCE_PROBE);
    EXPECT_EQ(starts[0].arguments.back(), "mirelo://game/abc");
    EXPECT_EQ(fs::path(starts[0].working_folder), fs::canonical(dir_ / "elsewhere"));

    std::mutex lock;
    std::optional<DeepLink> pending;
    EXPECT_EQ(accept_second_start(lock, pending, starts[0].arguments), "game:abc");
    EXPECT_EQ(pending, DeepLink::game("abc"));
}

// A first instance that holds the lock but never answers: the second start
// still ends with 0 within its wait, having handed nothing over.
struct SilentFirst {
    const char* name;
    bool listens;  // a socket that accepts connections but never reads them
};

class SilentFirstTest : public SingleInstanceTest, public ::testing::WithParamInterface<SilentFirst> {};

TEST_P(SilentFirstTest, SecondStartEndsWithinItsWait) {
    int lock = ::open((dir_ / (std::string(name) + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    int listener = -1;
    std::vector<int> accepted;
    std::thread acceptor;
    if (GetParam().listens) {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket_path().c_str());
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
        acceptor = std::thread([&] {
            pollfd entry{listener, POLLIN, 0};
            if (::poll(&entry, 1, 15'000) > 0) accepted.push_back(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        });
    }

    auto probe = start_probe({"mirelo://game/abc"});
    auto [code, took] = finish(probe);
    EXPECT_EQ(code, 0);
    EXPECT_GE(took, 9s);
    EXPECT_LT(took, 12s);  // the 10 s wait and the start of a sanitized program
    EXPECT_EQ(report_lines(report_), std::vector<std::string>{"handed_over=0"});

    if (acceptor.joinable()) acceptor.join();
    EXPECT_EQ(accepted.size(), GetParam().listens ? 1u : 0u);
    for (int fd : accepted) ::close(fd);
    if (listener >= 0) ::close(listener);
    ::close(lock);
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentFirstTest,
                         ::testing::Values(SilentFirst{"LockWithoutSocket", false},
                                           SilentFirst{"AcceptsButNeverReads", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SingleInstanceTest, TakesOverFromAKilledFirstInstance) {
    auto crashed = start_probe({});
    ASSERT_TRUE(wait_for_line(report_, "first", 10s));
    ::kill(crashed.id(), SIGKILL);
    ASSERT_TRUE(crashed.wait().has_value());
    ASSERT_TRUE(fs::exists(fs::symlink_status(socket_path())));

    Received received;
    auto first = start_single_instance(options(), SecondStart{{"first"}, "/"}, received.handler());
    ASSERT_TRUE(first.has_value()) << first.error().display();
    ASSERT_NE(first->instance, nullptr);

    fs::remove(report_);
    auto probe = start_probe({"mirelo://library"});
    EXPECT_EQ(finish(probe).first, 0);
    EXPECT_EQ(report_lines(report_), std::vector<std::string>{"handed_over=1"});
    auto starts = received.wait_for(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(has_argument(starts[0], "mirelo://library"));

    // Ending cleanly removes the socket and frees the lock for the next start.
    first->instance.reset();
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path())));
    auto next = start_single_instance(options(), SecondStart{{"next"}, "/"}, {});
    ASSERT_TRUE(next.has_value()) << next.error().display();
    EXPECT_NE(next->instance, nullptr);
}

// The bytes of one hand-over as the program frames it: a length before the
// message, and a length before each text in it.
std::string be32(std::uint32_t size) {
    return {static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
            static_cast<char>(size)};
}
std::string hand_over_frame(const std::vector<std::string>& texts) {
    std::string message;
    for (const auto& text : texts) message += be32(static_cast<std::uint32_t>(text.size())) + text;
    return be32(static_cast<std::uint32_t>(message.size())) + message;
}

// Connects to `path`, writes `bytes` and waits up to 5 s for the answer: 1
// for the acknowledgement, 0 for a close without one, -1 for no answer.
// Allocates nothing, so a forked child of this threaded process may call it.
int raw_exchange(const char* path, const std::string& bytes, bool close_after_writing = false) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -2;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -3;
    }
    if (!bytes.empty() && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
        // A listener that refuses at once may close before the bytes are in.
        int code = errno;
        ::close(fd);
        return code == EPIPE || code == ECONNRESET ? 0 : -4;
    }
    if (close_after_writing) ::shutdown(fd, SHUT_WR);
    pollfd entry{fd, POLLIN, 0};
    int answer = -1;
    if (::poll(&entry, 1, 5000) > 0) {
        char byte = 0;
        ssize_t got = ::recv(fd, &byte, 1, 0);
        answer = got == 1 ? 1 : 0;
    }
    ::close(fd);
    return answer;
}

// Whether a child of this process may take nobody as its effective user and
// keep root's file access, as the test below needs. Root in a user namespace
// that maps no other user, or without CAP_SETUID, may not.
bool can_switch_to_nobody() {
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        if (::seteuid(65534) != 0) ::_exit(1);
        ::setfsuid(0);
        ::_exit(::setfsuid(0) == 0 ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(SingleInstanceTest, RefusesAnotherUsersConnection) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    if (!can_switch_to_nobody()) GTEST_SKIP() << "the system refuses to switch the effective user to nobody here";
    Received received;
    auto first = start_single_instance(options(), SecondStart{{"first"}, "/"}, received.handler());
    ASSERT_TRUE(first.has_value()) << first.error().display();
    ASSERT_NE(first->instance, nullptr);

    std::string frame = hand_over_frame({"/", "gatewright", "mirelo://game/evil"});
    std::string path = socket_path().string();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The effective user is nobody, which is what the peer credentials
        // carry; file access stays root's, so the folder's and socket's
        // modes do not stop the connection before the listener's check can.
        if (::seteuid(65534) != 0) ::_exit(10);
        // setfsuid answers the value before, so the second call checks the first.
        ::setfsuid(0);
        if (::setfsuid(0) != 0) ::_exit(11);
        ::_exit(raw_exchange(path.c_str(), frame) + 20);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 20) << "0+20: closed unanswered; 21: acknowledged; 19: no answer";

    // The listener goes on serving this user.
    auto probe = start_probe({"mirelo://game/abc"});
    EXPECT_EQ(finish(probe).first, 0);
    auto starts = received.wait_for(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(has_argument(starts[0], "mirelo://game/abc"));
}

// What the listener does with a same-user peer's bytes that are not one
// well-formed hand-over: it drops them, calls nobody, and keeps serving.
struct BadPeer {
    const char* name;
    std::string bytes;
    bool close_after_writing;
    int answer;  // what the peer sees: 1 acknowledged, 0 closed unanswered
};

class BadPeerTest : public SingleInstanceTest, public ::testing::WithParamInterface<BadPeer> {};

TEST_P(BadPeerTest, IsDroppedAndServingGoesOn) {
    Received received;
    auto first = start_single_instance(options(), SecondStart{{"first"}, "/"}, received.handler());
    ASSERT_TRUE(first.has_value()) << first.error().display();
    ASSERT_NE(first->instance, nullptr);

    EXPECT_EQ(raw_exchange(socket_path().c_str(), GetParam().bytes, GetParam().close_after_writing), GetParam().answer);

    auto probe = start_probe({"mirelo://game/abc"});
    EXPECT_EQ(finish(probe).first, 0);
    EXPECT_EQ(report_lines(report_), std::vector<std::string>{"handed_over=1"});
    auto starts = received.wait_for(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(has_argument(starts[0], "mirelo://game/abc"));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadPeerTest,
                         ::testing::Values(BadPeer{"OversizedLength", be32(2 * 1024 * 1024) + "abc", false, 0},
                                           BadPeer{"ClosesMidFrame", be32(100) + "only ten b", true, 0},
                                           BadPeer{"StallsAfterTheHeader", be32(100), false, 0},
                                           BadPeer{"SendsNothing", "", false, 0},
                                           // A sound frame whose texts overrun it: taken, then
                                           // ignored as no hand-over.
                                           BadPeer{"TextOverrunsTheFrame", be32(7) + be32(9) + "abc", false, 1},
                                           BadPeer{"EmptyMessage", be32(0), false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InstanceFolder, PrefersTheRuntimeFolderElseMakesAPrivateOne) {
    TempDir temp;
    ScopedVariables variables;
    variables.set("XDG_RUNTIME_DIR", (temp / "runtime").string());
    auto runtime = platform::instance_folder(name);
    ASSERT_TRUE(runtime.has_value());
    EXPECT_EQ(*runtime, temp / "runtime");

    variables.set("XDG_RUNTIME_DIR", std::nullopt);
    variables.set("TMPDIR", temp.path().string());
    auto made = platform::instance_folder(name);
    ASSERT_TRUE(made.has_value()) << made.error().text();
    EXPECT_EQ(*made, temp / fmt::format("{}-{}", name, ::geteuid()));
    struct stat status {};
    ASSERT_EQ(::stat(made->c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // Found again as it is.
    EXPECT_TRUE(platform::instance_folder(name).has_value());

    // A folder of that name that others may enter is somebody's trap.
    ASSERT_EQ(::chmod(made->c_str(), 0755), 0);
    auto open = platform::instance_folder(name);
    ASSERT_FALSE(open.has_value());
    EXPECT_EQ(open.error().kind, platform::ErrorKind::permission_denied);
}

// Without a runtime folder and with the temp folder's name taken by
// somebody else, the program's own folder is the player's cache folder, and
// there, too, only a private folder of this user will do.
TEST(InstanceFolder, ARefusedTempFolderFallsBackToThePlayersOwn) {
    const std::string bundle = product().ids.bundle_identifier;
    struct Case {
        std::string name;
        bool has_cache_variable;
        std::function<void(const fs::path& own)> arrange;
        bool is_refused;
    };
    std::vector<Case> cases = {
        {"in XDG_CACHE_HOME", true, [](const fs::path&) {}, false},
        {"in ~/.cache", false, [](const fs::path&) {}, false},
        {"a link in its place", true,
         [](const fs::path& own) {
             fs::create_directories(own.parent_path() / "elsewhere");
             ::chmod((own.parent_path() / "elsewhere").c_str(), 0700);
             fs::create_directory_symlink(own.parent_path() / "elsewhere", own);
         },
         true},
        {"a folder others may enter", true,
         [](const fs::path& own) {
             fs::create_directories(own);
             ::chmod(own.c_str(), 0755);
         },
         true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Short, so that the socket's path stays within its limit.
        char pattern[] = "/tmp/si-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        fs::path temp = pattern;
        std::shared_ptr<void> removed(nullptr, [&](void*) { fs::remove_all(temp); });
        ScopedVariables variables;
        variables.set("XDG_RUNTIME_DIR", std::nullopt);
        variables.set("TMPDIR", (temp / "t").string());
        variables.set("HOME", (temp / "h").string());
        variables.set("XDG_CACHE_HOME", each.has_cache_variable ? std::optional((temp / "c").string()) : std::nullopt);
        // Made beforehand, and open to others: not this program's to use.
        fs::path taken = temp / "t" / fmt::format("{}-{}", bundle, ::geteuid());
        fs::create_directories(taken);
        ::chmod(taken.c_str(), 0755);
        fs::path own = (each.has_cache_variable ? temp / "c" : temp / "h" / ".cache") / bundle;
        fs::create_directories(own.parent_path());
        each.arrange(own);

        auto options = default_instance_options();
        if (each.is_refused) {
            ASSERT_FALSE(options) << "refused, never run without the guard";
            EXPECT_THAT(options.error().cause_texts(), ::testing::Contains(::testing::HasSubstr(own.string())));
            continue;
        }
        ASSERT_TRUE(options) << options.error().display();
        EXPECT_EQ(options->folder, own);
        struct stat status {};
        ASSERT_EQ(::lstat(own.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0700u);

        // The guard holds there: a second start hands over and ends.
        Received received;
        auto first = start_single_instance(*options, SecondStart{{"first"}, "/"}, received.handler());
        ASSERT_TRUE(first) << first.error().display();
        ASSERT_TRUE(first->instance);
        auto again = default_instance_options();
        ASSERT_TRUE(again);
        auto second = start_single_instance(*again, SecondStart{{"second", "mirelo://library"}, "/"}, {});
        ASSERT_TRUE(second) << second.error().display();
        EXPECT_FALSE(second->instance);
        EXPECT_TRUE(second->handed_over);
        auto starts = received.wait_for(1);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_TRUE(has_argument(starts[0], "mirelo://library"));
    }
}

// The window-free half of a second start, against the pending slot.
struct LinkCase {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> announced;
    DeepLink pending_after;
};

class SecondStartLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(SecondStartLinkTest, FirstLinkReplacesThePendingOne) {
    std::mutex lock;
    std::optional<DeepLink> pending = DeepLink::game("older");
    EXPECT_EQ(accept_second_start(lock, pending, GetParam().arguments), GetParam().announced);
    EXPECT_EQ(pending, GetParam().pending_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecondStartLinkTest,
    ::testing::Values(
        LinkCase{"GameLink", {"/usr/bin/gatewright", "mirelo://game/abc"}, "game:abc", DeepLink::game("abc")},
        LinkCase{"LibraryLink", {"/usr/bin/gatewright", "mirelo:///"}, "library", DeepLink::library()},
        LinkCase{"OnlyTheFirstOfTwo",
                 {"gatewright", "mirelo://game/one", "mirelo://library"},
                 "game:one",
                 DeepLink::game("one")},
        LinkCase{
            "BadLinkSkipped", {"gatewright", "mirelo://game/a b", "mirelo://game/b"}, "game:b", DeepLink::game("b")},
        // No link: the one waiting stays for the page.
        LinkCase{"NoLink", {"gatewright", "--staging"}, std::nullopt, DeepLink::game("older")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirelo::desktop
