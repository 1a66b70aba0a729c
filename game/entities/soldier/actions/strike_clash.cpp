// The strike clash action: when a soldier's strike lands its impact while it faces another
// soldier running the same strike, it asks for a clash; the machine that receives the request
// approves or refuses it; once approved, the initiator places both soldiers face to face, hands
// the partner its own clash start, and the two run the press contest (strike_clash_contest.cpp).
// Here: the class, the trigger, the request and its arbitration, the two-sided start, the end
// and the clash's sound and item effect.
#include <cmath>
#include "game/effects/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/strike_clash.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/soldier/soldier_anim_table.h"
#include "game/gameplay/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"

namespace sa = soldier_action;
namespace ca = combat_action;
namespace sc = strike_clash;
namespace st = strike_clash::start;

namespace {
namespace vs = controllable::vslot;
constexpr u32 STRIKE_BLOCKED = 0x800000u;   // state bit of a soldier that may not clash
constexpr VOff ANNOUNCE = 28_vb;            // on the record: ()
constexpr VOff DURATION = 84_vb;            // on the record: () -> f0
constexpr VOff APPROVE_BIT = 104_vb;        // on the record: () -> bit 0 goes to the partner's start
constexpr VOff ACTIVE = 56_vb;              // on an object's replicated part: () -> 0 when inactive
constexpr VOff HELD_ITEM = 472_vb;          // on the soldier: () -> the held item, 0: none
constexpr u32 WEIGHT_PROPERTY = 0xB7389127u;
constexpr u32 HEAVY_COLUMN = 44, LIGHT_COLUMN = 76;
constexpr u32 REFUSAL_TAG = 0x69696969u;
constexpr u32 REFUSAL_PAYLOAD = 24;
constexpr u32 EFFECT_FLAGS = 15;
constexpr u32 FLAG_CLASH_CLIP = 0x10000u, FLAG_CLEARED = 0x2u;  // component flags set and cleared on start
constexpr Field<float, 92> run_time;
constexpr Field<float, 100> clip_start;
constexpr Field<u32, 280> item_sound;       // of the held item: the clash sound's id, 0: none
constexpr Field<u32, 284> item_effect_key;  // of the held item: the clash effect's key, 0: none

u32 own_id(u32 c) {
    const u32 s = ca::live_soldier(c);
    return s != 0 ? controllable::id_of(s) : OBJECT_ID_NONE;
}

void set_flag(u32 c, u32 bit, bool on) { set(c, sc::flags, on ? get(c, sc::flags) | bit : get(c, sc::flags) & ~bit); }

// A received message's payload when it holds a whole start record, else 0.
u32 start_payload(u32 m) { return netmsg::payload_holds(m, st::size) ? get(m, netmsg::payload) : 0u; }

// The message goes out to the machines; one that came without its payload goes back unsent.
void send(CpuContext& ctx, u32 m, u32 route, u32 id) {
    set(m, netmsg::route, route);
    set(m, netmsg::id, id);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}
// A pooled payload comes back holding what its last sender wrote. The clash messages name only
// some of their words (the announcement sets bits of two flag words, a refusal leaves its first
// three words alone), so each payload is cleared first: the partner machines then read zeros in
// those places, never an earlier message's leftovers, and the bits set are the only ones on.
u32 acquire_with_payload(CpuContext& ctx, u16 kind, u32 size) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{kind}, size, 0u, 0u);
    if (m == 0) return 0;
    if (get(m, netmsg::payload) == 0) {
        gcall<entry::netmsg_release>(ctx, m);
        return 0;
    }
    guest_fill(get(m, netmsg::payload), 0, size);
    return m;
}

// A start record for the partner, on the caller's frame and cleared first: every word it does
// not name is 0.
void partner_start(CpuContext& ctx, u32 c, u32 r, const Vec3& place, float fx, float fz, u32 extra) {
    guest_fill(r, 0, st::size);
    set(r, st::id, get(c, sa::id));
    vec3_put(r + st::place, place);
    wrf(r + st::facing, fx);
    wrf(r + st::facing + 4, fz);
    set(r, st::first, get(c, ca::partner_id));
    set(r, st::second, own_id(c));
    const u32 approve = (gcall_virtual(ctx, c, APPROVE_BIT) & 1u) != 0 ? st::APPROVED : 0u;
    set(r, st::bits, approve | extra);
}

