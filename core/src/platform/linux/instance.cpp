/*
 * Lets one process hold a name within a folder and lets later starts pass it a message.
 * claim_instance locks a lock file and listens on a Unix socket beside it; a start that finds the
 * lock taken gets no listener and can call send_to_instance. A message travels as a four-byte
 * length, highest byte first, then its bytes, and the reader answers with one byte. Both ends
 * check that the other runs as the same user. The holder calls receive repeatedly, and stop() ends
 * its wait through an eventfd.
 */
#include "platform/instance.h"

#include "platform/environment.h"
#include "platform/linux/descriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <thread>

namespace mirelo::platform {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long one connection may take to deliver its frame; a peer that stalls
// must not keep later starts waiting for long.
constexpr auto connection_limit = std::chrono::seconds(2);
// Pause between connection attempts while the holder may still be starting.
constexpr auto retry_pause = std::chrono::milliseconds(50);
// Sent once the whole message has been read. It says the message arrived, not that anything was
// done with it.
constexpr char acknowledgement = '\x06';

enum class Wait { ready, timed_out, stopped };

// Waits for `events` on `fd` until `deadline`, or until `wake` (when not -1)
// becomes readable.
SysResult<Wait> wait_for(int fd, short events, Clock::time_point deadline, int wake) {
    while (true) {
        // Rounding up matters: 0.4 ms left would otherwise become 0 and the loop would spin until
        // the deadline. A passed deadline becomes 0, so the descriptors still get one look. The
        // cap keeps the value within int, and a 150 s wait runs as polls of 60, 60 and 30 s.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd entries[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        int ready = ::poll(entries, wake >= 0 ? 2 : 1, static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return posix::fail("poll", errno);
        }
        // Checked first, so a stop wins over a connection that is ready at the same moment.
        if (wake >= 0 && entries[1].revents != 0) return Wait::stopped;
        // Errors and hang-ups count as ready too; the caller's next call on the descriptor brings
        // out the actual error.
        if (entries[0].revents != 0) return Wait::ready;
        if (Clock::now() >= deadline) return Wait::timed_out;
    }
}

std::optional<sockaddr_un> socket_address(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The path needs room for a closing NUL, which the zeroed struct supplies. Linux has 108 bytes
    // here, so 107 fit and 108 are refused.
    if (text.size() >= sizeof address.sun_path || posix::has_nul(text)) return std::nullopt;
    std::copy(text.begin(), text.end(), address.sun_path);
    return address;
}

// The effective user of the process at the other end, as it was when the
// connection was made.
std::optional<uid_t> peer_user(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
    return credentials.uid;
}

// The name becomes part of a file or folder name, so a slash or a dot entry could lead to another
// folder.
SysResult<void> check_name(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos || posix::has_nul(name) || name == "." ||
        name == "..") {
        return posix::fail("instance name", EINVAL);
    }
    return {};
}

// Reads exactly `size` bytes: false when the peer closed, stalled past
// `deadline`, failed, or `wake` fired first.
bool read_exact(int fd, char* out, std::size_t size, Clock::time_point deadline, int wake) {
    while (size > 0) {
        // Reads first and waits only when nothing is there. The deadline is fixed by the caller,
        // so a peer sending one byte at a time gains no extra time.
        ssize_t got = ::recv(fd, out, size, MSG_DONTWAIT);
        if (got > 0) {
            out += got;
            size -= static_cast<std::size_t>(got);
            continue;
        }
        if (got == 0) return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        auto waited = wait_for(fd, POLLIN, deadline, wake);
        if (!waited || *waited != Wait::ready) return false;
    }
    return true;
}

