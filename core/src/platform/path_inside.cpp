#include "platform/path_inside.h"

#include <algorithm>
#include <optional>

#include "platform/fs.h"
#include "platform/tree_copy.h"

namespace mirelo::platform {

namespace fs = std::filesystem;

bool path_text_within(const fs::path& inner, const fs::path& outer) {
    // A separator at the end of `outer` leaves an empty last component that
    // names the same folder; a path below it has a name there instead.
    auto outer_last = outer.end();
    if (outer.has_relative_path() && !outer.has_filename()) --outer_last;
    auto [outer_end, inner_at] = std::mismatch(outer.begin(), outer_last, inner.begin(), inner.end());
    return outer_end == outer_last;
}

// A path that does not exist yet is judged by its nearest existing parent;
// the walk then climbs through "..", which the system resolves to the real
// parent folder whatever links led there. A climb that cannot finish
// answers yes, so a move it cannot judge is refused rather than risked.
bool resolves_inside(const fs::path& inner, const fs::path& outer) {
    auto outer_identity = file_identity(outer);
    if (!outer_identity) return false;
    fs::path at = inner;
    while (!path_exists(at)) {
        if (!at.has_relative_path()) return false;
        at = at.parent_path();
    }
    std::optional<FileIdentity> below;
    for (int depth = 0; depth < 4096; ++depth) {
        auto identity = file_identity(at);
        if (!identity) return true;
        if (*identity == *outer_identity) return true;
        if (below && *identity == *below) return false;  // the root is its own parent
        below = *identity;
        at /= "..";
    }
    return true;
}

}  // namespace mirelo::platform
