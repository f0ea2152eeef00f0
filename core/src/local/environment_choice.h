#pragma once

#include "records/settings.h"

namespace mirelo {

// The environment a program asks for at start. Both programs pass staging
// for their --staging flag and keep otherwise.
enum class EnvironmentChoice { production, staging, keep };

// The environment of the run: the chosen one, or with keep the saved one.
Environment chosen_environment(EnvironmentChoice choice, Environment saved);

}  // namespace mirelo
