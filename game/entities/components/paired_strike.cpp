// The paired strike: two entities strike together. The initiator works out where both stand and
// which way they face, places itself and hands the partner's holder a payload that enters the
// partner's own paired strike in the passive role; both then play a clip of their clip table
// picked by the variant drawn at the request. When the component's start message arrives from
// another machine, the handler here either grants it (sending it again on the objects route,
// forced) or refuses it.
//
// Every payload built here is cleared first: its word 2 would otherwise force the holder's
// switch, and bit 1 of its flags would read as a grant, with whatever the stack or pool held.
// A forced flag is honoured only on the objects route, the one the handler's own grant takes:
// the network layer does not relay a client's message on that route, so a peer cannot claim a
// grant by setting the bit itself.
//
// The later labels of enter sit after calls and inside its branches; nothing says which registers
// carry the component or the payload there, so entering at one of them is fatal.
#include "game/engine/engine.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/clip_table.h"
#include "game/entities/components/entries.h"
#include "game/entities/components/paired_strike.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/pool/node_pool.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/resources/entries.h"

using namespace pstrike;

namespace {
constexpr u16 KIND_START = 0x8050, KIND_REFUSE = 0x8051;
constexpr u32 NONE = netmsg::ID_NONE;
constexpr u32 COLUMN_INITIATOR = 67, COLUMN_PASSIVE = 71;
constexpr u32 SET_ON_PLACE = 0x80000, CLIP_ON_PLACE = 0x300000, SET_ON_CLIP = 0x10002;
// Slots of the component's table and of the entity's.
constexpr VOff ON_LOCAL_ENTER = 28_vb, CLIP_BLEND_TIME = 84_vb, IS_EXCLUSIVE = 104_vb;
constexpr VOff PLACE = 188_vb;

// A payload record in the caller's stack frame, cleared before use.
class StackPayload {
public:
    explicit StackPayload(CpuContext& ctx) : frame_(ctx, 64) { guest_fill(frame_.base(), 0, 64); }
    u32 at() const { return frame_.base(); }

private:
    GuestFrame frame_;
};

u32 id_or_none(u32 entity) { return entity == 0 ? NONE : controllable::id_of(entity); }
u32 holder_of(u32 entity) { return get(entity, controllable::components); }
u32 current_of(u32 holder) { return get(holder, compholder::current); }
u32 entity_by_id(CpuContext& ctx, u32 id) {
    return gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, id, 1u);
}
bool yes(CpuContext& ctx, u32 obj, VOff slot) { return (gcall_virtual(ctx, obj, slot) & 0xFFu) != 0; }
void copy_words(u32 to, u32 from, u32 bytes) {
    for (u32 off = 0; off < bytes; off += 4) wr32(to + off, rd32(from + off));
}
void set_pair_bit(u32 comp, u32 bit, bool on) {
    set(comp, pair_flags, (get(comp, pair_flags) & ~bit) | (on ? bit : 0u));
}

// Both parties run their paired strike, each naming the other as its partner.
bool confirmed(CpuContext& ctx, u32 p) {
    const u32 a = entity_by_id(ctx, get(p, payload::self_id));
    const u32 b = entity_by_id(ctx, get(p, payload::other_id));
    if (a == 0 || b == 0) return false;
    const u32 ha = holder_of(a), hb = holder_of(b);
    if (ha == 0 || hb == 0) return false;
    const u32 ca = current_of(ha), cb = current_of(hb);
    if (ca == 0 || cb == 0 || get(ca, acomp::id) != ID || get(cb, acomp::id) != ID) return false;
    return get(ca, partner) == controllable::id_of(b) && get(cb, partner) == controllable::id_of(a);
}

// A party's running component lets it be drawn into a paired strike.
bool free_for_pair(CpuContext& ctx, u32 holder) {
    const u32 cur = current_of(holder);
    if (cur == 0) return true;
    return !yes(ctx, cur, IS_EXCLUSIVE) && get(cur, acomp::id) != ID;
}

bool allowed(CpuContext& ctx, u32 msg) {
    if (!netmsg::payload_holds(msg, payload::size)) return false;
    const u32 p = get(msg, netmsg::payload);
    if ((get(p, payload::flags) & payload::FORCED) != 0 && get(msg, netmsg::route) == netmsg::ROUTE_OBJECTS) return true;
    const u32 a = entity_by_id(ctx, get(p, payload::self_id));
    const u32 b = entity_by_id(ctx, get(p, payload::other_id));
    if (a == 0 || b == 0) return false;
    if (gcall<entry::soldier_is_hostile_target>(ctx, a, b) != 1 || gcall<entry::soldier_is_hostile_target>(ctx, b, a) != 1)
        return false;
    const u32 ha = holder_of(a), hb = holder_of(b);
    if (ha == 0 || hb == 0) return false;
    return free_for_pair(ctx, ha) && free_for_pair(ctx, hb);
}

