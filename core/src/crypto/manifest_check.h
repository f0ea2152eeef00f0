#pragma once

#include <string_view>

#include "base/result.h"
#include "records/envelope.h"
#include "records/manifest.h"

namespace mirelo {

// Opens a downloaded manifest envelope: its format word, the game's release
// key's signature, the payload as a Manifest, the manifest's format word and
// version, then each file's path and chunk sizes. The build id is the
// callers' to compare.
[[nodiscard]] Result<Manifest> verify_signed_manifest(const Envelope& envelope, std::string_view format_prefix,
                                                      std::string_view release_key);

}  // namespace mirelo