// One accepted connection: its message when it came from this user in one
// well-formed frame, none otherwise.
std::optional<std::string> read_frame(int fd, int wake) {
    auto user = peer_user(fd);
    // Another user's connection is dropped before any of its bytes are read.
    if (!user || *user != ::geteuid()) return std::nullopt;
    auto deadline = Clock::now() + connection_limit;
    unsigned char header[4];
    if (!read_exact(fd, reinterpret_cast<char*>(header), sizeof header, deadline, wake)) return std::nullopt;
    // The bytes 0, 0, 1, 2 give 256 + 2 = 258. Widening each byte first keeps the top shift out of
    // a signed int.
    std::uint32_t size = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                         (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    // Tested before the string is allocated, so a huge length cannot claim memory. The maximum
    // itself is allowed.
    if (size > max_instance_message) return std::nullopt;
    std::string message(size, '\0');
    // A length of 0 reads nothing and succeeds, so an empty message is a valid one, distinct from
    // no message.
    if (!read_exact(fd, message.data(), message.size(), deadline, wake)) return std::nullopt;
    // The sender gives up on its own deadline, so a lost answer costs nothing.
    [[maybe_unused]] ssize_t sent = ::send(fd, &acknowledgement, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    return message;
}

SysResult<void> send_all(int fd, std::string_view bytes, Clock::time_point deadline, const fs::path& path) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal that would end
        // the process. A send may take part of the bytes; the rest goes in the next round.
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return posix::fail("send", errno, path);
        if (TRY(wait_for(fd, POLLOUT, deadline, -1)) != Wait::ready) return posix::fail("send", ETIMEDOUT, path);
    }
    return {};
}

// Makes `folder` with mode 0700 when it is missing, and gives it only when it
// is a real folder (no link) of this user that nobody else may enter.
SysResult<fs::path> private_folder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return posix::fail("mkdir", errno, folder);
    auto opened = TRY(posix::open_file(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    struct stat status {};
    if (::fstat(opened.get(), &status) != 0) return opened.fail("fstat", errno);
    // The mask covers all group and other bits: 0700 passes, 0750 leaves 050 and is refused. Owner
    // and mode are read from the opened folder, so a swap of the name before this point does not
    // matter.
    if (status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
        return std::unexpected(
            SystemError::from_kind("instance folder", ErrorKind::permission_denied, "not a private folder of this user")
                .with_context(fmt::format("use {}", folder.string())));
    }
    return folder;
}

}  // namespace

// An absolute XDG_RUNTIME_DIR is returned as it is, without the name in it. Otherwise name "app"
// and user 1000 give a folder like /tmp/app-1000, where the user number keeps different users
// apart.
SysResult<fs::path> instance_folder(std::string_view name) {
    TRY(check_name(name));
    if (auto runtime = environment_variable("XDG_RUNTIME_DIR"); runtime && fs::path(*runtime).is_absolute()) {
        return fs::path(*runtime);
    }
    // A failed lookup leaves an empty path, which the next test replaces, so the error code itself
    // is not needed.
    std::error_code ignored;
    fs::path temp = fs::temp_directory_path(ignored);
    if (temp.empty() || !temp.is_absolute()) temp = "/tmp";
    // Anyone may have made that name first in a shared temp folder.
    return private_folder(temp / fmt::format("{}-{}", name, ::geteuid()));
}

// Prefers an absolute XDG_CACHE_HOME, then .cache under an absolute HOME; relative values are
// passed over. Unlike instance_folder it does not fall back to a temp folder but fails.
SysResult<fs::path> private_instance_folder(std::string_view name) {
    TRY(check_name(name));
    fs::path cache;
    if (auto variable = environment_variable("XDG_CACHE_HOME"); variable && fs::path(*variable).is_absolute()) {
        cache = *variable;
    } else if (auto home = environment_variable("HOME"); home && fs::path(*home).is_absolute()) {
        cache = fs::path(*home) / ".cache";
    } else {
        return std::unexpected(SystemError::from_kind("instance folder", ErrorKind::not_found,
                                                      "neither XDG_CACHE_HOME nor HOME names a folder"));
    }
    // Makes one level only, so a missing parent of the cache folder is an error.
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) return posix::fail("mkdir", errno, cache);
    return private_folder(cache / name);
}

