#pragma once

// Whether a game needs an install or update, and what it would cost: the
// rule both programs answer with.

#include <cstdint>
#include <optional>
#include <string>

#include "api/endpoints.h"
#include "app/core_app.h"
#include "base/result.h"
#include "json/record.h"
#include "json/writer.h"
#include "records/catalogue.h"

namespace mirelo {

inline constexpr std::uint64_t install_space_reserve = 536'870'912;

struct UpdateCheck {
    std::string channel;
    std::string build;
    std::optional<std::string> installed;
    bool needed = false;
    std::uint64_t total_bytes = 0;
    std::uint64_t download_bytes = 0;
    std::optional<std::string> notes;
    std::optional<std::string> installed_notes;
    std::uint64_t space_needed = 0;
    std::optional<std::string> min_launcher;
    bool launcher_too_old = false;

    friend bool operator==(const UpdateCheck&, const UpdateCheck&) = default;
};

// The free bytes an install needs: the growth of the build, the changed
// bytes (staged beside the old files), a tenth of the build for the chunk
// store and a fixed reserve; every sum saturates.
std::uint64_t install_space_needed(std::uint64_t total_bytes, std::uint64_t installed_size, std::uint64_t changed);

// Asks the service for the game's channel and compares it with the folder's
// install record and the game's settings. Only a failed channel request
// fails: a manifest that cannot be had gives estimates from the channel.
Result<UpdateCheck> check_update(const CoreApp& core, const Game& game,
                                 const ManifestCheck& check = verify_signed_manifest);

// The record with its keys in the order above.
std::string update_check_text(const UpdateCheck& update, json::Style style);

}  // namespace mirelo

namespace mirelo::json {

template <>
struct RecordTraits<UpdateCheck> {
    static constexpr std::string_view name = "UpdateCheck";
    static constexpr auto fields = std::tuple{
        field("channel", &UpdateCheck::channel),
        field("build", &UpdateCheck::build),
        field("installed", &UpdateCheck::installed),
        field("needed", &UpdateCheck::needed),
        field("total_bytes", &UpdateCheck::total_bytes),
        field("download_bytes", &UpdateCheck::download_bytes),
        field("notes", &UpdateCheck::notes),
        field("installed_notes", &UpdateCheck::installed_notes),
        field("space_needed", &UpdateCheck::space_needed),
        field("min_launcher", &UpdateCheck::min_launcher),
        field("launcher_too_old", &UpdateCheck::launcher_too_old),
    };
};

}  // namespace mirelo::json
