// The free-flight companion's (class side of type 0x8006) own operations: its stream pair, a
// class version word in front of the companion base's state, and its body set-up.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/players/records/entries.h"
#include "game/simulation/entries.h"

namespace {
constexpr u32 BODY_BASE_BACK = 12;
constexpr Field<u32, 4> body_handle;  // on the virtual base the word at vtable - 12 names
}  // namespace

// a0 companion, a1 stream.
GUEST_FUNCTION(free_flight_companion_write, 0x08A1F86C) {
    const u32 c = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, entry::free_flight_companion_version.get());
    gcall<entry::companion_write_b>(ctx, c, s);
}

// a0 companion, a1 stream. The version word is read and not used.
GUEST_FUNCTION(free_flight_companion_read, 0x08A1F8B4) {
    const u32 c = ctx.a0(), s = ctx.a1();
    GuestFrame frame(ctx, 4);
    gcall<entry::stream_read_u32>(ctx, s, frame.at(0));
    gcall<entry::companion_read_b>(ctx, c, s);
}

// a0 companion.
GUEST_REGION(free_flight_companion_body_setup, 0x08A1F8F8, 0x08A1F92C) {
    using L = free_flight_companion_body_setup_label;
    if (const L at = GUEST_LABEL(free_flight_companion_body_setup); at != L::at_08A1F8F8) label_fatal(ctx, at);
    const u32 c = ctx.a0();
    gcall<entry::companion_body_rebuild>(ctx, c);
    const u32 base = c + rd32(rd32(c) - BODY_BASE_BACK);
    const u32 b = get(base, body_handle);
    if (b == 0) return;
    gcall<entry::simbody_set_flag23>(ctx, b, 1u);
    gcall<entry::simbody_set_flag22>(ctx, b, 1u);
}
