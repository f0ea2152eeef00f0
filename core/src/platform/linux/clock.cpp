#include "platform/clock.h"

#include <time.h>

namespace mirelo::platform {

std::uint64_t wall_clock_seconds() {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
    // tv_sec already rounds down: tv_nsec is never negative.
    return now.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(now.tv_sec);
}

}  // namespace mirelo::platform
