// The game toolchain's language support library: operator new and delete over the game heap.
// Translated functions (a0 = size or block, v0 = block) that the start-up finds in the image by
// their entry rules (reserved addresses until then); our code reaches them through
// gcall<entry::cxx_operator_new> and the like.
//
// operator new has no new-handler and no exception: a heap that cannot serve the request is
// fatal ("out of game memory"), so code that the game runs after a failed allocation is never
// reached and is not translated. A request of 0 takes 1 byte; delete of 0 does nothing.
#pragma once
#include "game/libcxx/entries.h"