// The answer goes on the objects route, reliably, named after the request's id word.
void answer(CpuContext& ctx, u32 m, u32 request) {
    set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
    set(m, netmsg::id, get(request, netmsg::id));
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

void handle_request(CpuContext& ctx, u32 msg) {
    // A request shorter than its payload is taken and nothing is done with it.
    if (!netmsg::payload_holds(msg, payload::size)) return;
    const u32 p = get(msg, netmsg::payload);
    if (allowed(ctx, msg)) {
        const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{KIND_START}, payload::size, 0u, 0u);
        if (m == 0 || get(m, netmsg::payload) == 0) return;
        const u32 q = get(m, netmsg::payload);
        copy_words(q, p, payload::size);
        set(q, payload::flags, (get(q, payload::flags) | payload::FORCED) & ~payload::FIRST);
        answer(ctx, m, msg);
        return;
    }
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{KIND_REFUSE}, refusal::size, 0u, 0u);
    if (m == 0 || get(m, netmsg::payload) == 0) return;
    const u32 q = get(m, netmsg::payload);
    guest_fill(q, 0, refusal::size);
    set(q, refusal::tag, refusal::TAG);
    set(q, refusal::self_id, get(p, payload::self_id));
    set(q, refusal::other_id, get(p, payload::other_id));
    answer(ctx, m, msg);
}

u32 forced_bit(CpuContext& ctx, u32 comp) { return yes(ctx, comp, IS_EXCLUSIVE) ? payload::FORCED : 0u; }

// The partner learns that the pair is on.
void notify_partner(CpuContext& ctx, u32 comp, u32 entity, u32 p) {
    const u32 other = get(comp, partner);
    if (other == NONE) return;
    const u32 e = entity_by_id(ctx, other);
    if (e == 0 || holder_of(e) == 0) return;
    StackPayload n(ctx);
    set(n.at(), payload::component, get(p, payload::component));
    set(n.at(), payload::self_id, other);
    set(n.at(), payload::other_id, id_or_none(entity));
    set(n.at(), payload::variant, get(p, payload::variant));
    copy_words(n.at() + payload::position, entry::vec3_zero, 12);
    copy_words(n.at() + payload::facing_x.offset, entry::vec2_zero, 8);
    set(n.at(), payload::flags, forced_bit(ctx, comp) | payload::CONFIRMED);
    gcall<entry::component_holder_switch_to_id>(ctx, holder_of(e), ID, n.at());
}

u32 pick_clip(CpuContext& ctx, u32 entity, u32 column) {
    const u32 table = gcall_virtual(ctx, entity, cliptable::TABLE);
    return cliptable::pick(table, gcall_virtual(ctx, entity, cliptable::ROW), column);
}

// Stands the entity at the held pose and starts the pair's clip.
u32 place_and_start(CpuContext& ctx, u32 comp, u32 entity, u32 p) {
    StackPayload rot(ctx);
    const u32 dir = rot.at() + 48;
    wrf(dir, get(comp, facing_x));
    wrf(dir + 4, 0.0f);
    wrf(dir + 8, get(comp, facing_z));
    gcall<entry::basis_from_direction>(ctx, rot.at(), dir);
    set(comp, pose_hold, u8{0});
    gcall_virtual(ctx, entity, PLACE, comp + held_position, rot.at());
    set(comp, acomp::flags, get(comp, acomp::flags) | SET_ON_PLACE);
    set(comp, acomp::clip_flags, get(comp, acomp::clip_flags) | CLIP_ON_PLACE);
    gcall<entry::combat_action_item_effect>(ctx, comp);
    const bool initiator = (get(comp, pair_flags) & PAIR_INITIATOR) != 0;
    const u32 column = get(p, payload::variant) + (initiator ? COLUMN_INITIATOR : COLUMN_PASSIVE);
    set(comp, acomp::clip, pick_clip(ctx, entity, column));
    set(comp, acomp::clip_start, 0.0f);
    set(comp, acomp::blend_time, gcall_virtual_f(ctx, comp, CLIP_BLEND_TIME));
    set(comp, acomp::flags, get(comp, acomp::flags) | SET_ON_CLIP);
    return gcall<entry::combat_action_begin>(ctx, comp, 0u);
}