// The partner soldier with its component set, 0 when either is missing.
u32 partner_with_set(u32 c) {
    const u32 p = ca::find_soldier(get(c, ca::partner_id));
    return p != 0 && get(p, controllable::components) != 0 ? p : 0u;
}

// Both clash with each other already: the partner is told so and nothing starts here.
u32 enter_engaged(CpuContext& ctx, u32 c) {
    set_flag(c, sc::DECIDER | sc::INITIATOR, true);
    const u32 p = partner_with_set(c);
    if (p == 0) return 0;
    GuestFrame frame(ctx, st::size);
    partner_start(ctx, c, frame.base(), vec3_at(entry::vec3_zero), rdf(entry::vec2_zero), rdf(entry::vec2_zero + 4),
                  st::ENGAGED);
    gcall<entry::component_holder_switch_to_id>(ctx, get(p, controllable::components), sc::ID, frame.base());
    return 0;
}

// The clash's sound, its item effect and the item's parameters end.
void stop_all(CpuContext& ctx, u32 c) {
    gcall<entry::strike_clash_stop_sound>(ctx, c);
    gcall<entry::strike_clash_stop_effect>(ctx, c);
    gcall<entry::combat_action_item_params_end>(ctx, c);
}

void reset(CpuContext& ctx, u32 c) {
    set_flag(c, sc::ENDED | sc::WON, false);
    const float start = entry::clash_start_balance.get();
    set(c, sc::target, start);
    set(c, sc::balance, start);
    for (const u32 w : {236u, 240u, 244u, 248u, 252u, 256u, 260u, 272u, 276u}) wr32(c + w, 0);
    set(c, sc::press_timer, gcall_f<entry::strike_clash_press_interval>(ctx));
}
}  // namespace

// a0 block (296 bytes), a1 the owning component set.
GUEST_FUNCTION(strike_clash_init, 0x08A39B00) {
    const u32 c = ctx.a0();
    gcall<entry::combat_action_init>(ctx, c, ctx.a1(), sc::ID);
    set(c, sa::vtable, u32{entry::strike_clash_vtable});
    set(c, ca::pair_distance, entry::clash_distance.get());
    set(c, sc::sound, 0xFFFFFFFFu);
    for (u32 w = sc::presses.offset; w <= sc::wobble.offset; w += 4) wr32(c + w, 0);
    set(c, sc::item_effect, 0u);
    set(c, sc::flags, 0u);
}

// a0 record, a1 soldier; v0 whether the soldier can act at all.
GUEST_FUNCTION(strike_clash_entity_usable, 0x08A39BE0) { ctx.v0() = gcall<entry::entity_usable_check>(ctx, ctx.a1()); }

// a0 record; v0 1 when a clash was asked for: the soldier's strike has just seen its impact while
// it and the soldier it targets face each other, see each other, stand at about one height and
// run the same strike.
GUEST_FUNCTION(strike_clash_wants_to_start, 0x08A39BFC) {
    const auto run = [&]() -> u32 {
        const u32 c = ctx.a0();
        const u32 s = ca::live_soldier(c);
        if (s == 0 || (get(s, soldier::state_flags) & STRIKE_BLOCKED) != 0 || gcall<entry::entity_usable_check>(ctx, s) == 0) return 0u;
        const u32 own_set = get(s, controllable::components);
        const u32 cur = own_set != 0 ? get(own_set, compholder::current) : 0u;
        if (cur == 0 || get(cur, ca::impact_seen) == 0) return 0u;
        const u32 id = gcall_virtual(ctx, s, vs::target_id);
        const u32 p = ca::find_soldier(id);
        if (p == 0 || (get(p, soldier::state_flags) & STRIKE_BLOCKED) != 0) return 0u;
        const u32 p_set = get(p, controllable::components);
        const u32 p_cur = p_set != 0 ? get(p_set, compholder::current) : 0u;
        if (p_cur == 0 || get(p_cur, sa::id) != get(cur, sa::id)) return 0u;
        const float least = entry::clash_facing_min.get();
        if (!(gcall_f<entry::soldier_target_score>(ctx, s, p) >= least) || !(gcall_f<entry::soldier_target_score>(ctx, p, s) >= least))
            return 0u;
        if (gcall<entry::entity_ray_between>(ctx, s, p) == 0) return 0u;
        // The partner's height, then the soldier's, each read as soon as its position is found.
        const float partner_y = rdf(gcall_virtual(ctx, p, vs::position) + 4);
        const float soldier_y = rdf(gcall_virtual(ctx, s, vs::position) + 4);
        const float dy = partner_y - soldier_y;
        if (!(std::fabs(dy) < entry::clash_height_limit.get())) return 0u;
        set(c, ca::partner_id, id);
        set_flag(c, sc::DECIDER, entry::net_host_handler.get() != 0);
        gcall_virtual(ctx, c, ANNOUNCE);
        return 1u;
    };
    ctx.v0() = run();
}

