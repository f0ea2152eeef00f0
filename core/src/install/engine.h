#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/result.h"
#include "install/control.h"
#include "install/progress.h"
#include "install/source.h"
#include "records/manifest.h"

namespace mirelo {

struct InstallOutcome {
    std::string build;
    std::uint64_t changed_files = 0;     // files built by patch or from chunks
    std::uint64_t downloaded_bytes = 0;  // patch bytes received plus decoded bytes of chunks fetched
    std::uint64_t reused_bytes = 0;      // bytes of the files built from chunks that needed no download
    double seconds = 0;                  // the whole call

    friend bool operator==(const InstallOutcome&, const InstallOutcome&) = default;
};

// Brings `folder` (which need not exist) to the build `manifest` describes,
// already verified by the caller. Finishes an interrupted swap first, trusts
// files whose size and time match the install record (hashes every file in
// verify mode, which also takes no chunks from the installed build), reuses
// every local chunk it can, fetches patches or the missing chunks, builds
// new files in staging and swaps them in through the journal, keeping the
// replaced ones for one rollback. Until the journal is written, a failure or
// a cancel leaves the game files and the record as they were and keeps the
// fetched chunks for the next run; a cancel is honoured up to the moment the
// journal is written, even during a transfer. A build that would write through a link
// inside the folder is refused before anything is fetched. Blocking; runs on
// the caller's thread, with the hashing of installed files and the chunk
// downloads on a few workers of its own.
[[nodiscard]] Result<InstallOutcome> install_build(const std::filesystem::path& folder,
                                                   std::shared_ptr<const DownloadSource> source,
                                                   const ProgressCallback& progress, const Manifest& manifest,
                                                   std::shared_ptr<const InstallControl> control, bool verify);

}  // namespace mirelo
