#include "platform/socket.h"

#include "platform/linux/descriptor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace mirelo::platform {

namespace {

// Waits until `fd` is readable: true when it is, false when `limit` passed.
SysResult<bool> wait_readable(int fd, std::chrono::milliseconds limit, std::string_view operation) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return posix::fail(operation, errno);
    }
}

}  // namespace

struct TcpConnection::State {
    posix::FileDescriptor socket;
};

struct TcpListener::State {
    posix::FileDescriptor socket;
};

TcpConnection::TcpConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}
TcpConnection::TcpConnection(TcpConnection&&) noexcept = default;
TcpConnection& TcpConnection::operator=(TcpConnection&&) noexcept = default;
TcpConnection::~TcpConnection() = default;

SysResult<std::optional<std::string>> TcpConnection::read_once(std::size_t size, std::chrono::milliseconds limit) {
    if (!state_) return posix::fail("recv", EBADF);
    if (!TRY(wait_readable(state_->socket.get(), limit, "poll"))) return std::optional<std::string>{};
    std::string bytes(size, '\0');
    while (true) {
        ssize_t got = ::recv(state_->socket.get(), bytes.data(), bytes.size(), 0);
        if (got >= 0) {
            bytes.resize(static_cast<std::size_t>(got));
            return std::optional<std::string>(std::move(bytes));
        }
        if (errno != EINTR) return posix::fail("recv", errno);
    }
}

SysResult<void> TcpConnection::write_all(std::string_view bytes) {
    if (!state_) return posix::fail("send", EBADF);
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a browser that hung up must not kill the program.
        ssize_t sent = ::send(state_->socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return posix::fail("send", errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

TcpListener::TcpListener(std::unique_ptr<State> state) : state_(std::move(state)) {}
TcpListener::TcpListener(TcpListener&&) noexcept = default;
TcpListener& TcpListener::operator=(TcpListener&&) noexcept = default;
TcpListener::~TcpListener() = default;

SysResult<TcpListener> TcpListener::bind_loopback() {
    // Non-blocking, so an accept after a ready poll never waits for a
    // connection that went away meanwhile.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return posix::fail("socket", errno);
    posix::FileDescriptor socket(fd, "127.0.0.1:0");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return posix::fail("bind", errno);
    }
    if (::listen(socket.get(), 16) != 0) return posix::fail("listen", errno);
    return TcpListener(std::make_unique<State>(State{std::move(socket)}));
}

SysResult<std::uint16_t> TcpListener::port() const {
    if (!state_) return posix::fail("getsockname", EBADF);
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(state_->socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return posix::fail("getsockname", errno);
    }
    return ntohs(address.sin_port);
}

SysResult<std::optional<TcpConnection>> TcpListener::accept(std::chrono::milliseconds limit) {
    if (!state_) return posix::fail("accept", EBADF);
    if (!TRY(wait_readable(state_->socket.get(), limit, "poll"))) return std::optional<TcpConnection>{};
    while (true) {
        int fd = ::accept4(state_->socket.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            auto state = std::make_unique<TcpConnection::State>(TcpConnection::State{posix::FileDescriptor(fd, "")});
            return std::optional<TcpConnection>(TcpConnection(std::move(state)));
        }
        // A connection that went away before it was taken is no failure.
        if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) {
            if (errno != EINTR) return std::optional<TcpConnection>{};
            continue;
        }
        return posix::fail("accept", errno);
    }
}

SysResult<bool> wait_for_any(const TcpListener* listener, std::span<TcpConnection* const> connections,
                             std::chrono::milliseconds limit) {
    std::vector<pollfd> entries;
    entries.reserve(connections.size() + 1);
    if (listener != nullptr) {
        if (!listener->state_) return posix::fail("poll", EBADF);
        entries.push_back({listener->state_->socket.get(), POLLIN, 0});
    }
    for (const TcpConnection* connection : connections) {
        if (!connection->state_) return posix::fail("poll", EBADF);
        entries.push_back({connection->state_->socket.get(), POLLIN, 0});
    }
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        int ready = ::poll(entries.data(), entries.size(), static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) return posix::fail("poll", errno);
    }
}

}  // namespace mirelo::platform