// a0 record: the clash request goes out to be approved.
GUEST_FUNCTION(strike_clash_announce, 0x08A3A51C) {
    const u32 c = ctx.a0();
    const u32 m = acquire_with_payload(ctx, sc::KIND_START, st::size);
    if (m == 0) return;
    const u32 p = get(m, netmsg::payload);
    const u32 me = own_id(c);
    set(p, st::first, me);
    set(p, st::second, get(c, ca::partner_id));
    set(p, st::bits, st::REQUEST);
    set(p, st::word0, 1u);
    set(p, st::id, get(c, sa::id));
    send(ctx, m, me, me);
}

// a0 a received clash request: approved (its record sent back with the approval bit) or refused
// (the two soldiers' ids under the refusal tag). A request without a whole record is ignored.
GUEST_FUNCTION(strike_clash_arbitrate, 0x08A3A810) {
    const u32 req = ctx.a0();
    const u32 rp = start_payload(req);
    if (rp == 0) return;
    u32 m;
    if (gcall<entry::strike_clash_request_allowed>(ctx, req) == 1) {
        m = acquire_with_payload(ctx, sc::KIND_START, st::size);
        if (m == 0) return;
        const u32 p = get(m, netmsg::payload);
        sc::copy_words(p, rp, st::size);
        set(p, st::bits, get(p, st::bits) | st::APPROVED);
    } else {
        m = acquire_with_payload(ctx, sc::KIND_REFUSED, REFUSAL_PAYLOAD);
        if (m == 0) return;
        const u32 p = get(m, netmsg::payload);
        wr32(p + 12, REFUSAL_TAG);
        wr32(p + 16, get(rp, st::first));
        wr32(p + 20, get(rp, st::second));
    }
    send(ctx, m, netmsg::ROUTE_OBJECTS, get(req, netmsg::id));
}

// a0 a received clash start; v0 1 to approve. The approval bit counts only on a reply of the
// arbitration (object route); otherwise both soldiers must be there, hostile to each other, and
// neither may run a clash or a component that refuses to be interrupted.
GUEST_FUNCTION(strike_clash_request_allowed, 0x08A3A98C) {
    const auto run = [&]() -> u32 {
        const u32 req = ctx.a0();
        const u32 rp = start_payload(req);
        if (rp == 0) return 0u;
        if ((get(rp, st::bits) & st::APPROVED) != 0 && get(req, netmsg::route) == netmsg::ROUTE_OBJECTS) return 1u;
        const u32 a = ca::find_soldier(get(rp, st::first)), b = ca::find_soldier(get(rp, st::second));
        if (a == 0 || b == 0) return 0u;
        if (gcall<entry::soldier_is_hostile_target>(ctx, a, b) == 0 || gcall<entry::soldier_is_hostile_target>(ctx, b, a) == 0) return 0u;
        const u32 sa_ = get(a, controllable::components), sb = get(b, controllable::components);
        if (sa_ == 0 || sb == 0) return 0u;
        const auto busy = [&](u32 cur) { return gcall_virtual(ctx, cur, APPROVE_BIT) != 0 || get(cur, sa::id) == sc::ID; };
        if (const u32 cur = get(sa_, compholder::current); cur != 0 && busy(cur)) return 0u;
        if (const u32 cur = get(sb, compholder::current); cur != 0 && busy(cur)) return 0u;
        return 1u;
    };
    ctx.v0() = run();
}

// a0 record, a1 start record; v0 1 when its two soldiers both run clashes naming each other.
GUEST_FUNCTION(strike_clash_mutual, 0x08A3AABC) {
    const u32 rec = ctx.a1();
    const u32 a = ca::find_soldier(get(rec, st::first)), b = ca::find_soldier(get(rec, st::second));
    const u32 ca_ = sc::clash_of(a), cb = sc::clash_of(b);
    ctx.v0() = ca_ != 0 && cb != 0 && get(ca_, ca::partner_id) == controllable::id_of(b) &&
                       get(cb, ca::partner_id) == controllable::id_of(a)
                   ? 1u
                   : 0u;
}

