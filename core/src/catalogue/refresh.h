#pragma once

#include "api/client.h"
#include "base/result.h"
#include "catalogue/signed_catalogue.h"
#include "records/catalogue.h"

namespace mirelo {

// What the catalogue refresh needs of the object that owns the client, the
// sign-in and the current catalogue.
class CatalogueHolder {
public:
    virtual ~CatalogueHolder() = default;

    virtual const ApiClient& api_client() const = 0;
    virtual CatalogueStore catalogue_store() const = 0;
    virtual bool has_catalogue() const = 0;
    // Deletes the saved sign-in and clears the client's token.
    virtual Result<void> forget_token() = 0;
    // Makes `catalogue` the current one and runs what follows a new list
    // (the take-over of the older launcher's installs).
    virtual void take_catalogue(Catalogue catalogue) = 0;
};

// Fetches, checks and keeps a fresh catalogue. True when one was taken,
// false when the service failed but a catalogue is loaded; an error when the
// service failed with none loaded, or when a received list fails its check.
Result<bool> refresh_catalogue(CatalogueHolder& holder);

}  // namespace mirelo
