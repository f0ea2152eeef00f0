#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "install/folder_paths.h"
#include "install/record.h"
#include "json/record.h"

namespace mirelo {

// What a swap does, written whole before the first file moves and deleted
// only after the new install record is in place, so carrying out the same
// journal again finishes an interrupted swap.
struct Journal {
    std::string build;
    std::vector<std::string> replace;  // staged new versions, target manifest order
    std::vector<std::string> remove;   // paths the new build no longer has
    InstallIndex index;                // the record once the swap is done

    friend bool operator==(const Journal&, const Journal&) = default;
};

std::string write_journal_text(const Journal& journal);

// The journal a swap left in `folder`: none when there is no journal file, an
// error when there is one that does not read.
[[nodiscard]] Result<std::optional<Journal>> read_swap_journal(const std::filesystem::path& folder);

// Called after every rename of an apply; an error it returns stops the apply
// there, as a crash would.
using AfterRename = std::function<Result<void>()>;

// Moves the current versions aside into `previous`, the staged files into
// place, writes the journal's record, deletes the journal and the staging
// folder. Every path is checked before anything moves. Where the new build
// has a file and a folder stands, only the old build's files below it go
// aside; anything else there fails the apply ("move aside") and stays.
[[nodiscard]] Result<void> apply_swap_journal(const std::filesystem::path& folder, const Journal& journal,
                                              const AfterRename& after_rename = {});

// Finishes a swap left pending; nothing to do without a journal file. A
// journal that cannot be read or applied is an error, and stays on disk.
[[nodiscard]] Result<void> replay_swap_journal(const std::filesystem::path& folder);

// The engine's swap once everything is staged: drops the old `previous`,
// keeps a copy of the folder's record for the files about to go aside,
// writes the journal, then applies it.
[[nodiscard]] Result<void> write_and_apply_swap_journal(const std::filesystem::path& folder, const Journal& journal);

}  // namespace mirelo

namespace mirelo::json {

template <>
struct RecordTraits<Journal> {
    static constexpr std::string_view name = "Journal";
    static constexpr auto fields = std::tuple{
        field("build", &Journal::build),
        field("replace", &Journal::replace),
        field("remove", &Journal::remove),
        field("index", &Journal::index),
    };
};

}  // namespace mirelo::json
