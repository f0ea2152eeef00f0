// studio-sim: the local studio on 127.0.0.1, serving a data folder made by
// studio-demo (or by hand with studio-publish).
//
//   studio-sim [--data DIR] [--port N] [--log FILE|-] [--time-limit SECONDS]
//              [--fail-api N] [--fail-downloads N] [--expire-tokens N]
//              [--corrupt-downloads N] [--stall-downloads MS]
//              [--serve GAME/CHANNEL=BUILD]... [--launcher-version VERSION]
//
// --launcher-version makes the self-update feed offer VERSION instead of the
// data's ("0": no update for any launcher).
//
// The port (47600 unless told, 0 for one the system picks) is printed on
// standard output as one line once the studio answers. SIGINT, SIGTERM or the
// time limit stop it cleanly with exit code 0.

#include <signal.h>

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "studio/server.h"
#include "studio/site.h"

namespace {

using namespace mirelo;

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "studio-sim: %s\n", text.c_str());
    std::exit(2);
}

template <class Number>
Number number_or_fail(const std::string& name, const std::string& text) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 0) {
        fail(fmt::format("{} takes a whole number, not {}", name, text));
    }
    return value;
}

// One line a request, from every server thread.
class RequestLog {
public:
    explicit RequestLog(std::FILE* file) : file_(file) {}
    ~RequestLog() {
        if (file_ != nullptr && file_ != stderr) std::fclose(file_);
    }
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    void write(const studio::LoggedRequest& request, int status) {
        std::lock_guard lock(mutex_);
        std::fprintf(file_, "%lld %s %s %d\n", static_cast<long long>(std::time(nullptr)), request.method.c_str(),
                     request.target.c_str(), status);
        std::fflush(file_);
    }

private:
    std::mutex mutex_;
    std::FILE* file_;
};

struct Options {
    std::filesystem::path data;
    int port = studio::local_studio_port;
    std::optional<std::string> log;
    std::optional<std::chrono::seconds> time_limit;
    studio::Faults faults;
    std::vector<std::string> serves;
    std::optional<std::string> launcher_version;
};

Options parse(int argc, char** argv) {
    Options options;
#ifdef MIRELO_DEMO_DATA
    options.data = MIRELO_DEMO_DATA;
#endif
    for (int index = 1; index < argc; ++index) {
        std::string name = argv[index];
        if (index + 1 >= argc) fail(fmt::format("{} takes a value", name));
        std::string value = argv[++index];
        if (name == "--data") {
            options.data = value;
        } else if (name == "--port") {
            options.port = number_or_fail<int>(name, value);
            if (options.port > 65535) fail(fmt::format("--port takes 0 to 65535, not {}", value));
        } else if (name == "--log") {
            options.log = value;
        } else if (name == "--time-limit") {
            options.time_limit = std::chrono::seconds(number_or_fail<long long>(name, value));
        } else if (name == "--fail-api") {
            options.faults.failing_api = number_or_fail<int>(name, value);
        } else if (name == "--fail-downloads") {
            options.faults.failing_downloads = number_or_fail<int>(name, value);
        } else if (name == "--expire-tokens") {
            options.faults.expired_tokens = number_or_fail<int>(name, value);
        } else if (name == "--corrupt-downloads") {
            options.faults.corrupt_downloads = number_or_fail<int>(name, value);
        } else if (name == "--stall-downloads") {
            options.faults.stall = std::chrono::milliseconds(number_or_fail<long long>(name, value));
        } else if (name == "--serve") {
            options.serves.push_back(value);
        } else if (name == "--launcher-version") {
            if (value.empty()) fail("--launcher-version takes a version");
            options.launcher_version = value;
        } else {
            fail(fmt::format("unknown option {}", name));
        }
    }
    if (options.data.empty()) fail("--data is required");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse(argc, argv);

    // Blocked before any thread starts, so every server thread inherits the
    // mask and only the wait below takes the signals.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // A browser that drops its connection must not end the studio.
    signal(SIGPIPE, SIG_IGN);

    auto site = studio::Site::open(options.data, options.faults);
    if (!site) fail(site.error().display());
    for (const auto& serve : options.serves) {
        auto slash = serve.find('/');
        auto equals = serve.find('=');
        if (slash == std::string::npos || equals == std::string::npos || equals < slash ||
            !(*site)->publish(serve.substr(0, slash), serve.substr(slash + 1, equals - slash - 1),
                              serve.substr(equals + 1))) {
            fail(fmt::format("--serve {}: no such game, channel or build (GAME/CHANNEL=BUILD)", serve));
        }
    }

    if (options.launcher_version) (*site)->offer_launcher_version(*options.launcher_version);

    std::unique_ptr<RequestLog> log;
    if (options.log) {
        std::FILE* file = *options.log == "-" ? stderr : std::fopen(options.log->c_str(), "a");
        if (file == nullptr) fail(fmt::format("open {} for the request log", *options.log));
        log = std::make_unique<RequestLog>(file);
        (*site)->set_log([&log](const studio::LoggedRequest& request, int status) { log->write(request, status); });
    }

    std::optional<studio::StudioServer> server;
    try {
        server.emplace(options.port);
    } catch (const std::exception& error) {
        fail(fmt::format("{} (is another studio running?)", error.what()));
    }
    (*site)->attach(*server);
    if (auto storage = (*site)->attach_storage(*server); !storage) fail(storage.error().display());

    std::printf("%d\n", server->port());
    std::fflush(stdout);

    auto deadline = std::chrono::steady_clock::now() + options.time_limit.value_or(std::chrono::seconds(0));
    while (true) {
        int signal_number = 0;
        if (options.time_limit) {
            auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) break;
            auto left_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timespec wait{static_cast<std::time_t>(left_ns / 1'000'000'000),
                          static_cast<long>(left_ns % 1'000'000'000)};
            signal_number = sigtimedwait(&stop_signals, nullptr, &wait);
            if (signal_number < 0) continue;  // time up (checked above) or interrupted
        } else if (sigwait(&stop_signals, &signal_number) != 0) {
            continue;
        }
        break;
    }
    server.reset();
    (*site)->set_log({});
    return 0;
}