u32 enter(CpuContext& ctx, u32 comp, u32 p) {
    const u32 entity = acomp::live_entity(comp);
    if (entity == 0 || p == 0) return 0;
    const u32 f = get(p, payload::flags);
    if ((f & (payload::INITIATOR | payload::FIRST)) == (payload::INITIATOR | payload::FIRST)) {
        set_pair_bit(comp, PAIR_SET, entry::net_host_handler.get() != 0);
        set(comp, partner, get(p, payload::other_id));
        set(comp, variant, get(p, payload::variant));
        gcall_virtual(ctx, comp, ON_LOCAL_ENTER);
    }
    if ((f & (payload::INITIATOR | payload::FIRST)) == payload::INITIATOR) {
        if (confirmed(ctx, p)) {
            set(comp, pair_flags, get(comp, pair_flags) | PAIR_SET | PAIR_INITIATOR);
            notify_partner(ctx, comp, entity, p);
            return 0;
        }
        set(comp, pair_flags, get(comp, pair_flags) | PAIR_SET);
    } else if ((f & (payload::INITIATOR | payload::CONFIRMED)) == payload::CONFIRMED) {
        set(comp, pair_flags, (get(comp, pair_flags) & ~PAIR_INITIATOR) | PAIR_SET);
        return 0;
    }
    const u32 other = entity_by_id(ctx, get(p, payload::other_id));
    if (other == 0 || holder_of(other) == 0) return 0;
    if ((f & payload::INITIATOR) != 0) {
        StackPayload h(ctx);
        const u32 pos = h.at() + payload::position, face = h.at() + payload::facing_x.offset;
        gcall<entry::combat_action_place_pair>(ctx, comp, entity, other, comp + held_position, comp + facing_x.offset, pos,
                                               face);
        set(h.at(), payload::component, get(p, payload::component));
        set(h.at(), payload::variant, get(p, payload::variant));
        set(h.at(), payload::self_id, controllable::id_of(other));
        set(h.at(), payload::other_id, controllable::id_of(entity));
        set(h.at(), payload::flags, forced_bit(ctx, comp) | (f & payload::FIRST));
        gcall<entry::component_holder_switch_to_id>(ctx, holder_of(other), ID, h.at());
        set(comp, pair_flags, get(comp, pair_flags) | PAIR_INITIATOR);
    } else {
        copy_words(comp + held_position, p + payload::position, 12);
        set(comp, facing_x, get(p, payload::facing_x));
        set(comp, facing_z, get(p, payload::facing_z));
        set_pair_bit(comp, PAIR_INITIATOR, false);
    }
    set(comp, partner, get(p, payload::other_id));
    set_pair_bit(comp, PAIR_SET, (f & payload::FORCED) != 0);
    return place_and_start(ctx, comp, entity, p);
}
}  // namespace

// The paired strike's request. a0 entity, a1 partner: asks the entity's holder to start its paired strike with the partner,
// in a variant 0..3 drawn from the game's generator. Nothing (and no draw) without both.
GUEST_FUNCTION(component_trigger_on_target, 0x08A3F5E8) {
    const u32 entity = ctx.a0(), other = ctx.a1();
    if (entity == 0 || other == 0) return;
    const u32 drawn = game_rng_step(entry::rng_main);
    StackPayload p(ctx);
    set(p.at(), payload::component, ID);
    set(p.at(), payload::other_id, controllable::id_of(other));
    set(p.at(), payload::variant, (drawn >> 1) & 3u);
    set(p.at(), payload::flags, payload::INITIATOR | payload::FIRST);
    if (const u32 holder = holder_of(entity)) gcall<entry::component_holder_switch_to_id>(ctx, holder, ID, p.at());
}

// a0 component, a1 holder.
GUEST_FUNCTION(paired_strike_init, 0x08A3F6AC) {
    const u32 comp = ctx.a0();
    gcall<entry::combat_action_init>(ctx, comp, ctx.a1(), ID);
    set(comp, acomp::vtable, entry::paired_strike_vtable);
    set(comp, variant, 0u);
    set(comp, pair_flags, 0u);
}

GUEST_FUNCTION(paired_strike_destroy, 0x08A3F6EC) {
    set(ctx.a0(), acomp::vtable, entry::paired_strike_vtable);
    gcall<entry::soldier_action_dtor>(ctx, ctx.a0());
}
GUEST_FUNCTION(paired_strike_delete, 0x08A3F714) {
    const u32 comp = ctx.a0();
    set(comp, acomp::vtable, entry::paired_strike_vtable);
    gcall<entry::soldier_action_dtor>(ctx, comp);
    gcall<entry::cxx_operator_delete>(ctx, comp);
}

