#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace mirelo::platform {

std::uint32_t current_process_id();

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

}  // namespace mirelo::platform
