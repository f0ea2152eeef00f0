#include "commands.h"

namespace mirelo::cli {

Result<void> install_command(CoreApp&, const Game&, bool, const std::optional<std::string>&, const Console&) {
    return std::unexpected(CoreError::message("install is not built yet"));
}

}  // namespace mirelo::cli
