/*
 * Reads catalogue text through the field tables in the header.
 */
#include "records/catalogue.h"

namespace mirelo {

json::Parsed<Catalogue> read_catalogue(std::string_view text) { return json::read_document<Catalogue>(text); }

}  // namespace mirelo
