// Small overrides that several soldier action classes share word for word, each class with a
// copy of its own: an exit and a finish that only run the component base's, an exit that first
// finishes the action as a normal end would, and the start announcement that tells the other
// machines which action began (message 0x8050 to the soldier's id).
#include "game/entities/components/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/soldier_action.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"

namespace sa = soldier_action;

namespace {
constexpr u16 START_KIND = 0x8050;
namespace start_payload {
constexpr Field<u32, 0> flag_word;  // bit 0: sent by the machine that started the action
constexpr Field<u32, 4> id;         // the component id
constexpr Field<u32, 8> options;    // bit 0 would force the switch on the receiver
constexpr Field<u32, 12> word;      // the class's start word
constexpr u32 size = 16;
static_assert(fields_fit(size, flag_word, id, options, word));
}  // namespace start_payload

void announce(CpuContext& ctx, u32 c, u32 word) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, START_KIND, start_payload::size, 0u, 0u);
    if (m == 0) return;
    const u32 p = get(m, netmsg::payload);
    if (p == 0) return;
    // The pool hands its payload buffers out as the last sender left them; a stale options word
    // would force the switch on the receiving machines, so the whole payload starts at zero.
    for (u32 off = 0; off < start_payload::size; off += 4) wr32(p + off, 0);
    set(p, start_payload::flag_word, 1u);
    set(p, start_payload::id, get(c, sa::id));
    set(p, start_payload::word, word);
    const u32 e = sa::live_entity(c);
    const u32 to = e != 0 ? root_id(e, Flavour::id_vbase) : netmsg::ID_NONE;
    set(m, netmsg::route, to);
    set(m, netmsg::id, to);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}
}  // namespace

// a0 component, a1 ignored: the base exit (which reads no argument); v0 its answer.
GUEST_COPIES(action_exit_to_base, 0x08A33BA0, 0x08A34F5C, 0x08A35738, 0x08A35B94) {
    ctx.v0() = gcall<entry::component_release>(ctx, ctx.a0(), 0u);
}

// a0 component: the base finish.
GUEST_COPIES(action_finish_to_base, 0x08A33BBC, 0x08A3571C, 0x08A35B78) { gcall<entry::component_finish>(ctx, ctx.a0()); }

// a0 component: an action cut off ends as it would have ended by itself (its own finish, with
// whatever that tells the other machines), then leaves through the base exit. Some copies pass
// their own a1 on and some 0; the base exit reads none.
GUEST_COPIES(action_exit_finishing, 0x08A3418C, 0x08A34970, 0x08A36520, 0x08A36F80, 0x08A319AC, 0x08A320AC) {
    const u32 c = ctx.a0();
    gcall_virtual(ctx, c, sa::vslot::on_finished);
    ctx.v0() = gcall<entry::component_release>(ctx, c, 0u);
}

// a0 component: announces the start with its animation key as the start word.
GUEST_COPIES(action_announce_with_word, 0x08A341C4, 0x08A349A8, 0x08A369EC) {
    announce(ctx, ctx.a0(), get(ctx.a0(), sa::anim_key));
}

// a0 component: the same announcement with the action code as the start word (the input
// trigger action's copy).
GUEST_FUNCTION(action_announce_with_code, 0x08A34F78) { announce(ctx, ctx.a0(), (u32)get(ctx.a0(), sa::code)); }
