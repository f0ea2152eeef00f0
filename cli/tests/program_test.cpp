// The console program itself, run against studio-sim on the local
// product's port with a home and data folders of the test's own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "api/endpoints.h"
#include "auth/pkce.h"
#include "child_process.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/writer.h"
#include "records/settings.h"
#include "temp_dir.h"

namespace mirelo::json {
// Failed comparisons show the JSON text.
void PrintTo(const Value& value, std::ostream* out) { *out << to_text(value); }
}  // namespace mirelo::json

namespace mirelo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// sign_in spells this port out in its expected address as well, so the two have to change
// together.
constexpr int studio_port = 47600;

// A file that can't be opened reads as empty text, which the test of a killed install relies on:
// before a first install is complete, build.txt is expected to read as "".
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Text that doesn't parse is recorded as a failure and gives a default value, so the caller goes
// on to its next checks instead of reading an empty result.
json::Value parsed(const std::string& text) {
    auto value = json::read_document<json::Value>(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : json::Value();
}

const json::Value& member(const json::Value& value, std::string_view key) {
    static const json::Value missing;
    const auto* found = value.find(key);
    EXPECT_NE(found, nullptr) << key;
    return found != nullptr ? *found : missing;
}

// Moves on by one character after a hit, so overlapping occurrences count as well: "aa" is found
// twice in "aaa".
std::size_t count_of(const std::string& text, std::string_view piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// A small tmpfs on `folder`, seen only by this test process and the
// programs it starts (a mount namespace of its own), so a test can fill a
// volume without filling the machine's disk. Empty when the system allows
// no such mount; unmounted at the end.
class SmallVolume {
public:
    // Failure is not thrown but left in mounted(), so a test can skip itself where mounting isn't
    // allowed. The folder is created first because a mount needs an existing one to cover.
    SmallVolume(const fs::path& folder, std::uint64_t bytes) : folder_(folder) {
        fs::create_directories(folder);
        if (!private_mounts()) return;
        auto options = "size=" + std::to_string(bytes);
        mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallVolume() {
        // Detached lazily: the unmount succeeds even if something still has a file open there, and
        // the volume goes once the last use ends.
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time.
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    bool mounted() const { return mounted_; }
    bool resize(std::uint64_t bytes) {
        auto options = "size=" + std::to_string(bytes);
        // A remount changes the size limit and keeps the files. The other flags are given again
        // because a remount sets them anew.
        return mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }

private:
    static bool write_map(const char* file, const std::string& text) {
        int fd = open(file, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        // The kernel takes a user or group map in a single write, so a short write counts as a
        // failure and is not continued.
        bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        return written;
    }
    // Once per process: mounts made after it stay inside it.
    static bool private_mounts() {
        // A static initialised by a lambda runs once, and later volumes get the remembered answer.
        // That matters because a second unshare would put the process into yet another namespace.
        static const bool entered = [] {
            if (unshare(CLONE_NEWNS) != 0) {
                // Without the right to mount, a user namespace of our own gives it.
                auto uid = getuid();
                // Both ids are read before the unshare: inside a new user namespace without a map,
                // the process would see the overflow ids instead of its own. Creating a user
                // namespace also needs a process with a single thread.
                auto gid = getgid();
                if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
                // Without privileges the kernel accepts a group map only after setgroups has been
                // denied. The result isn't checked here, since the group map below fails if this
                // was needed and didn't work.
                write_map("/proc/self/setgroups", "deny");
                // A map line is the id inside, the id outside and a count. For user 1000, "0 1000
                // 1" makes that one user root within the namespace, which gives the right to mount
                // there.
                if (!write_map("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                    !write_map("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
                    return false;
                }
            }
            // A new mount namespace may still share its mounts with the old one. Making the whole
            // tree private, from the root down, keeps the tmpfs from showing up outside.
            return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        }();
        return entered;
    }

    fs::path folder_;
    bool mounted_ = false;
};

// A home of its own for every run of the program.
class ProgramHome {
public:
    // Only the home is created; the data folders are left to the program, as on a first start.
    ProgramHome() { fs::create_directories(folder_ / "home"); }

    std::vector<std::string> environment(std::map<std::string, std::string> extra = {}) const {
        auto home = folder_ / "home";
        // insert leaves keys that are already there, so a variable passed in `extra` wins over
        // these defaults.
        extra.insert({
            {"HOME", home.string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"MIRELO_DATA_DIR", data().string()},
            {"MIRELO_GAME_DATA_DIR", game_data().string()},
        });
        // The two names are dropped from the inherited environment only. A value for either in
        // `extra` still reaches the program, which is how the tests state a free space of their
        // own.
        return testing::environment_with(extra, {"MIRELO_TOKEN_FILE", "MIRELO_TEST_FREE_SPACE"});
    }
    fs::path data() const { return folder_ / "data"; }
    fs::path game_data() const { return folder_ / "game-data"; }
    fs::path path() const { return folder_.path(); }

    // Waits for the program to end and returns its output and exit code. A run that isn't over
    // after 60 seconds comes back with exit code -1 and is killed when `child` goes out of scope.
    testing::Finished run(std::vector<std::string> arguments, std::map<std::string, std::string> extra = {},
                          const fs::path& working_folder = {}) const {
        testing::Child child(MIRELO_CLI_LOCAL, std::move(arguments), environment(std::move(extra)),
                             working_folder.string());
        return child.finish(60s);
    }

private:
    testing::TempDir folder_;
};

// A studio-sim process that lives as long as this object. The port is fixed, so only one can run
// at a time. Tests declare it after the ProgramHome holding its log, so it is stopped before that
// home is destroyed.
class Studio {
public:
    explicit Studio(const fs::path& log)
        : sim_(MIRELO_STUDIO_SIM, {"--time-limit", "300", "--log", log.string()}, testing::environment_with({})) {
        // The printed port is the sign that the server is up; requests sent before it could be
        // refused. If the constructor throws, sim_ is already complete and its destructor ends the
        // process.
        auto port = sim_.read_line(20s);
        if (!port || *port != std::to_string(studio_port)) {
            throw std::runtime_error("studio-sim did not start: " + sim_.finish(1s).err);
        }
    }
    // sim_ is destroyed right after this, which kills what is left of the process and waits for
    // it, so the next case can start a studio on the same port.
    ~Studio() { sim_.signal(SIGTERM); }

private:
    testing::Child sim_;
};

// The test plays the browser: it opens the printed address on the studio,
// sends the page's Approve form and follows the redirect to the program.
testing::Finished sign_in(const ProgramHome& home) {
    // The program has to stay running throughout: it listens for the callback while the test walks
    // through the pages, and finish() is called only at the end or on a failed step.
    testing::Child child(MIRELO_CLI_LOCAL, {"signin", "--no-browser"}, home.environment());
    auto line = child.read_line(20s);
    EXPECT_TRUE(line && line->starts_with("SIGNIN_URL http://127.0.0.1:47600/launcher/signin?")) << line.value_or("");
    // gtest's ASSERT macros need a function returning void, so each step here is an EXPECT
    // followed by a return of its own.
    if (!line) return child.finish(1s);
    // Cuts off the scheme, host and port and leaves the path and query, which is what the client's
    // Get takes.
    std::string address = line->substr(std::string("SIGNIN_URL http://127.0.0.1:47600").size());

    httplib::Client studio("127.0.0.1", studio_port);
    auto page = studio.Get(address);
    EXPECT_TRUE(page && page->status == 200);
    if (!page) return child.finish(1s);
    std::smatch form;
    // Group 1 is the form's address and group 2 its content. The dot doesn't match a line break,
    // so the form has to stand on one line of the page.
    EXPECT_TRUE(std::regex_search(page->body, form,
                                  std::regex(R"re(<form method="post" action="([^"]*/approve)">(.*?)</form>)re")))
        << page->body;
    httplib::Params fields;
    // A string of its own, because the regex iterators point into it for the whole loop.
    std::string inputs = form[2];
    std::regex hidden(R"re(<input type="hidden" name="([^"]+)" value="([^"]*)">)re");
    for (auto each = std::sregex_iterator(inputs.begin(), inputs.end(), hidden); each != std::sregex_iterator();
         ++each) {
        // The page's hidden fields are sent back unchanged, as a browser would do on a click.
        fields.emplace((*each)[1], (*each)[2]);
    }
    // The client doesn't follow redirects by default. The 303 is wanted as it is, since its
    // Location names another server: the program's own listener.
    auto approved = studio.Post(form[1].str(), fields);
    EXPECT_TRUE(approved && approved->status == 303);
    if (!approved) return child.finish(1s);
    std::smatch callback;
    std::string location = approved->get_header_value("Location");
    // Group 1 is the port the program listens on for this sign-in and group 2 the callback's path
    // with its query.
    EXPECT_TRUE(std::regex_match(location, callback, std::regex(R"(http://127\.0\.0\.1:(\d+)(/callback\?.*))")))
        << location;
    httplib::Client program("127.0.0.1", std::stoi(callback[1]));
    auto result_page = program.Get(callback[2].str());
    EXPECT_TRUE(result_page && result_page->status == 200);
    // The callback has been answered, so the program can now finish the sign-in and exit by
    // itself.
    return child.finish(30s);
}

// A sign-in token straight from the studio, as another launcher would get it.
std::string studio_token() {
    httplib::Client studio("127.0.0.1", studio_port);
    // PKCE: the approval carries only a challenge derived from this verifier, and the exchange
    // below proves possession by sending the verifier itself. 64 characters lie within the
    // standard's 43 to 128.
    std::string verifier(64, 'v');
    // Nothing needs to listen at this address. The code is read from the Location header without
    // following it, but the exchange has to name the same address as the approval.
    std::string redirect = "http://127.0.0.1:5555/callback";
    auto approved = studio.Post("/launcher/signin/approve",
                                "challenge=" + pkce_challenge(verifier) +
                                    "&redirect_uri=" + httplib::detail::encode_query_param(redirect) + "&state=s",
                                "application/x-www-form-urlencoded");
    EXPECT_TRUE(approved);
    // A failed approval gives an empty code, so the exchange is still tried and its own checks
    // report the failure.
    auto code = query_param(approved ? approved->get_header_value("Location") : "", "code");
    json::Object body{{"code", json::Value(code.value_or(""))},
                      {"redirectUri", json::Value(redirect)},
                      {"verifier", json::Value(verifier)}};
    auto exchanged = studio.Post("/v1/launcher/token", json::to_text(json::Value(body)), "application/json");
    EXPECT_TRUE(exchanged && exchanged->status == 200);
    auto token = parsed(exchanged ? exchanged->body : "{}");
    const auto* text = member(token, "token").as_string();
    return text != nullptr ? *text : "";
}

// Lists the game's own files below `folder`. Sorted, because a directory is walked in no
// particular order and the caller damages the first one.
std::vector<fs::path> game_files(const fs::path& folder) {
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == ".launcher") {
            // Keeps the walk out of the launcher's own folder, whose files belong to no build.
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// One player's whole story in order, where each step needs the state left by the one before: the
// sign-in serves the later runs, the update gives the rollback its earlier build, and the
// uninstall clears what was installed. Steps whose failure would make the rest meaningless use
// ASSERT.
TEST(CliOnTheStudioPort, SignsInInstallsUpdatesPlaysRollsBackUninstallsAndSignsOut) {
    ProgramHome home;
    auto log = home.path() / "requests.log";
    Studio studio(log);

    auto signed_in = sign_in(home);
    EXPECT_EQ(signed_in.exit_code, 0) << signed_in.err;
    EXPECT_TRUE(signed_in.out.ends_with("\nSigned in.\n")) << signed_in.out;

    auto games = home.run({"games"});
    ASSERT_EQ(games.exit_code, 0) << games.err;
    auto listed = parsed(games.out);
    EXPECT_EQ(member(listed, "signedIn"), json::Value(true));
    const auto* list = member(listed, "games").as_array();
    ASSERT_TRUE(list && !list->empty());
    EXPECT_EQ(member(list->front(), "id"), json::Value("emberwake"));
    EXPECT_EQ(member(member(list->front(), "you"), "install"), json::Value(true));
    const auto* install_dir = member(list->front(), "installDir").as_string();
    ASSERT_NE(install_dir, nullptr);
    fs::path folder = *install_dir;
    // No --dir was given, so this is the default place: the Games folder in the launcher's data.
    EXPECT_EQ(folder, home.data() / "Games" / "Emberwake");

    auto before = parsed(home.run({"check", "--game", "emberwake"}).out);
    EXPECT_EQ(member(before, "needed"), json::Value(true));
    EXPECT_EQ(member(before, "build"), json::Value("1.0.0"));

    auto installed = home.run({"install", "--game", "emberwake"});
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    auto outcome = parsed(installed.out);
    EXPECT_EQ(member(outcome, "build"), json::Value("1.0.0"));
    // Progress goes to standard error, which leaves standard output as one JSON document that can
    // be parsed whole.
    EXPECT_NE(installed.err.find("finishing   "), std::string::npos) << installed.err;
    EXPECT_EQ(read_text(folder / "build.txt"), "emberwake 1.0.0\n");

    // Counted before the check and compared after it: once the offered build is installed, a check
    // has to answer without asking the studio for a manifest.
    auto manifests_before = count_of(read_text(log), "/manifests/");
    auto after = home.run({"check", "--game", "emberwake"});
    EXPECT_EQ(member(parsed(after.out), "needed"), json::Value(false)) << after.out;
    EXPECT_EQ(member(parsed(after.out), "download_bytes"), json::Value(0));
    EXPECT_EQ(count_of(read_text(log), "/manifests/"), manifests_before);

    auto files = game_files(folder);
    ASSERT_FALSE(files.empty());
    // Replaces one file's content with seven bytes. Verify has to find just this file, so
    // changedFiles is 1, and put its content back.
    std::ofstream(files.front(), std::ios::trunc) << "damaged";
    auto verified = home.run({"verify", "--game", "emberwake"});
    ASSERT_EQ(verified.exit_code, 0) << verified.err;
    EXPECT_EQ(member(parsed(verified.out), "changedFiles"), json::Value(1));
    EXPECT_NE(read_text(files.front()), "damaged");

    // A second build gives the rollback something to go back to.
    auto updated = home.run({"install", "--game", "emberwake", "--build", "1.1.0"});
    ASSERT_EQ(updated.exit_code, 0) << updated.err;
    EXPECT_EQ(member(parsed(updated.out), "build"), json::Value("1.1.0"));

    auto launched = home.run({"launch", "--game", "emberwake"});
    ASSERT_EQ(launched.exit_code, 0) << launched.err;
    // The game shares the program's output and may write before or after it.
    EXPECT_TRUE(std::regex_search(launched.out, std::regex("(^|\n)Started pid [0-9]+\n"))) << launched.out;
    auto started = home.game_data() / "Emberwake" / "last-start.txt";
    // launch returns without waiting for the game, which writes this file in its own time. 100
    // waits of 100 ms allow it about ten seconds.
    for (int wait = 0; wait < 100 && !fs::exists(started); ++wait) std::this_thread::sleep_for(100ms);
    auto record = read_text(started);
    EXPECT_NE(record.find("build: emberwake 1.1.0\n"), std::string::npos) << record;
    EXPECT_NE(record.find("MIRELO_CHANNEL: release"), std::string::npos) << record;
    EXPECT_NE(record.find("MIRELO_TOKEN: passed\n"), std::string::npos) << record;

    auto rolled_back = home.run({"rollback", "--game", "emberwake"});
    EXPECT_EQ(rolled_back.exit_code, 0) << rolled_back.err;
    EXPECT_EQ(rolled_back.out, "");
    EXPECT_EQ(read_text(folder / "build.txt"), "emberwake 1.0.0\n");
    // The restored files are the channel's build to the byte.
    auto checked = home.run({"verify", "--game", "emberwake"});
    ASSERT_EQ(checked.exit_code, 0) << checked.err;
    EXPECT_EQ(member(parsed(checked.out), "changedFiles"), json::Value(0));
    EXPECT_EQ(member(parsed(checked.out), "downloadedBytes"), json::Value(0));

    // A file that is in no build, placed inside the install folder: the uninstall has to remove
    // the game around it and leave it as it is.
    testing::write_test_file(folder / "saves" / "slot1.sav", "progress");
    auto uninstalled = home.run({"uninstall", "--game", "emberwake"});
    EXPECT_EQ(uninstalled.exit_code, 0) << uninstalled.err;
    EXPECT_FALSE(fs::exists(folder / "build.txt"));
    EXPECT_FALSE(fs::exists(folder / "bin" / "emberwake"));
    EXPECT_FALSE(fs::exists(folder / ".launcher"));
    EXPECT_EQ(read_text(folder / "saves" / "slot1.sav"), "progress");

    auto signed_out = home.run({"signout"});
    EXPECT_EQ(signed_out.exit_code, 0) << signed_out.err;
    EXPECT_EQ(signed_out.out, "");
    auto status = home.run({"status"});
    EXPECT_EQ(status.exit_code, 0) << status.err;
    auto document = parsed(status.out);
    // Signed out, the library still lists the game, so status has one to choose although no --game
    // was given.
    EXPECT_EQ(member(document, "game"), json::Value("emberwake"));
    EXPECT_EQ(member(document, "signedIn"), json::Value(false));
    // The opening brace and the line feed take positions 0 and 1 and the two blanks 2 and 3, so
    // the first key starts at 4.
    EXPECT_EQ(status.out.find("\"game\""), 4u) << "two blanks of indent, keys in byte order";
}

TEST(CliOnTheStudioPort, BadInputGetsItsErrorAndExitCode) {
    ProgramHome home;
    Studio studio(home.path() / "requests.log");
    auto token_file = home.path() / "token";
    testing::write_test_file(token_file, studio_token());
    // Revoked: the service no longer takes it.
    httplib::Client("127.0.0.1", studio_port)
        .Post("/v1/auth/signout", {{"Authorization", "Bearer " + read_text(token_file)}}, "{}", "application/json");

    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        int exit_code;
        std::string out;
        std::string err;
    };
    // These need the running studio: an unknown command is reported only after a game has been
    // chosen from the library. In the repeated --game case the first one picks emberwake, and the
    // second is left over and read as the command. With the revoked token, status still succeeds
    // and shows a signed-out state, while check has to fail.
    std::vector<Case> cases{
        {"unknown command", {"bogus"}, 1, "", "Error: unknown command bogus\n"},
        {"other letter case", {"STATUS"}, 1, "", "Error: unknown command STATUS\n"},
        {"unknown option", {"--bogus", "status"}, 1, "", "Error: unknown command --bogus\n"},
        {"unknown game", {"status", "--game", "nosuch"}, 1, "", "Error: That game isn't in your library.\n"},
        {"a repeated option stands first",
         {"--game", "emberwake", "--game", "b", "install"},
         1,
         "",
         "Error: unknown command --game\n"},
        {"a game not open to the account",
         {"install", "--game", "lanternfall"},
         1,
         "",
         "Error: Lanternfall can't be installed or updated on this account right now.\n"},
        {"revoked token, status",
         {"--token-file", token_file.string(), "status"},
         0,
         "{\n  \"game\": \"emberwake\",\n  \"server\": null,\n  \"signedIn\": false\n}\n",
         ""},
        {"revoked token, check",
         {"--token-file", token_file.string(), "check"},
         1,
         "",
         "Error: You've been signed out. Please sign in again.\n"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto run = home.run(each.arguments);
        EXPECT_EQ(run.exit_code, each.exit_code);
        EXPECT_EQ(run.out, each.out);
        // The whole error stream is compared, so any progress or extra line printed before a
        // failure breaks the case too.
        EXPECT_EQ(run.err, each.err);
    }
}

TEST(CliOnTheStudioPort, AnInstallWhoseErrorStreamIsClosedStillFinishes) {
    ProgramHome home;
    Studio studio(home.path() / "requests.log");
    auto token_file = home.path() / "token";
    testing::write_test_file(token_file, studio_token());
    testing::Child child(MIRELO_CLI_LOCAL, {"--token-file", token_file.string(), "install", "--game", "emberwake"},
                         home.environment());
    // The pipe now has no reader, so a write to it raises SIGPIPE in the program. Left at its
    // default that signal would end the process, which finish() would show as 128 + 13 = 141 and
    // not the 0 expected below.
    child.close_standard_error();
    auto run = child.finish(60s);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.out.find("\"build\": \"1.0.0\""), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(home.data() / "Games" / "Emberwake" / "build.txt"));
}

// A relative --dir names a folder below the working folder of the run that
// gives it; later runs from anywhere else find the same folder.
TEST(CliOnTheStudioPort, ARelativeFolderIsAnchoredWhereItIsGiven) {
    ProgramHome home;
    Studio studio(home.path() / "requests.log");
    auto token_file = home.path() / "token";
    testing::write_test_file(token_file, studio_token());
    auto work = home.path() / "work";
    fs::create_directories(work);
    auto folder = work / "games" / "Ember";

    // Installs 1.1.0 on purpose, a build other than the channel's, so that the next install has
    // something to change.
    auto installed = home.run({"--token-file", token_file.string(), "install", "--game", "emberwake", "--build",
                               "1.1.0", "--dir", "games/Ember"},
                              {}, work);
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    EXPECT_TRUE(fs::exists(folder / "build.txt"));
    // Neither --dir nor the working folder is given, so the folder can come only from the
    // settings. Without --build it installs the channel's 1.0.0 over 1.1.0, which is why the
    // rollback further down ends at 1.1.0.
    auto updated = home.run({"--token-file", token_file.string(), "install", "--game", "emberwake"});
    ASSERT_EQ(updated.exit_code, 0) << updated.err;

    auto games = home.run({"--token-file", token_file.string(), "games"});
    ASSERT_EQ(games.exit_code, 0) << games.err;
    auto listed = parsed(games.out);
    const auto* list = member(listed, "games").as_array();
    ASSERT_TRUE(list && !list->empty());
    EXPECT_EQ(member(list->front(), "installDir"), json::Value(folder.string()));
    auto rolled_back = home.run({"--token-file", token_file.string(), "rollback", "--game", "emberwake"});
    EXPECT_EQ(rolled_back.exit_code, 0) << rolled_back.err;
    EXPECT_EQ(read_text(folder / "build.txt"), "emberwake 1.1.0\n");
    auto uninstalled = home.run({"--token-file", token_file.string(), "uninstall", "--game", "emberwake"});
    EXPECT_EQ(uninstalled.exit_code, 0) << uninstalled.err;
    // No save was written here, so unlike in the long test the folder itself goes as well.
    EXPECT_FALSE(fs::exists(folder));
}

// The installed build, checked file by file against its manifest.
void expect_intact(const ProgramHome& home, const std::vector<std::string>& build_arguments, const std::string& build,
                   std::map<std::string, std::string> environment = {}) {
    // Verify repairs what it finds, so zero changed files and zero downloaded bytes mean that
    // nothing was wrong. The arguments have to name the build that was installed, with --build
    // where the install used it, or the files would be held against another manifest.
    auto arguments = build_arguments;
    arguments.insert(arguments.begin(), "verify");
    auto checked = home.run(arguments, std::move(environment));
    ASSERT_EQ(checked.exit_code, 0) << checked.err;
    auto outcome = parsed(checked.out);
    EXPECT_EQ(member(outcome, "build"), json::Value(build));
    EXPECT_EQ(member(outcome, "changedFiles"), json::Value(0));
    EXPECT_EQ(member(outcome, "downloadedBytes"), json::Value(0));
}

TEST(CliOnTheStudioPort, AFullVolumeStopsTheUpdateAndKeepsTheInstalledBuild) {
    // The install of 1.0.0 peaks at 13.6 MB (its 6.8 MB of chunks and the
    // staged copy); the update to 1.1.0 stores its new chunks and stages
    // 7.4 MB beside the 6.8 MB installed.
    constexpr std::uint64_t small_volume = 14u << 20;
    // 2^40 bytes, stated in place of the real free space, gets a run past the program's own check,
    // so that the real volume decides. That volume is 14 << 20 = 14,680,064 bytes: enough for the
    // install's peak of 13.6 MB, but the update's 6.8 + 7.4 = 14.2 MB leaves under 0.5 MB for its
    // new chunks.
    const std::string plenty = std::to_string(std::uint64_t{1} << 40);
    struct Case {
        std::string name;
        std::uint64_t volume;           // 0: the machine's own disk
        std::string free_for_update;    // the stated free space; empty: the volume's own
        bool is_refused_before_engine;  // else the engine meets the full volume
    };
    std::vector<Case> cases{
        {"the stated free space is below the need", 0, "1000", true},
        {"the volume itself is below the need", small_volume, "", true},
        {"the volume fills while the update is staged", small_volume, plenty, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        ProgramHome home;
        Studio studio(home.path() / "requests.log");
        auto token_file = home.path() / "token";
        testing::write_test_file(token_file, studio_token());
        auto folder = home.data() / "Games" / "Emberwake";
        // Declared after the home, so it is unmounted before the folder it lies in is cleared
        // away.
        std::optional<SmallVolume> volume;
        if (each.volume != 0) {
            // Covers only the Games folder. The settings, the token and the studio's log stay on
            // the machine's disk and can still be written when the volume is full.
            volume.emplace(home.data() / "Games", each.volume);
            // The cases on a volume of their own come last.
            if (!volume->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
        }
        // The stated space is needed even for this first install, since the small volume lies far
        // below the 1 GB the program asks for.
        auto installed = home.run({"--token-file", token_file.string(), "install", "--game", "emberwake"},
                                  {{"MIRELO_TEST_FREE_SPACE", plenty}});
        ASSERT_EQ(installed.exit_code, 0) << installed.err;
        testing::write_test_file(folder / "saves" / "slot1.sav", "progress");

        std::map<std::string, std::string> update_environment;
        // Left unset for an empty string, so that the program measures the volume itself.
        if (!each.free_for_update.empty()) update_environment["MIRELO_TEST_FREE_SPACE"] = each.free_for_update;
        auto updated =
            home.run({"--token-file", token_file.string(), "install", "--game", "emberwake", "--build", "1.1.0"},
                     update_environment);
        EXPECT_EQ(updated.exit_code, 1);
        EXPECT_EQ(updated.out, "");
        if (each.is_refused_before_engine) {
            EXPECT_EQ(updated.err, "Error: not enough free space on " + folder.string() + " (need about 1 GB)\n");
            // Refused before the engine: nothing was fetched into the folder.
            EXPECT_FALSE(fs::exists(folder / ".launcher" / "staging"));
        } else {
            EXPECT_TRUE(updated.err.starts_with("Error: ")) << updated.err;
            // The system's own text has to appear in the report, which shows that a write really
            // failed and not the check beforehand.
            EXPECT_NE(updated.err.find("No space left on device"), std::string::npos) << updated.err;
        }

        // The earlier build is whole and still the installed one.
        EXPECT_EQ(read_text(folder / "build.txt"), "emberwake 1.0.0\n");
        // The installed 1.0.0 has to stay free of this file, and a leftover journal would mean
        // that a swap had begun.
        EXPECT_FALSE(fs::exists(folder / "data" / "music.bin"));
        EXPECT_FALSE(fs::exists(folder / ".launcher" / "swap-journal.json"));
        EXPECT_EQ(read_text(folder / "saves" / "slot1.sav"), "progress");
        auto check = home.run({"--token-file", token_file.string(), "check", "--game", "emberwake"});
        EXPECT_EQ(member(parsed(check.out), "installed"), json::Value("1.0.0")) << check.out;
        // What the failed update fetched and staged is kept for its next run,
        // so the volume stays full until room is made.
        if (volume) {
            // Grows the volume from 14 to 64 MiB with its files in place, so the verify below has
            // room to work and still sees what the failed update left.
            ASSERT_TRUE(volume->resize(64u << 20));
        }
        // The small volume is below the free-space rule's need for a check too.
        expect_intact(home, {"--token-file", token_file.string(), "--game", "emberwake"}, "1.0.0",
                      {{"MIRELO_TEST_FREE_SPACE", plenty}});
    }
}

TEST(CliOnTheStudioPort, AnInstallKilledWhileDownloadingFinishesWhenRunAgain) {
    struct Case {
        std::string name;
        bool has_earlier_build;  // 1.0.0 installed before
        std::vector<std::string> target;
        std::string build;
        std::uint64_t bandwidth_limit;  // keeps the download going long enough to be cut
    };
    std::vector<Case> cases{
        {"a first install", false, {"--game", "emberwake"}, "1.0.0", 1'000'000},
        {"an update", true, {"--game", "emberwake", "--build", "1.1.0"}, "1.1.0", 400'000},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        ProgramHome home;
        Studio studio(home.path() / "requests.log");
        auto token_file = home.path() / "token";
        testing::write_test_file(token_file, studio_token());
        auto folder = home.data() / "Games" / "Emberwake";
        // Puts the token option in front of any arguments. with_command adds the command first and
        // then calls this, so {"--game", "emberwake"} becomes --token-file, the path, install,
        // --game, emberwake.
        auto signed_in = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), {"--token-file", token_file.string()});
            return arguments;
        };
        auto with_command = [&](std::string command, std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), command);
            return signed_in(arguments);
        };
        if (each.has_earlier_build) {
            auto earlier = home.run(signed_in({"install", "--game", "emberwake"}));
            ASSERT_EQ(earlier.exit_code, 0) << earlier.err;
        }
        // Done after the earlier install, because that run may have written this file. Its content
        // is read back and only the limit is changed, so what was saved there isn't lost.
        auto settings_file = home.data() / "launcher-settings.json";
        Settings settings;
        if (fs::exists(settings_file)) {
            auto saved = json::read_document<Settings>(read_text(settings_file));
            ASSERT_TRUE(saved);
            settings = *saved;
        }
        settings.bandwidth_limit = each.bandwidth_limit;
        testing::write_test_file(settings_file, json::to_text(json::to_value(settings)));
        // On a first install this also means that the target folder already exists and isn't empty
        // when the program starts.
        testing::write_test_file(folder / "saves" / "slot1.sav", "progress");

        {
            testing::Child child(MIRELO_CLI_LOCAL, with_command("install", each.target), home.environment());
            // Waits for the progress text so that the kill falls into the download and not into
            // the start-up before it.
            ASSERT_TRUE(child.wait_for_error_text("downloading ", 30s)) << child.finish(1s).err;
            child.signal(SIGKILL);
            auto killed = child.finish(10s);
            // finish() reports an end by signal as 128 plus its number, here 128 + 9 = 137. A
            // download that had completed before the kill would give 0 and fail here.
            EXPECT_EQ(killed.exit_code, 128 + SIGKILL);
            EXPECT_EQ(killed.out, "");
        }
        // Cut half-way: fetched parts are there, the build is not.
        EXPECT_TRUE(fs::exists(folder / ".launcher" / "chunks"));
        EXPECT_EQ(read_text(folder / "build.txt"), each.has_earlier_build ? "emberwake 1.0.0\n" : "");

        // Nothing is cleaned up in between: the second run meets the folder just as the kill left
        // it.
        auto again = home.run(with_command("install", each.target));
        ASSERT_EQ(again.exit_code, 0) << again.err;
        EXPECT_EQ(member(parsed(again.out), "build"), json::Value(each.build));
        EXPECT_EQ(read_text(folder / "build.txt"), "emberwake " + each.build + "\n");
        // Staging and the journal exist only while a build is being put in place, so a completed
        // install leaves neither.
        EXPECT_FALSE(fs::exists(folder / ".launcher" / "staging"));
        EXPECT_FALSE(fs::exists(folder / ".launcher" / "swap-journal.json"));
        EXPECT_EQ(read_text(folder / "saves" / "slot1.sav"), "progress");
        // The same target again, so for the update verify gets --build 1.1.0 and compares with
        // that build's manifest. expect_intact adds the command word itself.
        expect_intact(home, signed_in(each.target), each.build);
    }
}

TEST(CliOnTheStudioPort, WithTheServiceOfflineListsNothingAndFindsNoGame) {
    ProgramHome home;
    // No Studio is started, so the refresh fails. The program ignores that and, with no cached
    // list in this new home, prints an empty one and exits with 0.
    auto games = home.run({"games"});
    EXPECT_EQ(games.exit_code, 0) << games.err;
    EXPECT_EQ(games.out, "{\n  \"games\": [],\n  \"signedIn\": false\n}\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    // Without --game the choice fails on the empty library before the command word is looked at,
    // so "bogus" gets the same error as "status". With --game the lookup of that id fails instead.
    for (const auto& each : std::vector<Case>{
             {{"status"}, "Error: the library is empty (sign in, or check the connection)\n"},
             {{"bogus"}, "Error: the library is empty (sign in, or check the connection)\n"},
             {{"check", "--game", "emberwake"}, "Error: That game isn't in your library.\n"},
         }) {
        SCOPED_TRACE(each.arguments.front());
        auto run = home.run(each.arguments);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, each.err);
    }
}

}  // namespace
}  // namespace mirelo
