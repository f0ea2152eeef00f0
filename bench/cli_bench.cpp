// `gatewright-cli-local games` from a cached catalogue of 200 games with no
// studio answering, each run a fresh process, beside `true` as the floor of
// starting a process at all.
//
//   cli_bench [--runs N] [--games N] [--keep]
//
// --keep leaves the home and prints the environment that reaches it, for
// profiling one run by hand.
//
// The cache is signed with the local studio's development catalogue key and
// written by the core's own catalogue store into a home of the benchmark's
// own below the system's temporary folder, removed at exit.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core_app.h"
#include "catalogue/signed_catalogue.h"
#include "json/reader.h"
#include "json/value.h"
#include "platform/environment.h"
#include "studio/publisher.h"
#include "studio/signing.h"
#include "studio/site.h"

// Measures how long the command-line program takes to list games from a catalogue already in its
// cache. main checks that nothing listens on the studio's port, makes a temporary home, points the
// environment at it and only then writes the signed catalogue, so that the cache lands where the
// children look. One checked run of each listing command shows that the full catalogue comes back,
// then measure repeats each command through run_once and reduces the times to three figures. The
// children learn of the home through environ, so the variables must be set before the first spawn.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace mirelo;

// The home being used, removed on a failure too: std::exit runs no destructors.
fs::path removed_on_failure;

// Until a TempHome exists the path is empty and nothing is removed, as with a usage error.
// Afterwards the home goes even under --keep, since only the destructor looks at that flag.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "cli_bench: %s\n", message.c_str());
    if (!removed_on_failure.empty()) {
        std::error_code ignored;
        fs::remove_all(removed_on_failure, ignored);
    }
    std::exit(1);
}

