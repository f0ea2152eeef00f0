#include "catalogue/refresh.h"

namespace mirelo {

namespace {

bool is_unauthorised(const ApiError& error) {
    const auto* api = std::get_if<ApiError::Api>(&error.value);
    return api != nullptr && api->status == 401;
}

}  // namespace

Result<bool> refresh_catalogue(CatalogueHolder& holder) {
    auto envelope = api_request<Envelope>(holder.api_client(), "GET", "/launcher/catalogue");
    if (!envelope && is_unauthorised(envelope.error())) {
        // The service no longer takes the token: sign out and ask once more
        // as a guest. A failure to forget is no reason to stop.
        (void)holder.forget_token();
        // As a guest even when forgetting failed and the client kept the token.
        ApiClient guest = holder.api_client();
        guest.bearer_token.reset();
        envelope = api_request<Envelope>(guest, "GET", "/launcher/catalogue");
    }
    if (!envelope) {
        if (holder.has_catalogue()) return false;
        return std::unexpected(CoreError(std::move(envelope.error())));
    }
    auto catalogue = TRY(accept_downloaded_catalogue(holder.catalogue_store(), *envelope));
    holder.take_catalogue(std::move(catalogue));
    return true;
}

}  // namespace mirelo
