/*
 * Reads a manifest, a manifest that may be null, or a single file entry from a reader the caller
 * has already positioned.
 */
#include "records/manifest.h"

namespace mirelo {

json::Parsed<Manifest> read_manifest_json(json::Reader& reader) { return json::read<Manifest>(reader); }

json::Parsed<std::optional<Manifest>> read_optional_manifest(json::Reader& reader) {
    return json::read<std::optional<Manifest>>(reader);
}

json::Parsed<ManifestFile> read_manifest_file(json::Reader& reader) { return json::read<ManifestFile>(reader); }

}  // namespace mirelo
