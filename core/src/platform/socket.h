#pragma once

// A TCP listener on the loopback interface and its connections, for the
// browser sign-in's callback.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace mirelo::platform {

class TcpConnection;
class TcpListener;

// Waits up to `limit` until `listener` (when given) has a connection waiting
// or one of `connections` has bytes or was closed; false when none did.
SysResult<bool> wait_for_any(const TcpListener* listener, std::span<TcpConnection* const> connections,
                             std::chrono::milliseconds limit);

class TcpConnection {
public:
    struct State;
    explicit TcpConnection(std::unique_ptr<State> state);
    TcpConnection(TcpConnection&&) noexcept;
    TcpConnection& operator=(TcpConnection&&) noexcept;
    ~TcpConnection();

    // Waits up to `limit` for bytes and reads once, at most `size` of them:
    // none when nothing came in time, an empty text when the peer closed.
    SysResult<std::optional<std::string>> read_once(std::size_t size, std::chrono::milliseconds limit);
    // Writes every byte.
    SysResult<void> write_all(std::string_view bytes);

private:
    friend SysResult<bool> wait_for_any(const TcpListener*, std::span<TcpConnection* const>, std::chrono::milliseconds);
    std::unique_ptr<State> state_;
};

class TcpListener {
public:
    struct State;
    explicit TcpListener(std::unique_ptr<State> state);
    TcpListener(TcpListener&&) noexcept;
    TcpListener& operator=(TcpListener&&) noexcept;
    ~TcpListener();

    // Bound to 127.0.0.1 with a port the system chooses.
    static SysResult<TcpListener> bind_loopback();

    SysResult<std::uint16_t> port() const;
    // The next connection, or none when none came within `limit`.
    SysResult<std::optional<TcpConnection>> accept(std::chrono::milliseconds limit);

private:
    friend SysResult<bool> wait_for_any(const TcpListener*, std::span<TcpConnection* const>, std::chrono::milliseconds);
    std::unique_ptr<State> state_;
};

}  // namespace mirelo::platform
