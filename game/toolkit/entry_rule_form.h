// The declaration form of an entry rule, read by tools/gen_dispatch.py (game/toolkit/entry_rules.h
// says what the rules mean). Light on purpose: a game source with rules includes only this.
#pragma once

#define GUEST_ENTRY_RULE(fn, ...) static_assert(sizeof(&::fn) != 0u, #fn);
