#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/process.h"
#include "records/catalogue.h"
#include "records/settings.h"

namespace mirelo {

// What a game is started with besides its catalogue record, worked out by
// the caller from its settings, folders and sign-in.
struct GameStart {
    std::filesystem::path folder;                       // the game's install folder
    Environment environment = Environment::production;  // picks the service address it is given
    std::optional<std::string> token;                   // none when signed out
    std::string channel;
    // Put into the build's data-folder argument; not created here.
    std::filesystem::path data_folder;
};

// Starts the game's executable in its own folder, without waiting for it.
// Its environment is the launcher's with MIRELO_API, MIRELO_CHANNEL and
// MIRELO_TOKEN set, or MIRELO_TOKEN removed when signed out; its one
// argument, when the build asks for one, is the data-folder argument.
// Fails with NotInstalled when no executable is found, and with "start {}"
// when the system refuses it.
[[nodiscard]] Result<platform::ChildProcess> spawn_game(const Game& game, const GameStart& start);

}  // namespace mirelo
