/*
 * A production or staging choice returns at once, so the saved environment counts only when keep
 * leaves the switch.
 */
#include "local/environment_choice.h"

namespace mirelo {

Environment chosen_environment(EnvironmentChoice choice, Environment saved) {
    switch (choice) {
        case EnvironmentChoice::production: return Environment::production;
        case EnvironmentChoice::staging: return Environment::staging;
        case EnvironmentChoice::keep: break;
    }
    return saved;
}

}  // namespace mirelo