class TempHome {
public:
    // mkdtemp replaces the X's in place, so pattern holds the real name only after the call, and
    // path_ is set from it then.
    TempHome() {
        std::string pattern = (fs::temp_directory_path() / "mirelo-cli-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
        path_ = pattern;
        removed_on_failure = path_;
    }
    ~TempHome() {
        if (keep) return;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, perhaps while the other owner still uses
    // it.
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const fs::path& path() const { return path_; }
    bool keep = false;

private:
    fs::path path_;
};

void set_variable(const std::string& name, const std::string& value) {
    if (!platform::set_environment_variable(name, value)) fail("setenv " + name);
}

// The shape of a catalogue game as the studio publishes one: channels,
// executables for both systems, folders, links and some text.
Game bench_game(int index, const studio::SigningKey& release_key) {
    Game game;
    game.id = fmt::format("game-{:03}", index);
    // Indexes 0, 7, 14 and so on are unreleased: 29 of the default 200 games.
    game.state = index % 7 == 0 ? "coming_soon" : "released";
    game.sort = index;
    game.name = fmt::format("Game {:03}", index);
    game.studio = "Quillane Ostrey Developments";
    game.tagline = fmt::format("The {}th game of a long shelf, with a tagline of ordinary length.", index);
    game.site = fmt::format("http://127.0.0.1:47600/games/{}", game.id);
    game.links = json::Object{{"patchNotes", json::Value(fmt::format("/games/{}/notes", game.id))},
                              {"discord", json::Value("https://chat.example.invalid/studio")}};
    game.channels = {{"release", "Release", "The build everyone plays."},
                     {"beta", "Beta", "Next month's build, a little early."}};
    game.build.executables = {fmt::format("bin/{}.exe", game.id)};
    // This string does not pass through fmt, so the braces stay in the catalogue as written.
    game.build.pass_data_dir_arg = "--data-dir={dataDir}";
    game.linux = PlatformBuild{{"bin/" + game.id}};
    game.folders = {game.name, game.name, {"saves"}};
    game.text = json::Object{{"notes", json::Value(json::Array{json::Value("Two builds on the release channel."),
                                                               json::Value("Beta serves the next one.")})}};
    game.you = You{.visible = true, .install = true, .tester = false, .grade = "player", .channels = {"release"}};
    return studio::catalogue_game(std::move(game), "bench", release_key);
}

// Needs the home's variables in place, because the store is asked for by environment name and not
// given a path. Two keys are used: the release key goes into each game, the catalogue key signs
// the finished list.
void write_cache(int games) {
    auto seeds = fs::path(MIRELO_DEV_SEEDS);
    auto catalogue_seed = studio::read_seed_file(seeds / "catalogue-production.seed");
    auto release_seed = studio::read_seed_file(seeds / "release.seed");
    if (!catalogue_seed || !release_seed) fail("read the development seeds in " + seeds.string());
    auto release_key = studio::SigningKey::from_seed(*release_seed);
    Catalogue list;
    list.v = 1;
    list.env = "production";
    list.at =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (int index = 0; index < games; ++index) list.games.push_back(bench_game(index, release_key));
    auto envelope = studio::sign_catalogue(studio::SigningKey::from_seed(*catalogue_seed), list, "local-production");
    auto accepted = accept_downloaded_catalogue(product_catalogue_store(Environment::production), envelope);
    if (!accepted) fail("write the catalogue cache: " + accepted.error().display());
    // Compares what the store accepted with what was asked for, so that a dropped game cannot make
    // the timed runs look faster.
    if (accepted->games.size() != static_cast<std::size_t>(games)) fail("the cache lost games");
}

// Whether anything takes connections on the local studio's port: then every
// run would refresh the list from it and the figures would be a network's.
bool studio_port_answers() {
    // Only loopback is tried, where a port without a listener refuses at once. If no socket can be
    // made the answer is false, as if nothing listened.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(47600);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool answers = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answers;
}

constexpr const char* studio_answers =
    "something answers on 127.0.0.1:47600 (a studio-sim of a test?); every run would refresh from it. "
    "Run again when it has stopped.";

struct Run {
    double milliseconds = 0;
    int exit_code = -1;
    std::string out;
};

// One fresh process, its standard output read to the end, standard error
// discarded; timed from the spawn to its reaping.
Run run_once(const std::vector<std::string>& command) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child. The copy that dup2 puts on descriptor 1
    // does not inherit the flag, so the child's standard output stays open.
    if (pipe2(out, O_CLOEXEC) != 0) fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawnp wants writable char pointers. argv points into this copy, which must stay
    // unchanged until the spawn has returned.
    std::vector<std::string> arguments = command;
    std::vector<char*> argv;
    for (auto& each : arguments) argv.push_back(each.data());
    argv.push_back(nullptr);

    Run run;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's own write end has to go before reading: while it is open the read below would
    // never see the end of the output.
    close(out[1]);
    if (spawned != 0) fail("spawn " + command.front());
    char buffer[65536];
    // The output is drained before waitpid. A child that writes more than the pipe holds would
    // otherwise block on its write while the parent waited for it to exit.
    for (ssize_t count; (count = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (count > 0) run.out.append(buffer, static_cast<std::size_t>(count));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // A child ended by a signal gets 128 plus the signal's number, as a shell reports it: SIGKILL,
    // 9, gives 137. It can therefore never pass for success.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

struct Figures {
    double median = 0;
    double max = 0;
    double min = 0;
};

// Needs runs of at least 1, which main ensures, since the median and both ends are read from the
// sorted times. One run that exits with anything but 0 ends the whole benchmark.
Figures measure(const std::vector<std::string>& command, int runs) {
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(runs));
    for (int index = 0; index < runs; ++index) {
        auto run = run_once(command);
        if (run.exit_code != 0) fail(fmt::format("{} ended with {}", command.front(), run.exit_code));
        times.push_back(run.milliseconds);
    }
    std::sort(times.begin(), times.end());
    auto middle = times.size() / 2;
    // With 200 runs this is the mean of times[99] and times[100]; with 5 it is times[2].
    double median = times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    return {median, times.back(), times.front()};
}

// Output that is not JSON, or has no "games" array, counts as 0. main asks for at least one game,
// so 0 always fails its comparison.
std::size_t listed_games(const std::string& out) {
    auto document = json::read_document<json::Value>(out);
    if (!document) return 0;
    const auto* games = document->find("games");
    const auto* list = games != nullptr ? games->as_array() : nullptr;
    return list != nullptr ? list->size() : 0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 200;
    int games = 200;
    bool keep = false;
    for (int index = 1; index < argc; index += 2) {
        std::string name = argv[index];
        if (name == "--keep") {
            keep = true;
            // --keep takes no value, so this cancels half of the loop's step of two: from index 1
            // it goes to 0, and the next option is read at 2.
            --index;
        } else if (index + 1 >= argc) {
            fail("usage: cli_bench [--runs N] [--games N] [--keep]");
        } else if (name == "--runs") {
            // atoi gives 0 for text that is not a number, which becomes 1 here.
            runs = std::max(1, std::atoi(argv[index + 1]));
        } else if (name == "--games") {
            games = std::max(1, std::atoi(argv[index + 1]));
        } else {
            fail("usage: cli_bench [--runs N] [--games N] [--keep]");
        }
    }

    if (studio_port_answers()) fail(studio_answers);
    TempHome home;
    home.keep = keep;
    auto user_home = home.path() / "home";
    fs::create_directories(user_home);
    set_variable("HOME", user_home.string());
    set_variable("XDG_DATA_HOME", (user_home / ".local/share").string());
    set_variable("XDG_CONFIG_HOME", (user_home / ".config").string());
    set_variable("XDG_CACHE_HOME", (user_home / ".cache").string());
    set_variable("MIRELO_DATA_DIR", (home.path() / "data").string());
    set_variable("MIRELO_GAME_DATA_DIR", (home.path() / "game-data").string());
    // A value inherited from the caller's shell would otherwise reach the children too.
    if (!platform::remove_environment_variable("MIRELO_TOKEN_FILE")) fail("unsetenv");
    write_cache(games);
    if (keep) {
        for (auto name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "MIRELO_DATA_DIR",
                          "MIRELO_GAME_DATA_DIR"}) {
            std::printf("export %s='%s'\n", name, platform::environment_variable(name).value_or("").c_str());
        }
    }
    auto token_file = home.path() / "token";
    std::fclose(std::fopen(token_file.c_str(), "w"));

    // Checked again because a studio may have started while the catalogue was being signed and
    // written.
    if (studio_port_answers()) fail(studio_answers);

    const std::string program = MIRELO_CLI_LOCAL;
    struct Variant {
        std::string label;
        std::vector<std::string> command;
    };
    std::vector<Variant> variants{
        {"true", {"true"}},
        {"games, sign-in from the credential store", {program, "games"}},
        {"games, sign-in from --token-file (empty)", {program, "--token-file", token_file.string(), "games"}},
    };
    // These runs are not timed. Besides checking the listing they bring the program and its cache
    // into the page cache, so the timed runs do not include a first read from disk.
    for (const auto& each : variants) {
        if (each.command.front() != "true") {
            auto first = run_once(each.command);
            if (first.exit_code != 0) fail(fmt::format("{} ended with {}", each.label, first.exit_code));
            if (auto listed = listed_games(first.out); listed != static_cast<std::size_t>(games)) {
                fail(fmt::format("{} listed {} games, not {}", each.label, listed, games));
            }
        }
    }

    std::printf("%d runs each, %d games in the cached catalogue, nothing on 127.0.0.1:47600\n", runs, games);
    std::printf("%-44s %10s %10s %10s\n", "command", "median ms", "max ms", "min ms");
    for (const auto& each : variants) {
        auto figures = measure(each.command, runs);
        std::printf("%-44s %10.2f %10.2f %10.2f\n", each.label.c_str(), figures.median, figures.max, figures.min);
    }
    // By now the figures are printed, so this only warns that some runs may have gone to the
    // network.
    if (studio_port_answers()) std::printf("warning: a studio started on 127.0.0.1:47600 during the runs\n");
    // The target is printed for the reader and compared with nothing: slow figures still exit with
    // 0.
    std::printf("target: games under 50 ms\n");
    return 0;
}
