#pragma once

#include <string>
#include <vector>

#include "app/core_app.h"
#include "app/install_road.h"
#include "base/result.h"
#include "console.h"

namespace mirelo::cli {

// One run of the console program on its arguments (without the program's
// name): the command line read, the core loaded, the command dispatched.
// Every output but the error report goes to `console` while it runs.
// `install_services` reach `install` and `verify`.
[[nodiscard]] Result<void> run_cli(std::vector<std::string> arguments, const Console& console,
                                   CoreServices services = {}, const InstallRoadServices& install_services = {});

// run_cli, then the error report on `console.err` after a failure; the
// process's exit code.
int cli_main(std::vector<std::string> arguments, const Console& console, CoreServices services = {},
             const InstallRoadServices& install_services = {});

}  // namespace mirelo::cli
