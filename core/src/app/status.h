#pragma once

// A game's status for the signed-in account, as both programs ask for it.

#include <expected>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/endpoints.h"
#include "app/core_app.h"
#include "json/record.h"
#include "json/value.h"
#include "records/catalogue.h"

namespace mirelo {

struct Status {
    StatusAccount account;
    std::string grade;
    std::vector<std::string> channels;

    friend bool operator==(const Status&, const Status&) = default;
};

// GET /launcher/games/{id}/status. A reply that does not read as a Status
// is "unexpected reply: {}".
Expected<Status, ApiError> fetch_game_status(const ApiClient& client, const Game& game);

// The same through the core object; a 401 also forgets the saved sign-in.
Expected<Status, ApiError> account_status(CoreApp& core, const Game& game);

// Tells the service, forgets the sign-in and reloads the game list without
// it. The service's answer and the reload's failure change nothing: the
// player is signed out here either way.
void sign_out(CoreApp& core);

// The record as the programs answer it: keys in byte order, a missing
// display name as null.
json::Value status_to_json(const Status& status);

}  // namespace mirelo

namespace mirelo::json {

template <>
struct RecordTraits<Status> {
    static constexpr std::string_view name = "Status";
    static constexpr auto fields = std::tuple{
        field("account", &Status::account),
        field("grade", &Status::grade),
        field("channels", &Status::channels),
    };
};

}  // namespace mirelo::json
