#pragma once

// One running copy of a program per user: a lock file that the running copy
// holds, and a local socket beside it on which later starts hand it a message.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace mirelo::platform {

// The largest message a later start may hand over; a longer one is refused.
inline constexpr std::size_t max_instance_message = 1024 * 1024;

// The folder for `name`'s lock and socket: $XDG_RUNTIME_DIR when it is set to
// an absolute path, otherwise "{temp}/{name}-{uid}", created with mode 0700
// and used only when it is a real folder of this user that nobody else may
// enter.
SysResult<std::filesystem::path> instance_folder(std::string_view name);

// The player's own folder for when `instance_folder` refuses the temp one:
// "{cache}/{name}", the cache being $XDG_CACHE_HOME when it is an absolute
// path, else "~/.cache"; held to the same rules (made with mode 0700, a real
// folder of this user that nobody else may enter).
SysResult<std::filesystem::path> private_instance_folder(std::string_view name);

// The running copy's side: the held lock and the listening socket. Destroying
// it removes the socket and then frees the lock.
class InstanceListener {
public:
    struct State;
    explicit InstanceListener(std::unique_ptr<State> state);
    InstanceListener(InstanceListener&&) noexcept;
    InstanceListener& operator=(InstanceListener&&) noexcept;
    ~InstanceListener();

    // Waits up to `limit` for one message from a process of this user and
    // acknowledges it. A connection of another user, a bad or oversized
    // frame, or a peer that stalls for 2 s is closed unanswered, and the wait
    // goes on. None when `limit` passed or `stop` was called.
    SysResult<std::optional<std::string>> receive(std::chrono::milliseconds limit);

    // Makes a waiting `receive` and every later one return none at once.
    // Safe from any thread.
    void stop();

    const std::filesystem::path& socket_path() const;

private:
    std::unique_ptr<State> state_;
};

// Takes "{folder}/{name}.lock" without waiting. Taken: a socket left behind by
// a copy that ended uncleanly is removed and "{folder}/{name}.sock" listened
// on. None when a running copy holds the lock.
SysResult<std::optional<InstanceListener>> claim_instance(const std::filesystem::path& folder, std::string_view name);

// Hands `message` to the copy that holds the lock and waits for its
// acknowledgement, all within `limit`; while its socket is missing or refuses
// (it may still be starting, or a crashed copy left it), it tries again.
// Fails when the time runs out, the listener belongs to another user, or it
// closes the connection unanswered.
SysResult<void> send_to_instance(const std::filesystem::path& folder, std::string_view name, std::string_view message,
                                 std::chrono::milliseconds limit);

}  // namespace mirelo::platform
