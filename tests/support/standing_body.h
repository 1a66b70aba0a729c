// A dynamic body behind its handle, given to a world object so that the object's stand test
// takes its ordinary path: a world object with a body of its own kind asks the body whether it
// rests on a surface.
#pragma once
#include "game/replicated/base/world_object.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace standing_body {
// The handle and its body take this many bytes from the address given.
constexpr u32 BODY_AT = 0x80, BYTES = BODY_AT + simbody::size;

// Lays out a handle at `at` with its body after it and hands it to `obj`.
inline void give(u32 obj, u32 at) {
    guest_fill(at, 0, BYTES);
    set(at, simhandle::motion_type, u32{simbody::MOTION_DYNAMIC});
    set(at, simhandle::body, at + BODY_AT);
    set(obj, wobj::body, at);
}
// Whether the body of the handle at `at` rests on a surface.
inline void stands(u32 at, bool on) {
    const u32 body = at + BODY_AT;
    const u32 bit = simbody::bit(simbody::SUPPORTED_BY_SURFACE);
    set(body, simbody::flags, on ? get(body, simbody::flags) | bit : get(body, simbody::flags) & ~bit);
}
}  // namespace standing_body
