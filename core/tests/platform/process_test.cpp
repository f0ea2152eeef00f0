/*
 * Starts real child processes and examines what reached them. For many tests report_launch
 * prepares a run of the fixture script, run or finish starts it and waits, and read_report parses
 * what the script wrote, which is complete only once the wait has returned. Other tests use a
 * short shell command, or expect the start itself to fail with an errno value. Some change the
 * signal state or working folder of the test process, which a child inherits, and put it back
 * afterwards. The desktop test sends an address to a scripted xdg-open found through PATH.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fixture.h"
#include "platform/process.h"
#include "private_home.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using testing::read_test_file;
using testing::ScopedVariables;
using testing::TempDir;
using testing::write_test_file;

// Canonical because read_report compares this text with the target of a descriptor link, which
// shows the resolved path.
fs::path script() { return fs::canonical(fs::path(MIRELO_FIXTURES) / "report_process.sh"); }

// Empty lines in the middle are kept, but the final line feed adds none: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What the script saw, read back from its report.
struct Report {
    std::string working_folder;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::vector<int> descriptors;

    // The "=" belongs to the search, so asking for REPORT does not find REPORT_ADDED. The value is
    // whatever follows that first "=", so it may hold further ones, and nullopt tells an unset
    // variable from an empty one.
    std::optional<std::string> variable(const std::string& name) const {
        for (const auto& line : environment) {
            if (line.starts_with(name + "=")) return line.substr(name.size() + 1);
        }
        return std::nullopt;
    }
};

// Lines are sorted by their shape alone, and whatever is neither the folder nor an argument counts
// as environment. An argument containing a line feed would be split and not recognised, so tests
// should not pass one.
Report read_report(const fs::path& file) {
    Report report;
    for (const auto& line : lines_of(read_test_file(file))) {
        if (line.starts_with("cwd=") && report.working_folder.empty()) {
            report.working_folder = line.substr(4);
        } else if (line.starts_with("arg=[") && line.ends_with("]")) {
            // Five characters go in front and one behind: "arg=[plain]" has 11, which leaves 11 -
            // 6 = 5 for "plain". The brackets keep an empty argument and outer blanks visible.
            report.arguments.push_back(line.substr(5, line.size() - 6));
        } else {
            report.environment.push_back(line);
        }
    }
    // "lr-x------ 1 user user 64 Jan  1 00:00 3 -> /target"; the shell reads
    // the script itself through a descriptor of its own, which is left out.
    auto fds_file = file;
    fds_file += ".fds";
    for (const auto& line : lines_of(read_test_file(fds_file))) {
        // Lines without an arrow describe no descriptor and would make the number parsing below
        // fail.
        auto arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        auto target = line.substr(arrow + 4);
        if (target == script().string()) continue;
        // Searches backwards from the last digit before the arrow to the nearest blank, so the
        // number is found whatever the width of the columns before it.
        auto number_start = line.rfind(' ', arrow - 1) + 1;
        report.descriptors.push_back(std::stoi(line.substr(number_start, arrow - number_start)));
    }
    // A listing ordered by name puts 10 before 2, so the numbers are sorted before a test compares
    // them as a list.
    std::sort(report.descriptors.begin(), report.descriptors.end());
    return report;
}

// The script is an argument of /bin/sh and so needs no execute permission itself. The report path
// comes before the arguments under test, and the program's own name is not part of the list.
platform::ProcessLaunch report_launch(const fs::path& report, std::vector<std::string> arguments) {
    platform::ProcessLaunch launch;
    launch.program = "/bin/sh";
    launch.arguments = {script().string(), report.string()};
    launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
    return launch;
}

// Records a failure to start or to wait right here, with its error text, so a caller that gets
// nullopt need not report it again. Tests that care about the signal use this, the others use run.
std::optional<platform::ProcessExit> finish(const platform::ProcessLaunch& launch) {
    auto child = platform::start_process(launch);
    if (!child) {
        ADD_FAILURE() << child.error().text();
        return std::nullopt;
    }
    auto exit = child->wait();
    if (!exit) {
        ADD_FAILURE() << exit.error().text();
        return std::nullopt;
    }
    return *exit;
}

// An exit code lies between 0 and 255, so -1 cannot be mistaken for one.
int run(const platform::ProcessLaunch& launch) {
    auto exit = finish(launch);
    return exit ? exit->code : -1;
}

TEST(StartProcess, HandsOverArgumentsFolderAndEnvironmentAsGiven) {
    TempDir dir;
    auto work = dir / "work folder";
    fs::create_directories(work);
    ScopedVariables variables;
    variables.set("REPORT_INHERITED", "from the parent");
    variables.set("REPORT_REMOVED", "must not arrive");
    variables.set("REPORT_REPLACED", "old");

    // These would change on the way through a shell or a joined command line: quotes would be
    // stripped, the empty one lost, $HOME and * expanded, and the last backslash would escape
    // whatever came next.
    const std::vector<std::string> arguments = {
        "plain", "with blanks and \"double\" and 'single' quotes", "", "$HOME; echo injected", "*", "tail\\",
    };
    auto launch = report_launch(dir / "report", arguments);
    launch.working_folder = work;
    // The entries are laid over the inherited environment: nullopt removes a variable and a value
    // adds or replaces one. For a name given twice the later entry wins, so
    // REPORT_SET_THEN_REMOVED ends up unset.
    launch.environment = {
        {"REPORT_REMOVED", std::nullopt}, {"REPORT_REPLACED", "new = value"},        {"REPORT_ADDED", " spaced "},
        {"REPORT_SET_THEN_REMOVED", "x"}, {"REPORT_SET_THEN_REMOVED", std::nullopt},
    };

    EXPECT_EQ(run(launch), 0);

    auto report = read_report(dir / "report");
    EXPECT_EQ(report.working_folder, fs::canonical(work).string());
    EXPECT_EQ(report.arguments, arguments);
    EXPECT_EQ(report.variable("REPORT_INHERITED"), "from the parent");
    EXPECT_EQ(report.variable("REPORT_REMOVED"), std::nullopt);
    EXPECT_EQ(report.variable("REPORT_REPLACED"), "new = value");
    EXPECT_EQ(report.variable("REPORT_ADDED"), " spaced ");
    EXPECT_EQ(report.variable("REPORT_SET_THEN_REMOVED"), std::nullopt);
}

TEST(StartProcess, InheritsOnlyTheStandardDescriptors) {
    TempDir dir;
    // Opened the way a careless library would: no close-on-exec.
    int leaked = ::dup(STDERR_FILENO);
    // dup returns the lowest free number, so less than 3 would mean that a standard descriptor was
    // closed here and the list expected below could not hold.
    ASSERT_GE(leaked, 3);
    auto launch = report_launch(dir / "report", {});

    EXPECT_EQ(run(launch), 0);
    ::close(leaked);

    EXPECT_EQ(read_report(dir / "report").descriptors, (std::vector<int>{0, 1, 2}))
        << read_test_file(dir / "report.fds");
}

TEST(StartProcess, StartsWithNoSignalIgnoredOrBlocked) {
    TempDir dir;
    // An ignored signal survives exec, and a blocked one would stay blocked
    // in the child: a game that ignored SIGPIPE or never got SIGTERM.
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
    sigset_t blocked;
    sigset_t old_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask), 0);

    platform::ProcessLaunch launch;
    launch.program = "/bin/sh";
    // exec puts grep in the place of the shell, so /proc/self is the very process that was
    // started. The word after the command becomes $0, which hands over the report path without
    // quoting it into the command.
    launch.arguments = {"-c", "exec grep -E '^Sig(Blk|Ign):' /proc/self/status > \"$0\"", (dir / "report").string()};
    // The code is kept and checked after the signal state is restored, so that no early return can
    // leave SIGPIPE ignored for later tests.
    int code = run(launch);

    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGPIPE, &before, nullptr);
    EXPECT_EQ(code, 0);
    // Bit n - 1 stands for signal n. The C library's own two signals from
    // 32 on are left to it: its spawn ignores them in the child.
    for (const auto& line : lines_of(read_test_file(dir / "report"))) {
        // The mask is hexadecimal and follows a tab. SIGPIPE is 13 and would show as bit 12,
        // 0x1000, in SigIgn; SIGTERM is 15 and would show as 0x4000 in SigBlk. 0x7fffffff keeps
        // signals 1 to 31.
        auto mask = std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
        EXPECT_EQ(mask & 0x7fffffffu, 0u) << line;
    }
    // An empty report would pass the loop above without a single check, so the number of lines is
    // tested too.
    EXPECT_EQ(lines_of(read_test_file(dir / "report")).size(), 2u);
}

TEST(StartProcess, KeepsTheWorkingFolderWhenNoneIsGiven) {
    TempDir dir;
    auto launch = report_launch(dir / "report", {});
    EXPECT_EQ(run(launch), 0);
    EXPECT_EQ(read_report(dir / "report").working_folder, fs::canonical(fs::current_path()).string());
}

TEST(StartProcess, WaitTellsAnExitFromASignalDeath) {
    struct Case {
        std::string exit;
        int code;
        std::optional<int> signal;
    };
    // A plain exit with 137 and a death by SIGKILL, 128 + 9, give the same code, so only the
    // signal field tells them apart.
    const std::vector<Case> cases = {
        {"0", 0, std::nullopt}, {"3", 3, std::nullopt}, {"137", 137, std::nullopt}, {"kill", 128 + SIGKILL, SIGKILL}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.exit);
        TempDir dir;
        auto launch = report_launch(dir / "report", {});
        launch.environment = {{"REPORT_EXIT", each.exit}};
        auto exit = finish(launch);
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->code, each.code);
        EXPECT_EQ(exit->signal, each.signal);
    }
}

// Changes the test's own working folder and puts it back at the end.
class ScopedWorkingFolder {
public:
    // The old folder is saved before the change. If the change throws, the destructor does not
    // run, and there is nothing to put back.
    explicit ScopedWorkingFolder(const fs::path& folder) : saved_(fs::current_path()) { fs::current_path(folder); }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;
    ~ScopedWorkingFolder() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

// A game's folder is relative when the data folder is: the program, like the
// working folder, is then found from the launcher's folder, not the child's.
TEST(StartProcess, FindsARelativeProgramFromTheLaunchersFolder) {
    TempDir dir;
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "work");
    fs::create_symlink("/bin/sh", dir / "bin" / "sh");
    // Declared after dir and therefore destroyed before it, so the process has left the folder by
    // the time dir goes.
    ScopedWorkingFolder inside(dir.path());

    auto launch = report_launch(dir / "report", {});
    // bin stands beside work and not in it, so a child that changed folder first and then looked
    // for "bin/sh" would not find it.
    launch.program = fs::path("bin") / "sh";
    launch.working_folder = "work";

    EXPECT_EQ(run(launch), 0);
    EXPECT_EQ(read_report(dir / "report").working_folder, fs::canonical(dir / "work").string());
}

// A game folder may hold a program named like a system one; a bare name
// must start that file, never one that PATH finds.
TEST(StartProcess, NeverLooksUpABareNameInPath) {
    TempDir dir;
    fs::create_directories(dir / "work");
    ScopedWorkingFolder inside(dir / "work");

    platform::ProcessLaunch launch;
    launch.program = "sh";
    launch.arguments = {"-c", "exit 0"};
    auto missing = platform::start_process(launch);
    ASSERT_FALSE(missing) << "started sh from PATH";
    EXPECT_EQ(missing.error().code, ENOENT);

    fs::create_symlink("/bin/sh", dir / "work" / "sh");
    auto report = report_launch(dir / "report", {"found"});
    report.program = "sh";
    // This folder holds no sh, so the start succeeds only if the bare name is looked up in the
    // launcher's current folder.
    report.working_folder = dir.path();
    EXPECT_EQ(run(report), 0);
    EXPECT_EQ(read_report(dir / "report").arguments, std::vector<std::string>{"found"});
}

TEST(StartProcess, ReportsWhatCannotStart) {
    TempDir dir;
    write_test_file(dir / "not-executable", "#!/bin/sh\nexit 0\n");
    fs::permissions(dir / "not-executable", fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        std::string name;
        platform::ProcessLaunch launch;
        int code;
    };
    // The EINVAL rows would otherwise be altered silently: exec reads up to a NUL, so "a\0b" would
    // arrive as "a", and "A=B" with "c" would become variable A with value "B=c". The explicit
    // length 3 is needed to get the NUL into the string at all.
    std::vector<Case> cases = {
        {"missing program", {dir / "missing", {}, std::nullopt, {}}, ENOENT},
        {"missing working folder", {"/bin/sh", {"-c", "exit 0"}, dir / "no such folder", {}}, ENOENT},
        {"program without execute permission", {dir / "not-executable", {}, std::nullopt, {}}, EACCES},
        {"NUL in an argument", {"/bin/sh", {std::string("a\0b", 3)}, std::nullopt, {}}, EINVAL},
        {"variable name with =", {"/bin/sh", {}, std::nullopt, {{"A=B", "c"}}}, EINVAL},
        {"empty program", {"", {}, std::nullopt, {}}, EINVAL},
    };
    for (const auto& c : cases) {
        auto child = platform::start_process(c.launch);
        ASSERT_FALSE(child) << c.name;
        EXPECT_EQ(child.error().code, c.code) << c.name << ": " << child.error().text();
    }
}

}  // namespace
}  // namespace mirelo

namespace mirelo {
namespace {

TEST(StartProcess, DiscardedOutputGoesNowhere) {
    TempDir dir;
    platform::ProcessLaunch launch;
    launch.program = "/bin/sh";
    // $$ stays the number of the started shell even inside a pipeline, so readlink looks at that
    // shell's streams and not at its own, where descriptor 1 is the pipe to cat.
    launch.arguments = {"-c", "readlink /proc/$$/fd/1 /proc/$$/fd/2 | cat > \"$0\"", (dir / "streams").string()};
    launch.discard_output = true;
    EXPECT_EQ(run(launch), 0);
    EXPECT_EQ(read_test_file(dir / "streams"), "/dev/null\n/dev/null\n");
}

TEST(OpenWithDesktop, HandsTheAddressToTheOpenerAsOneArgument) {
    TempDir dir;
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "work" / "planted");
    // The opener records its arguments, one a line, then says something
    // that must not reach the launcher's output.
    auto write_opener = [&](const fs::path& path, std::string_view report) {
        // The report is written under another name and renamed when complete, because the test
        // polls for its existence and must not read half of it. mv has a full path since the PATH
        // set below does not lead to it.
        write_test_file(path, fmt::format("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > {}.part\n"
                                          "/bin/mv {}.part {}\necho chatter\n",
                                          report, report, report));
        fs::permissions(path, fs::perms::owner_all);
    };
    write_opener(dir / "bin" / "xdg-open", (dir / "opened").string());
    write_opener(dir / "work" / "planted" / "xdg-open", (dir / "planted-ran").string());
    ScopedWorkingFolder inside(dir / "work");
    ScopedVariables variables;
    // A relative PATH entry would find the planted opener first.
    variables.set("PATH", "planted:" + (dir / "bin").string());

    // Passed through a shell, this would be split at the blank, the "&" and the ";". As one
    // argument it gives exactly one line in the report.
    std::string address = "https://site.example/launcher/signin?a=1&b=two words;$(true)";
    ASSERT_TRUE(platform::open_with_desktop(address));
    // The opener may still be running when the call returns, so this polls for at most 500 * 10 ms
    // = 5 seconds.
    for (int wait = 0; wait < 500 && !fs::exists(dir / "opened"); ++wait) usleep(10'000);
    EXPECT_EQ(read_test_file(dir / "opened"), address + "\n");
    EXPECT_FALSE(fs::exists(dir / "planted-ran"));

    EXPECT_FALSE(platform::open_with_desktop("--help")) << "an option for the opener";
    // This folder was not created, so no xdg-open can be found and the error has to say so.
    variables.set("PATH", (dir / "none").string());
    auto missing = platform::open_with_desktop(address);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, platform::ErrorKind::not_found);
}

}  // namespace
}  // namespace mirelo
