#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "install/control.h"
#include "install/record.h"
#include "records/manifest.h"

namespace mirelo {

// The steps an install reports, in the order they run; the engine runs the
// first six, the desktop program runs the prerequisite installers after it.
enum class InstallPhase {
    checking,
    indexing,
    patching,
    downloading,
    assembling,
    finishing,
    prerequisites,
};

// The phase's name in progress records, "checking".
std::string_view phase_name(InstallPhase phase);

// The player's label of a phase, "Checking your files".
std::string_view phase_label(InstallPhase phase);

struct ProgressCounts {
    std::uint64_t done_bytes = 0;
    std::uint64_t total_bytes = 0;
    std::uint64_t files_done = 0;
    std::uint64_t files_total = 0;
    std::uint64_t downloaded_bytes = 0;
    std::uint64_t bytes_per_second = 0;

    friend bool operator==(const ProgressCounts&, const ProgressCounts&) = default;
};

// One progress report of an install.
struct InstallProgress {
    InstallPhase phase = InstallPhase::checking;
    std::string build;
    ProgressCounts counts;
    std::optional<std::string> message;

    friend bool operator==(const InstallProgress&, const InstallProgress&) = default;
};

// Called synchronously, in the order of the reports, from the engine's thread.
using ProgressCallback = std::function<void(InstallProgress)>;

void report_progress(const ProgressCallback& callback, const Manifest& manifest, InstallPhase phase,
                     const ProgressCounts& counts);

// Where a chunk's bytes can be read locally.
struct StoredChunk {
    std::filesystem::path path;

    friend bool operator==(const StoredChunk&, const StoredChunk&) = default;
};
struct ChunkInFile {
    std::filesystem::path path;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    friend bool operator==(const ChunkInFile&, const ChunkInFile&) = default;
};
using ChunkLocation = std::variant<StoredChunk, ChunkInFile>;

// The state of one install run, dropped when it ends.
struct InstallRun {
    std::set<std::string, std::less<>> good;                      // manifest files found correct
    std::vector<const ManifestFile*> changed;                     // the rest, in manifest order
    std::vector<std::string> removed;                             // installed paths the target lacks
    std::map<std::string, ChunkLocation, std::less<>> chunk_map;  // chunk key to its local bytes
    std::set<std::string, std::less<>> patched;                   // changed files built by a patch
    InstallIndex record;                                          // as read at the start
};

// Waits while the install is paused and ends it with Cancelled once it is
// cancelled; looks every 200 ms.
[[nodiscard]] Result<void> poll_control(const InstallControl& control);

}  // namespace mirelo