// The order of the members is part of the design: they are destroyed in reverse, so lock must stay
// first to be released last.
struct InstanceListener::State {
    posix::FileDescriptor lock;
    posix::FileDescriptor socket;
    posix::FileDescriptor wake;
    fs::path socket_path;

    State(posix::FileDescriptor lock, posix::FileDescriptor socket, posix::FileDescriptor wake, fs::path socket_path)
        : lock(std::move(lock)),
          socket(std::move(socket)),
          wake(std::move(wake)),
          socket_path(std::move(socket_path)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // Members close after this runs, the lock last: nobody else can have
    // bound the name while it is held, so the file removed is ours.
    ~State() { ::unlink(socket_path.c_str()); }
};

InstanceListener::InstanceListener(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstanceListener::InstanceListener(InstanceListener&&) noexcept = default;
// Assigning over a live listener destroys its old State, which removes that socket file and frees
// that lock.
InstanceListener& InstanceListener::operator=(InstanceListener&&) noexcept = default;
InstanceListener::~InstanceListener() = default;

// Needs a listener that has not been moved from.
const fs::path& InstanceListener::socket_path() const { return state_->socket_path; }

// Nothing reads the eventfd back, so it stays readable: a wait in progress ends, and so does each
// later receive. The listener cannot be resumed after this. An eventfd takes writes of eight
// bytes, hence the 64-bit value.
void InstanceListener::stop() {
    if (!state_) return;
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(state_->wake.get(), &one, sizeof one);
}

// An empty result means the time ran out or stop() was called; the two look the same. Connections
// that bring no valid message are dropped and the wait goes on with the same deadline. One
// accepted just before the deadline still gets its own connection_limit, so the call can overrun
// by about two seconds.
SysResult<std::optional<std::string>> InstanceListener::receive(std::chrono::milliseconds limit) {
    if (!state_) return posix::fail("accept", EBADF);
    auto deadline = Clock::now() + limit;
    while (true) {
        if (TRY(wait_for(state_->socket.get(), POLLIN, deadline, state_->wake.get())) != Wait::ready) {
            return std::optional<std::string>{};
        }
        int fd = ::accept4(state_->socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // The caller may have gone between poll and accept. The socket does not block, so that
            // shows up as an error to retry rather than a hang.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) continue;
            return posix::fail("accept", errno, state_->socket_path);
        }
        posix::FileDescriptor connection(fd, state_->socket_path);
        if (auto message = read_frame(connection.get(), state_->wake.get())) return message;
    }
}

// Three outcomes: a listener when the name is now ours, an empty optional when another process
// holds it, and an error for anything else.
SysResult<std::optional<InstanceListener>> claim_instance(const fs::path& folder, std::string_view name) {
    TRY(check_name(name));
    fs::path lock_path = folder / fmt::format("{}.lock", name);
    fs::path socket_path = folder / fmt::format("{}.sock", name);
    auto address = socket_address(socket_path);
    // Checked before the lock file is made, so a path that is too long leaves nothing behind.
    if (!address) return posix::fail("bind", ENAMETOOLONG, socket_path);

    auto lock = TRY(posix::open_file(lock_path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600));
    // The kernel drops this lock when the holder's descriptor closes, a crash included, so a
    // leftover lock file does not block a new start. Nothing here deletes that file: a process
    // could then lock a new file while another still holds the old one.
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::optional<InstanceListener>{};
        if (errno != EINTR) return lock.fail("flock", errno);
    }

    // Holding the lock, any socket under the name is a crashed copy's.
    if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) return posix::fail("unlink", errno, socket_path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return posix::fail("socket", errno);
    posix::FileDescriptor socket(fd, socket_path);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return socket.fail("bind", errno);
    }
    int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) {
        // unlink may overwrite errno, so the eventfd error is saved first. No State exists yet to
        // remove the socket file, so it is done by hand.
        int code = errno;
        ::unlink(socket_path.c_str());
        return posix::fail("eventfd", code);
    }
    // From here the State owns the lock and the socket file, and the error returns below clean up
    // through its destructor.
    auto state = std::make_unique<InstanceListener::State>(std::move(lock), std::move(socket),
                                                           posix::FileDescriptor(wake_fd, ""), socket_path);
    // The peer check is the real gate; the mode only keeps others from trying.
    if (::chmod(socket_path.c_str(), 0600) != 0) return posix::fail("chmod", errno, socket_path);
    // Connections are refused until this call, so the mode above is in place before the first one.
    // A sender that comes too early gets ECONNREFUSED and tries again.
    if (::listen(state->socket.get(), 16) != 0) return state->socket.fail("listen", errno);
    return std::optional<InstanceListener>(InstanceListener(std::move(state)));
}

