#pragma once

// The per-user settings store for layers that have a settings.h of their own (ht08ctl's JSON
// keys): the same store, reached by a name that does not clash.
#include "settings.h"