// a0 record, a1 start record or 0; v0 the combat begin's answer when the clash starts on this
// soldier, else 0. Without a record or with an approved request this soldier is the initiator:
// it places both and starts the partner's clash; with the initiator's record it is the partner
// and takes the place it was given.
GUEST_FUNCTION(strike_clash_enter, 0x08A39E94) {
    const auto run = [&]() -> u32 {
        const u32 c = ctx.a0(), rec = ctx.a1();
        const u32 s = ca::live_soldier(c);
        if (s == 0) return 0u;
        const u32 bits = rec != 0 ? get(rec, st::bits) : 0u;
        const bool request = rec != 0 && (bits & st::REQUEST) != 0;
        if (request && gcall<entry::strike_clash_mutual>(ctx, c, rec) == 1) return enter_engaged(ctx, c);
        if (rec != 0 && !request && (bits & st::ENGAGED) != 0) {
            set_flag(c, sc::INITIATOR, false);
            set_flag(c, sc::DECIDER, true);
            return 0u;
        }
        if (request) set_flag(c, sc::DECIDER, true);
        reset(ctx, c);
        if (rec == 0 || request) {
            const u32 p = partner_with_set(c);
            if (p == 0) return 0u;
            GuestFrame frame(ctx, 16 + 16 + st::size);
            const u32 place = frame.at(0), face = frame.at(16), r = frame.at(32);
            gcall<entry::combat_action_place_pair>(ctx, c, s, p, c + ca::anchor, c + ca::facing, place, face);
            partner_start(ctx, c, r, vec3_at(place), rdf(face), rdf(face + 4), 0u);
            gcall<entry::component_holder_switch_to_id>(ctx, get(p, controllable::components), sc::ID, r);
            set_flag(c, sc::INITIATOR, true);
            if (rec != 0) {
                set(c, ca::partner_id, get(rec, st::second));
                set_flag(c, sc::DECIDER, (bits & st::APPROVED) != 0);
            }
        } else {
            vec3_put(c + ca::anchor, vec3_at(rec + st::place));
            set(c, ca::facing_x, rdf(rec + st::facing));
            set(c, ca::facing_z, rdf(rec + st::facing + 4));
            set_flag(c, sc::INITIATOR, false);
            set(c, ca::partner_id, get(rec, st::second));
            set_flag(c, sc::DECIDER, (bits & st::APPROVED) != 0);
        }
        set(c, ca::facing_taken, u8{1});
        const u32 table = gcall_virtual(ctx, s, soldier::vslot::anim_table);
        const u32 p = ca::find_soldier(get(c, ca::partner_id));
        if (p == 0) return 0u;
        const u32 def = gcall<entry::ref_resolve>(ctx, controllable::id_base_of(p));
        const float weight = gcall_f<entry::param_get_float>(ctx, def, WEIGHT_PROPERTY, entry::clash_weight_default.get());
        const u32 column = weight > entry::clash_weight_limit.get() ? HEAVY_COLUMN : LIGHT_COLUMN;
        set(c, sa::anim_key, table != 0 ? ca::anim_key(ctx, s, table, column) : u32{soldier::ANIM_NONE});
        set(c, clip_start, 0.0f);
        set(c, run_time, gcall_virtual_f(ctx, c, DURATION));
        set(c, sa::flags, (get(c, sa::flags) | FLAG_CLASH_CLIP) & ~FLAG_CLEARED);
        const u32 r = gcall<entry::combat_action_begin>(ctx, c, 0u);
        gcall<entry::strike_clash_face_partner>(ctx, c, s);
        gcall<entry::combat_action_item_params_begin>(ctx, c);
        if ((get(c, sc::flags) & sc::INITIATOR) != 0) {
            gcall<entry::strike_clash_start_sound>(ctx, c);
            gcall<entry::combat_action_start_effect>(ctx, c, s);
            gcall<entry::strike_clash_start_item_effect>(ctx, c, s);
        }
        return r;
    };
    ctx.v0() = run();
}

