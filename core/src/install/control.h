#pragma once

#include <atomic>
#include <cstdint>

namespace mirelo {

// Steers one running install. The program's commands write it; the engine
// only reads it, without a lock.
struct InstallControl {
    std::atomic<std::uint64_t> bandwidth_limit{0};  // bytes per second, 0 for no limit
    std::atomic<bool> paused{false};
    std::atomic<bool> cancel{false};
};

}  // namespace mirelo
