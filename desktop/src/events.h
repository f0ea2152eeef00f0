#pragma once

// The payloads of the events the page listens for, each a record written
// through its table. The page's fixtures in ui/tests/fixtures show the same
// keys in the same order, and a test holds the two together.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace mirelo::desktop {

// install-progress: the engine's report as the page reads it.
struct InstallProgressEvent {
    struct Progress {
        std::string phase;
        std::string build;
        std::uint64_t done_bytes = 0;
        std::uint64_t total_bytes = 0;
        std::uint64_t files_done = 0;
        std::uint64_t files_total = 0;
        std::uint64_t bytes_per_second = 0;
        std::uint64_t downloaded_bytes = 0;
        std::optional<std::string> message;
    };
    std::string game;
    Progress progress;
};

// install-done.
struct InstallDoneEvent {
    std::string game;
    std::string build;
    std::uint64_t changed_files = 0;
    std::uint64_t downloaded_bytes = 0;
    std::uint64_t reused_bytes = 0;
    std::optional<double> seconds;  // none when the clock gave no finite figure
    bool repair = false;
};

// install-error, also the end of a cancelled install.
struct InstallErrorEvent {
    std::string game;
    std::string message;
    bool cancelled = false;
};

// game-exited: the code is none when it could not be read.
struct GameExitedEvent {
    std::string game;
    std::optional<std::int64_t> code;
};

// confirm-quit: the tray's quit, asked of the player while something runs.
struct ConfirmQuitEvent {
    bool busy = false;
    bool running = false;
};

// The payload as the page receives it, compact.
template <json::Record Event>
std::string event_json(const Event& event) {
    return json::write_document(event, json::Style::compact);
}

}  // namespace mirelo::desktop

namespace mirelo::json {

template <>
struct RecordTraits<desktop::InstallProgressEvent::Progress> {
    using Progress = desktop::InstallProgressEvent::Progress;
    static constexpr std::string_view name = "InstallProgress";
    static constexpr auto fields = std::tuple{
        field("phase", &Progress::phase),
        field("build", &Progress::build),
        field("done_bytes", &Progress::done_bytes),
        field("total_bytes", &Progress::total_bytes),
        field("files_done", &Progress::files_done),
        field("files_total", &Progress::files_total),
        field("bytes_per_second", &Progress::bytes_per_second),
        field("downloaded_bytes", &Progress::downloaded_bytes),
        field("message", &Progress::message),
    };
};

template <>
struct RecordTraits<desktop::InstallProgressEvent> {
    using Event = desktop::InstallProgressEvent;
    static constexpr std::string_view name = "InstallProgressEvent";
    static constexpr auto fields = std::tuple{
        field("game", &Event::game),
        field("progress", &Event::progress),
    };
};

template <>
struct RecordTraits<desktop::InstallDoneEvent> {
    using Event = desktop::InstallDoneEvent;
    static constexpr std::string_view name = "InstallDoneEvent";
    static constexpr auto fields = std::tuple{
        field("game", &Event::game),
        field("build", &Event::build),
        field("changedFiles", &Event::changed_files),
        field("downloadedBytes", &Event::downloaded_bytes),
        field("reusedBytes", &Event::reused_bytes),
        field("seconds", &Event::seconds),
        field("repair", &Event::repair),
    };
};

template <>
struct RecordTraits<desktop::InstallErrorEvent> {
    using Event = desktop::InstallErrorEvent;
    static constexpr std::string_view name = "InstallErrorEvent";
    static constexpr auto fields = std::tuple{
        field("game", &Event::game),
        field("message", &Event::message),
        field("cancelled", &Event::cancelled),
    };
};

template <>
struct RecordTraits<desktop::GameExitedEvent> {
    using Event = desktop::GameExitedEvent;
    static constexpr std::string_view name = "GameExitedEvent";
    static constexpr auto fields = std::tuple{
        field("game", &Event::game),
        field("code", &Event::code),
    };
};

template <>
struct RecordTraits<desktop::ConfirmQuitEvent> {
    using Event = desktop::ConfirmQuitEvent;
    static constexpr std::string_view name = "ConfirmQuitEvent";
    static constexpr auto fields = std::tuple{
        field("busy", &Event::busy),
        field("running", &Event::running),
    };
};

}  // namespace mirelo::json
