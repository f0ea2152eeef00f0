#pragma once

// A program run as a child process for the program-level tests: its
// standard output and error read through pipes, its environment given.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace mirelo::testing {

struct Finished {
    int exit_code = -1;  // -1 when it had to be killed
    std::string out;
    std::string err;
};

// The process's own environment with some variables replaced or added and
// some removed.
inline std::vector<std::string> environment_with(const std::map<std::string, std::string>& changes,
                                                 const std::set<std::string>& removed = {}) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        auto name = text.substr(0, text.find('='));
        if (!changes.contains(name) && !removed.contains(name)) entries.push_back(text);
    }
    for (const auto& [name, value] : changes) entries.push_back(name + "=" + value);
    return entries;
}

class Child {
public:
    Child(const std::string& program, std::vector<std::string> arguments, std::vector<std::string> environment,
          const std::string& working_folder = "") {
        int out[2];
        int err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        if (!working_folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (spawned != 0) throw std::runtime_error("spawn " + program);
    }
    ~Child() {
        if (!exit_code_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        if (err_ >= 0) close(err_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of standard output without its line feed; none when the
    // stream ends or nothing comes in time.
    std::optional<std::string> read_line(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            if (auto end = out_text_.find('\n', line_start_); end != std::string::npos) {
                std::string line = out_text_.substr(line_start_, end - line_start_);
                line_start_ = end + 1;
                return line;
            }
            if (std::chrono::steady_clock::now() >= deadline || !pump(100)) {
                if (std::chrono::steady_clock::now() >= deadline || out_closed_) return std::nullopt;
            }
        }
    }

    // Reads both streams until standard error holds `piece`; false when the
    // stream ends or nothing comes in time.
    bool wait_for_error_text(std::string_view piece, std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (err_text_.find(piece) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline || err_closed_) return false;
            pump(100);
        }
        return true;
    }

    // Reads both streams to their end and waits for the exit; kills the
    // child after `limit`.
    Finished finish(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while ((!out_closed_ || !err_closed_) && std::chrono::steady_clock::now() < deadline) pump(100);
        while (!exit_code_ && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return Finished{exit_code_.value_or(-1), out_text_, err_text_};
    }

    // Stops reading standard error, so the child's next write to it fails.
    void close_standard_error() {
        close(err_);
        err_ = -1;
        err_closed_ = true;
    }

    int pid() const { return pid_; }
    void signal(int number) { kill(pid_, number); }

private:
    // Reads what is there; false when nothing came within `milliseconds`.
    bool pump(int milliseconds) {
        std::vector<pollfd> wanted;
        if (!out_closed_) wanted.push_back({out_, POLLIN, 0});
        if (!err_closed_) wanted.push_back({err_, POLLIN, 0});
        if (wanted.empty()) return false;
        if (poll(wanted.data(), wanted.size(), milliseconds) <= 0) return false;
        for (const auto& each : wanted) {
            if (each.revents == 0) continue;
            char buffer[4096];
            auto count = read(each.fd, buffer, sizeof buffer);
            bool is_out = each.fd == out_;
            if (count <= 0) {
                (is_out ? out_closed_ : err_closed_) = true;
            } else {
                (is_out ? out_text_ : err_text_).append(buffer, static_cast<std::size_t>(count));
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool out_closed_ = false;
    bool err_closed_ = false;
    std::string out_text_;
    std::string err_text_;
    std::size_t line_start_ = 0;
    std::optional<int> exit_code_;
};

}  // namespace mirelo::testing