GUEST_FUNCTION(paired_strike_no, 0x08A3F74C) { ctx.v0() = 0; }

// a0 component, a1 payload: v0 non-zero when the component now runs.
GUEST_REGION(paired_strike_enter, 0x08A3F754, 0x08A3F7C0, 0x08A3F7FC, 0x08A3F88C, 0x08A3F93C, 0x08A3F9DC, 0x08A3FBCC) {
    using L = paired_strike_enter_label;
    switch (const L at = GUEST_LABEL(paired_strike_enter)) {
    case L::at_08A3F754:
        ctx.v0() = enter(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A3F7C0:
    case L::at_08A3F7FC:
    case L::at_08A3F88C:
    case L::at_08A3F93C:
    case L::at_08A3F9DC:
    case L::at_08A3FBCC:
        label_fatal(ctx, at);
    }
}

// a1 payload (a0 is not read): v0 1 when both parties already run the pair with each other.
GUEST_REGION(paired_strike_confirmed, 0x08A3FD48, 0x08A3FE08) {
    using L = paired_strike_confirmed_label;
    switch (const L at = GUEST_LABEL(paired_strike_confirmed)) {
    case L::at_08A3FD48:
        ctx.v0() = confirmed(ctx, ctx.a1()) ? 1u : 0u;
        break;
    case L::at_08A3FE08:
        label_fatal(ctx, at);
    }
}

// a0 message: v0 1 when the request may be granted. A short payload is never granted.
GUEST_REGION(paired_strike_allowed, 0x08A3FE40, 0x08A3FE6C) {
    using L = paired_strike_allowed_label;
    switch (const L at = GUEST_LABEL(paired_strike_allowed)) {
    case L::at_08A3FE40:
        ctx.v0() = allowed(ctx, ctx.a0()) ? 1u : 0u;
        break;
    case L::at_08A3FE6C:
        label_fatal(ctx, at);
    }
}

// a0 message: a start request of the pair, answered with the grant or the refusal.
GUEST_REGION(paired_strike_handle_request, 0x08A3FF70, 0x08A3FFD8, 0x08A40068) {
    using L = paired_strike_handle_request_label;
    switch (const L at = GUEST_LABEL(paired_strike_handle_request)) {
    case L::at_08A3FF70:
        handle_request(ctx, ctx.a0());
        break;
    case L::at_08A3FFD8:
    case L::at_08A40068:
        label_fatal(ctx, at);
    }
}

// a0 component: v0 the strike step's next component once the model holds the pair's clip, else 0.
GUEST_REGION(paired_strike_clip_ready, 0x08A400F0, 0x08A40190) {
    using L = paired_strike_clip_ready_label;
    switch (const L at = GUEST_LABEL(paired_strike_clip_ready)) {
    case L::at_08A400F0: {
        const u32 comp = ctx.a0();
        const u32 e = acomp::live_entity(comp);
        const u32 model = e == 0 ? 0u : mobj::instance_of(controllable::model_base_of(e));
        u32 next = 0;
        if (model != 0) {
            const u32 slot = gcall<entry::keyed_tree_find>(ctx, model + minst::tracks, get(comp, acomp::clip), 1u);
            if (slot != 0 && rd32(slot) != 0) next = gcall<entry::combat_action_update>(ctx, comp);
        }
        ctx.v0() = next;
        break;
    }
    case L::at_08A40190:
        label_fatal(ctx, at);
    }
}

// a0 component: the start message of the pair, naming both parties, to the entity's own id.
GUEST_FUNCTION(paired_strike_send_start, 0x08A401D4) {
    const u32 comp = ctx.a0();
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{KIND_START}, payload::size, 0u, 0u);
    if (m == 0 || get(m, netmsg::payload) == 0) return;
    const u32 p = get(m, netmsg::payload);
    const u32 self = id_or_none(acomp::live_entity(comp));
    guest_fill(p, 0, payload::size);
    set(p, payload::word0, 1u);
    set(p, payload::component, ID);
    set(p, payload::self_id, self);
    set(p, payload::other_id, get(comp, partner));
    set(p, payload::variant, get(comp, variant));
    set(p, payload::flags, payload::INITIATOR);
    set(m, netmsg::route, self);
    set(m, netmsg::id, self);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// The file's statics: three colours scaled by the image's factor.
GUEST_STATIC_INIT(paired_colour_init, 0x08A403C4, 0x08A40484, -) {
    if (!construct) return;
    store_scaled_colours(entry::paired_colours, entry::paired_colour_scale);
}
