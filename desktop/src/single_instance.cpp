/*
 * Makes the first start the one that listens and turns each later start into a message to it.
 * start_single_instance claims the folder and name; the winner gets a SingleInstance, whose thread
 * receives, decodes and passes on messages, while a later start sends its arguments and gets no
 * instance. Both have to use the same folder and name to meet.
 */
#include "single_instance.h"

#include <fmt/format.h>

#include <string_view>
#include <system_error>
#include <utility>

#include "product/product.h"

namespace mirelo::desktop {

Result<InstanceOptions> default_instance_options() {
    InstanceOptions options;
    options.name = product().ids.bundle_identifier;
    auto folder = platform::instance_folder(options.name);
    // Without a runtime folder, somebody else may hold the temp folder's
    // name; a folder of the player's own keeps the guard rather than none.
    if (!folder) folder = platform::private_instance_folder(options.name);
    if (!folder) return std::unexpected(CoreError(std::move(folder).error()).with_context("claim the single instance"));
    options.folder = std::move(*folder);
    return options;
}

SingleInstance::SingleInstance(platform::InstanceListener listener, SecondStartHandler on_second_start)
    : listener_(std::move(listener)), on_second_start_(std::move(on_second_start)) {
    // Started in the body, once the listener, the handler and the flag are ready, because serve
    // uses them at once.
    thread_ = std::thread([this] { serve(); });
}

// The flag is set before the listener stops, so the loop sees it when receive returns; the join
// keeps the members alive until serve is done. The handler must not destroy this object, as the
// thread would then join itself.
SingleInstance::~SingleInstance() {
    stopping_ = true;
    listener_.stop();
    thread_.join();
}

void SingleInstance::serve() {
    while (!stopping_) {
        auto received = listener_.receive(std::chrono::hours(1));
        if (!received) {
            // Accepting failed (out of descriptors, say): try again shortly
            // rather than spin or stop answering later starts.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        // A wait that ends without a message just starts the next one, after another look at
        // `stopping_`.
        if (!*received) continue;
        // Messages that do not decode are dropped. Calling an empty std::function would throw,
        // hence the second test.
        if (auto start = decode_second_start(**received); start && on_second_start_)
            on_second_start_(std::move(*start));
    }
}

Result<InstanceStart> start_single_instance(const InstanceOptions& options, const SecondStart& self,
                                            SecondStartHandler on_second_start) {
    auto claimed = platform::claim_instance(options.folder, options.name);
    if (!claimed)
        return std::unexpected(CoreError(std::move(claimed.error())).with_context("claim the single instance"));
    // Two layers: the Result fails when claiming went wrong, while an empty value inside it means
    // another copy holds the claim.
    if (*claimed) {
        return InstanceStart{std::make_unique<SingleInstance>(std::move(**claimed), std::move(on_second_start)), false};
    }
    // The start ends either way; a copy that does not answer in time only
    // misses this start's arguments.
    auto sent = platform::send_to_instance(options.folder, options.name, encode_second_start(self), options.wait);
    return InstanceStart{nullptr, sent.has_value()};
}

SecondStart this_start(int argc, const char* const* argv) {
    SecondStart start;
    for (int at = 0; at < argc; ++at) start.arguments.emplace_back(argv[at]);
    std::error_code ignored;
    // With the error_code form, an unreadable working folder gives an empty text and not an
    // exception.
    start.working_folder = std::filesystem::current_path(ignored).string();
    return start;
}

std::string deep_link_text(const DeepLink& link) {
    if (link.kind == DeepLink::Kind::Game) return fmt::format("game:{}", link.game_id);
    return "library";
}

std::optional<std::string> accept_second_start(std::mutex& lock, std::optional<DeepLink>& pending,
                                               std::span<const std::string> arguments) {
    for (const auto& argument : arguments) {
        if (auto link = parse_deep_link(argument)) {
            // Made before `link` is moved into `pending`, and outside the lock.
            std::string text = deep_link_text(*link);
            std::lock_guard held(lock);
            pending = std::move(link);
            return text;
        }
    }
    return std::nullopt;
}

}  // namespace mirelo::desktop