// a0 record; v0 1 once the clash is over: decided, too long, or the partner gone, inactive,
// without a body, dead or leaving.
GUEST_FUNCTION(strike_clash_is_done, 0x08A3A700) {
    const auto run = [&]() -> u32 {
        const u32 c = ctx.a0();
        if ((get(c, sc::flags) & sc::ENDED) != 0 || get(c, ca::elapsed) > entry::clash_time_limit.get()) return 1u;
        const u32 p = ca::find_soldier(get(c, ca::partner_id));
        if (p == 0 || gcall_virtual(ctx, controllable::id_base_of(p), ACTIVE) == 0) return 1u;
        const u32 body = gcall<entry::world_object_body_handle>(ctx, p, 1u);
        if (body == 0 || rd32(body + 16) == 0) return 1u;
        if (get(controllable::model_base_of(p), Field<float, 84>{}) <= 0.0f || root_removing(p, Flavour::id_vbase)) return 1u;
        return gcall<entry::component_base_is_done>(ctx, c);
    };
    ctx.v0() = run();
}

// a0 record; v0 the combat exit's answer. The clash's sound and effects end first.
GUEST_FUNCTION(strike_clash_exit, 0x08A3A4A0) {
    stop_all(ctx, ctx.a0());
    ctx.v0() = gcall<entry::combat_action_exit>(ctx, ctx.a0());
}
GUEST_FUNCTION(strike_clash_on_finished, 0x08A3A4E0) {
    stop_all(ctx, ctx.a0());
    gcall<entry::combat_action_on_finished>(ctx, ctx.a0());
}

// a0 record: the held item's clash sound at the focus point; an item without one leaves none.
GUEST_FUNCTION(strike_clash_start_sound, 0x08A3B76C) {
    const u32 c = ctx.a0();
    const u32 s = ca::live_soldier(c);
    const u32 item = s != 0 ? gcall_virtual(ctx, s, HELD_ITEM) : 0u;
    if (item == 0) return;
    if (get(item, item_sound) == 0) return set(c, sc::sound, 0xFFFFFFFFu);
    const u32 def = gcall<entry::sound_play_id>(ctx, get(item, item_sound), 1u);
    if (def == 0) return;
    GuestFrame frame(ctx, 16);
    gcall<entry::combat_action_focus_point>(ctx, c, frame.base());
    const float level = entry::clash_sound_level.get();
    gcall<entry::sound_play_def>(ctx, def, c + sc::sound.offset, frame.base(), level, level);
}

// a0 record, a1 soldier: the held item's clash effect at the focus point, unless it still runs.
GUEST_FUNCTION(strike_clash_start_item_effect, 0x08A3B868) {
    const u32 c = ctx.a0(), s = ctx.a1();
    const u32 item = s != 0 ? gcall_virtual(ctx, s, HELD_ITEM) : 0u;
    const u32 key = item != 0 ? get(item, item_effect_key) : 0u;
    if (key == 0) return;
    if (const u32 e = get(c, sc::item_effect); e != 0 && gcall<entry::keyed_table_get_constructed>(ctx, u32{entry::effect_table}, e) != 0)
        return;
    GuestFrame frame(ctx, 16);
    gcall<entry::combat_action_focus_point>(ctx, c, frame.base());
    set(c, sc::item_effect, gcall<entry::effect_create>(ctx, frame.base(), u32{entry::mat3_identity}, key, 0u, EFFECT_FLAGS));
}

GUEST_FUNCTION(strike_clash_stop_sound, 0x08A3B834) {
    const u32 c = ctx.a0();
    if (get(c, sc::sound) != 0xFFFFFFFFu) gcall<entry::sound_stop>(ctx, c + sc::sound.offset, 0.0f);
}

GUEST_FUNCTION(strike_clash_stop_effect, 0x08A3B930) {
    const u32 c = ctx.a0();
    const u32 handle = get(c, sc::item_effect);
    if (handle == 0) return;
    if (const u32 e = gcall<entry::keyed_table_get_constructed>(ctx, u32{entry::effect_table}, handle)) gcall<entry::effect_stop>(ctx, e, 1u);
    set(c, sc::item_effect, 0u);
}

// The colour constants of this file.
GUEST_STATIC_INIT(colour_constants_init_e, 0x08A3B9EC, 0x08A3BAAC, -) {
    if (!construct) return;
    store_scaled_colours(entry::combat_colours_e, entry::combat_colour_scale_e);
}
