// Everything translated code uses: declaration forms, typed calls, record views, conversions
// and guards. A game source includes this and its directory's generated "entries.h".
#pragma once
#include "game/toolkit/arith.h"
#include "game/toolkit/call.h"
#include "game/toolkit/conv.h"
#include "game/toolkit/entry.h"
#include "game/toolkit/guard.h"
#include "game/toolkit/record.h"
