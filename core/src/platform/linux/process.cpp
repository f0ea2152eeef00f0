#include "platform/process.h"

#include "platform/linux/descriptor.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <thread>

#include "try.h"

extern char** environ;

namespace mirelo::platform {

namespace {

namespace fs = std::filesystem;
using posix::fail;
using posix::has_nul;

// The inherited environment with the changes applied, as NAME=value texts.
SysResult<std::vector<std::string>> child_environment(const ProcessLaunch& launch) {
    std::map<std::string, std::string, std::less<>> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text = *entry;
        auto equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        variables.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    for (const auto& [name, value] : launch.environment) {
        if (name.empty() || name.find('=') != std::string::npos || has_nul(name)) return fail("posix_spawn", EINVAL);
        if (value) {
            if (has_nul(*value)) return fail("posix_spawn", EINVAL);
            variables.insert_or_assign(name, *value);
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> texts;
    texts.reserve(variables.size());
    for (const auto& [name, value] : variables) texts.push_back(name + "=" + value);
    return texts;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A spawn settings object of the C library, destroyed with its owner when
// it was made.
template <class T, int (*init)(T*), int (*destroy)(T*)>
class SpawnObject {
public:
    SpawnObject() { error_ = init(&object_); }
    ~SpawnObject() {
        if (error_ == 0) destroy(&object_);
    }
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;

    int init_error() const { return error_; }
    T* get() { return &object_; }

private:
    T object_{};
    int error_ = 0;
};

using FileActions =
    SpawnObject<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init, ::posix_spawn_file_actions_destroy>;
using Attributes = SpawnObject<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

}  // namespace

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool is_process_running(std::uint32_t id) {
    // Zero and the negative numbers name groups of processes, not one.
    if (id == 0 || id > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) return false;
    // Signal 0 only checks; EPERM means the process exists but is not ours.
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
}

SysResult<ChildProcess> start_process(const ProcessLaunch& launch) {
    if (launch.program.empty() || has_nul(launch.program.native())) return fail("posix_spawn", EINVAL, launch.program);
    // The child changes its folder before it executes the program, so a
    // relative path is anchored to ours first. Nothing is looked up in PATH,
    // where a planted program could be found in place of the game's own.
    fs::path anchored = launch.program;
    if (anchored.is_relative()) {
        std::error_code error;
        anchored = fs::absolute(launch.program, error);
        if (error) return fail("getcwd", error.value());
    }
    const std::string& program = anchored.native();
    for (const auto& argument : launch.arguments) {
        if (has_nul(argument)) return fail("posix_spawn", EINVAL, launch.program);
    }

    std::vector<std::string> argument_texts;
    argument_texts.reserve(launch.arguments.size() + 1);
    argument_texts.push_back(launch.program.native());
    argument_texts.insert(argument_texts.end(), launch.arguments.begin(), launch.arguments.end());
    auto argv = pointers_to(argument_texts);

    auto environment_texts = TRY(child_environment(launch));
    auto envp = pointers_to(environment_texts);

    FileActions actions;
    if (actions.init_error() != 0) return fail("posix_spawn_file_actions_init", actions.init_error());
    if (launch.working_folder) {
        const std::string& folder = launch.working_folder->native();
        if (has_nul(folder)) return fail("posix_spawn", EINVAL, folder);
        if (int error = ::posix_spawn_file_actions_addchdir_np(actions.get(), folder.c_str()); error != 0) {
            return fail("posix_spawn_file_actions_addchdir_np", error, folder);
        }
    }
    // Descriptors the launcher holds (sockets, lock files, the log) are none
    // of the child's business, whether or not they were opened close-on-exec.
    if (int error = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3); error != 0) {
        return fail("posix_spawn_file_actions_addclosefrom_np", error);
    }
    if (launch.discard_output) {
        for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
            if (int error = ::posix_spawn_file_actions_addopen(actions.get(), stream, "/dev/null", O_WRONLY, 0);
                error != 0) {
                return fail("posix_spawn_file_actions_addopen", error);
            }
        }
    }

    // The child starts with no blocked signals and every signal at its
    // default, whatever the launcher's threads have set.
    Attributes attributes;
    if (attributes.init_error() != 0) return fail("posix_spawnattr_init", attributes.init_error());
    sigset_t no_signals;
    sigset_t all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    ::posix_spawnattr_setsigmask(attributes.get(), &no_signals);
    ::posix_spawnattr_setsigdefault(attributes.get(), &all_signals);
    ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t id = 0;
    int error = ::posix_spawn(&id, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
    if (error != 0) return fail("posix_spawn", error, launch.program);
    return ChildProcess(id);
}

SysResult<ProcessExit> ChildProcess::wait() {
    if (id_ <= 0) return fail("waitpid", ECHILD);
    int status = 0;
    while (::waitpid(id_, &status, 0) < 0) {
        if (errno != EINTR) return fail("waitpid", errno);
    }
    id_ = -1;
    if (WIFSIGNALED(status)) return ProcessExit{128 + WTERMSIG(status), WTERMSIG(status)};
    // Without WUNTRACED or WCONTINUED, waitpid reports only an exit or a
    // signal death.
    return ProcessExit{WEXITSTATUS(status), std::nullopt};
}

void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }

std::optional<fs::path> find_system_program(std::string_view name) {
    const char* search = std::getenv("PATH");
    std::string_view folders = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        std::size_t colon = folders.find(':');
        fs::path folder(folders.substr(0, colon));
        // An empty or relative entry means a folder of the launcher's
        // working folder, which is no place to find a system program.
        if (folder.is_absolute()) {
            fs::path candidate = folder / name;
            if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

SysResult<void> open_with_desktop(std::string_view address) {
    // A leading "-" would be read as an option of the opener.
    if (address.empty() || address.front() == '-' || has_nul(address)) return fail("xdg-open", EINVAL);
    auto opener = find_system_program("xdg-open");
    if (!opener) return fail("xdg-open", ENOENT, "xdg-open");
    ProcessLaunch launch;
    launch.program = *opener;
    launch.arguments = {std::string(address)};
    launch.discard_output = true;
    auto child = TRY(start_process(launch));
    // Nobody waits for the opener; a thread of its own reaps it so it
    // leaves no zombie behind.
    std::thread([child = std::move(child)]() mutable { (void)child.wait(); }).detach();
    return {};
}

}  // namespace mirelo::platform
