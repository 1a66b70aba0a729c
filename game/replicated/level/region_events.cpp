// The region's remaining operations from its class table: firing one of its five event ids,
// the latch's switch-off step, the frame step, whether it exists in the running game type, and
// its whole record sent to another machine as message 109.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/match_events/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/region.h"

namespace {
constexpr u32 ACTIVATION_SLOT = 2;  // carries the id of what met the condition
constexpr u16 MSG_RECORD = 109;
constexpr u32 FIRST_BUFFER = 92;  // the stream's starting buffer; it grows for a longer record

void fire_slot(CpuContext& ctx, u32 r, u32 i) {
    // Only five slots exist; any other index fires nothing.
    if (i >= saved_slots::EVENT_COUNT) return;
    const u16 e = rd16(r + saved_slots::id_at(i));
    if (e == saved_slots::NO_EVENT) return;
    const u32 source = i == ACTIVATION_SLOT ? region_activator(ctx, r) : get(r, oroot::id);
    const u16 fired = i == ACTIVATION_SLOT ? rd16(r + saved_slots::id_at(ACTIVATION_SLOT)) : e;
    gcall<entry::event_fire_id>(ctx, u32{entry::timed_event_dispatch}, u32{fired}, source, 0.0f);
}

u32 in_game_type(CpuContext& ctx, u32 r) {
    if (gcall<entry::region_category_flag_6>(ctx, r) != 0 &&
        gcall<entry::has_local_authority>(ctx, static_cast<u32>(entry::session_game_type.get())) == 0)
        return 0;
    return gcall<entry::presence_in_game_type>(ctx, r + GAME_OBJECT_GATE_AT) != 0 ? 1u : 0u;
}

// The record goes into a memory stream on the guest stack over a buffer it owns, so a record
// longer than the first buffer grows it instead of being cut; the message carries exactly the
// bytes written. A message that comes without payload memory goes back to the pool unsent.
void send_state(CpuContext& ctx, u32 r, u32 target) {
    GuestFrame frame(ctx, memstream::size);
    const u32 s = frame.at(0);
    memstream_make(s, gcall<entry::cxx_operator_new_array>(ctx, FIRST_BUFFER), FIRST_BUFFER, false, true);  // never 0
    gcall_virtual(ctx, r, region::SAVE, s);
    const u32 n = get(s, memstream::position);
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{MSG_RECORD}, n, u32{get(r, oroot::type_id)}, 0u);
    if (m != 0) {
        set(m, netmsg::route, target);
        set(m, netmsg::id, get(r, oroot::id));
        set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
        if (const u32 p = get(m, netmsg::payload)) {
            stream_copy(ctx, p, get(s, memstream::buffer), n);
            gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
        } else {
            gcall<entry::netmsg_release>(ctx, m);
        }
    }
    set(s, stream_base::vtable, u32{entry::region_stream_closed_vtable});
    const u32 buf = get(s, memstream::buffer);
    if (get(s, memstream::growable) != 0 && get(s, memstream::read_only) == 0 && buf != 0)
        gcall<entry::cxx_operator_delete_array>(ctx, buf);
}
}  // namespace

// a0 region, a1 slot index: fires the slot's event id, with the activator's id for slot 2 and
// the region's own id for the others.
GUEST_REGION(region_fire_event_slot, 0x08ACE5E0, 0x08ACE624) {
    using L = region_fire_event_slot_label;
    switch (const L at = GUEST_LABEL(region_fire_event_slot)) {
    case L::at_08ACE5E0:
        fire_slot(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08ACE624:  // at the fire call: which registers hold its arguments is not known
        label_fatal(ctx, at);
    }
}

// a0 region: the latch's switch-off step, skipped while the level flag byte is set.
GUEST_REGION(region_settle, 0x08ACE5AC, 0x08ACE5C8) {
    using L = region_settle_label;
    switch (GUEST_LABEL(region_settle)) {
    case L::at_08ACE5AC:
        if (entry::level_variant_b.get() == 0) gcall<entry::condition_latch_test_off>(ctx, ctx.a0());
        break;
    case L::at_08ACE5C8:  // the return
        break;
    }
}

// a0 region and the rest as given: the latch's frame step.
GUEST_FUNCTION(region_update, 0x08ACD81C) { gcall<entry::condition_latch_step>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); }

// a0 region; v0 1 when its gate's game-type mask holds the running type; a category-6 region also
// needs the local authority.
GUEST_FUNCTION(region_in_game_type, 0x08ACD758) { ctx.v0() = in_game_type(ctx, ctx.a0()); }

// a0 region, a1 target (a route or a peer's id).
GUEST_REGION(region_send_state, 0x08ACD838, 0x08ACD95C) {
    using L = region_send_state_label;
    switch (GUEST_LABEL(region_send_state)) {
    case L::at_08ACD838:
        send_state(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08ACD95C:  // the return
        break;
    }
}
