#include "studio/signing.h"
