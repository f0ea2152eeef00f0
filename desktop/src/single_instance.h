#pragma once

// One desktop program per user: the first start holds the instance lock and
// listens; a later start hands its command line to it and ends.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "deep_link.h"
#include "hand_over.h"
#include "platform/instance.h"

namespace mirelo::desktop {

// Called on the listener's own thread for each hand-over; the shell moves it
// to the main thread.
using SecondStartHandler = std::function<void(SecondStart)>;

struct InstanceOptions {
    std::filesystem::path folder;  // holds the lock file and the socket
    std::string name;              // their file names' stem
    // How long a later start waits for the running one to take its arguments.
    std::chrono::milliseconds wait = std::chrono::seconds(10);
};

// The runtime folder (or, without one, a private folder in the temp folder,
// else in the player's cache folder) and the product's bundle identifier.
// Fails when none of them can be had; the program then stops rather than run
// without the guard.
Result<InstanceOptions> default_instance_options();

// The first start's claim: it listens on a thread of its own until destroyed.
// Destroying it stops the thread, removes the socket and frees the lock, so a
// program that starts its own successor destroys it first.
class SingleInstance {
public:
    SingleInstance(platform::InstanceListener listener, SecondStartHandler on_second_start);
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

private:
    void serve();

    platform::InstanceListener listener_;
    SecondStartHandler on_second_start_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// What a start found. `instance` set: this is the only running copy. Unset:
// another copy runs and this one should end with exit code 0; `handed_over`
// says whether that copy took the arguments in time.
struct InstanceStart {
    std::unique_ptr<SingleInstance> instance;
    bool handed_over = false;
};

// Claims the instance, or hands `self` to the copy that holds it, waiting at
// most `options.wait`. Fails only when the lock or socket cannot be set up at
// all; the caller then stops, since a second window would go unnoticed.
Result<InstanceStart> start_single_instance(const InstanceOptions& options, const SecondStart& self,
                                            SecondStartHandler on_second_start);

// This process's own arguments and working folder, for `start_single_instance`.
SecondStart this_start(int argc, const char* const* argv);

// "library", or "game:{id}": the payload of `deep-link` and the answer of
// `take_deep_link`.
std::string deep_link_text(const DeepLink& link);

// The window-free half of a second start: the first deep link among its
// arguments (program path first) replaces `pending`, which `lock` guards for
// that one store, and its text is returned for the `deep-link` event. None
// when there was no link: `pending` stays as it was and only the window
// comes up.
std::optional<std::string> accept_second_start(std::mutex& lock, std::optional<DeepLink>& pending,
                                               std::span<const std::string> arguments);

}  // namespace mirelo::desktop