// One deadline covers connecting, sending and waiting for the answer. Success means the holder has
// read the whole message; after a timeout it may or may not have.
SysResult<void> send_to_instance(const fs::path& folder, std::string_view name, std::string_view message,
                                 std::chrono::milliseconds limit) {
    TRY(check_name(name));
    fs::path socket_path = folder / fmt::format("{}.sock", name);
    // The reader drops longer messages without an answer, so refusing here gives a clear error.
    if (message.size() > max_instance_message) return posix::fail("send", EMSGSIZE, socket_path);
    auto address = socket_address(socket_path);
    if (!address) return posix::fail("connect", ENAMETOOLONG, socket_path);
    auto deadline = Clock::now() + limit;

    std::optional<posix::FileDescriptor> connection;
    while (!connection) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return posix::fail("socket", errno);
        // Each attempt gets a fresh socket, and a failed one closes at the end of the round.
        posix::FileDescriptor socket(fd, socket_path);
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
            connection.emplace(std::move(socket));
            break;
        }
        int code = errno;
        // Missing or refusing: the holder is still starting up, or its
        // socket is a crashed copy's; a full backlog drains.
        bool may_pass = code == ENOENT || code == ECONNREFUSED || code == EAGAIN || code == EINTR;
        // Gives up when the pause would reach the deadline. With a limit of 120 ms the tries come
        // at about 0, 50 and 100 ms; with a limit of 0 there is still one.
        if (!may_pass || Clock::now() + retry_pause >= deadline) return socket.fail("connect", code);
        std::this_thread::sleep_for(retry_pause);
    }

    auto user = peer_user(connection->get());
    // Checked before sending, so the message does not go to a listener of another user.
    if (!user || *user != ::geteuid()) {
        return std::unexpected(
            SystemError::from_kind("connect", ErrorKind::permission_denied, "the listener belongs to another user")
                .with_context(fmt::format("connect {}", socket_path.string())));
    }

    auto size = static_cast<std::uint32_t>(message.size());
    // Must match read_frame, highest byte first: a size of 258 becomes 0, 0, 1, 2, as each cast
    // keeps the low eight bits.
    std::string frame{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                      static_cast<char>(size)};
    frame.append(message);
    TRY(send_all(connection->get(), frame, deadline, socket_path));

    char answer = 0;
    while (true) {
        if (TRY(wait_for(connection->get(), POLLIN, deadline, -1)) != Wait::ready) {
            return posix::fail("recv", ETIMEDOUT, socket_path);
        }
        ssize_t got = ::recv(connection->get(), &answer, 1, MSG_DONTWAIT);
        if (got == 1 && answer == acknowledgement) return {};
        // Zero means the holder closed without an answer, as it does when it rejects a frame or is
        // stopped midway. A wrong byte is treated the same way.
        if (got >= 0) return posix::fail("recv", ECONNRESET, socket_path);
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return posix::fail("recv", errno, socket_path);
    }
}

}  // namespace mirelo::platform
