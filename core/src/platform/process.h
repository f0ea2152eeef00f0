#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace mirelo::platform {

std::uint32_t current_process_id();

// Whether a process of that id exists, whoever's it is; a reused id answers
// true, which errs on the side of leaving its files alone.
bool is_process_running(std::uint32_t id);

// A write to a closed pipe or socket fails with an error instead of ending
// the process; children still start with the default.
void ignore_broken_pipes();

// What to start: a program with its arguments, given as a vector and never
// through a shell, in a working folder, with the inherited environment
// changed by `environment` in order (a value sets the variable, none removes
// it). The standard streams are inherited; no other descriptor is.
struct ProcessLaunch {
    // Never looked up in PATH: a relative path, even a bare name, is taken
    // from the launcher's working folder, not the child's.
    std::filesystem::path program;
    std::vector<std::string> arguments;  // after the program's own name
    std::optional<std::filesystem::path> working_folder;
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    // Standard output and error go to /dev/null instead, for helpers whose
    // chatter must not mix with the launcher's own output.
    bool discard_output = false;
};

// How a process ended.
struct ProcessExit {
    // The exit code; for a process ended by a signal, 128 plus the signal's
    // number, as shells report it, so it never reads as success.
    int code = 0;
    // The signal that ended the process; none when it exited by itself.
    std::optional<int> signal;
};

// A started process. Destroying the handle neither waits for nor stops it.
class ChildProcess {
public:
    explicit ChildProcess(int id) : id_(id) {}
    ChildProcess(ChildProcess&& other) noexcept : id_(std::exchange(other.id_, -1)) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        id_ = std::exchange(other.id_, -1);
        return *this;
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int id() const { return id_; }

    // Blocks until the process ends. Call once.
    SysResult<ProcessExit> wait();

private:
    int id_;
};

SysResult<ChildProcess> start_process(const ProcessLaunch& launch);

// The first executable file of that name in the folders of PATH that are
// absolute; none when there is none.
std::optional<std::filesystem::path> find_system_program(std::string_view name);

// Opens an address or a folder with the desktop's handler (xdg-open), the
// address as one argument, its output discarded, not waited for.
SysResult<void> open_with_desktop(std::string_view address);

}  // namespace mirelo::platform
