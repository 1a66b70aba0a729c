// A weapon kind's tuning record: its values by session tier, the spawn and limit events it takes
// with their time stamps, and the cap on how many spawned objects one owner keeps alive; and the
// class side's list of such records, one per item its entity announced.
#include "game/engine/engine.h"
#include "game/engine/property_tables.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/libcxx/entries.h"
#include "game/logic/behaviour/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/physics_item.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/kind_params.h"
#include "game/weapons/weapon_payloads.h"

namespace {
using namespace kind_param;

constexpr u32 DEFINITION_CATEGORY = 0xD0CDC21C;
constexpr u16 KIND_LAUNCH = 0x807D, KIND_LIMIT = 0x809C, KIND_LAUNCH_SET = 0x80BE;
constexpr u32 COMPANION_KIND = 0xC56C8EFD;  // its objects are vehicle companions
constexpr u32 SPAWNED_KIND = 84, SPAWNED_OWNER = 176, COMPANION_OWNER = 316;  // object words
constexpr u32 HEALTH = 40;                 // f32 of the base 12 bytes back
constexpr VOff COMPANION_TAKE_HIT = 0x08_vb;

// The property rows of the load, in the order they are read.
enum class Get : u8 { real_d1, real_zero, word };
struct Row {
    u32 offset, hash;
    Get get;
};
constexpr Row GROUP_ROWS[] = {
    {24, 0xF8BAA648, Get::real_d1},   {28, 0xC4CA85AD, Get::real_d1},   {32, 0xF8BC0331, Get::real_d1},
    {36, 0x7688F254, Get::real_d1},   {40, 0x0835FEB9, Get::real_d1},   {44, 0x768A4F3D, Get::real_d1},
    {48, 0x7367FD12, Get::word},      {52, 0x497D51F7, Get::word},      {56, 0x736959FB, Get::word},
    {60, 0x3AD5AC17, Get::real_zero}, {64, 0xEC3B53BC, Get::real_zero}, {68, 0x3AD70900, Get::real_zero},
};
// Each true one of these sets the mode to its value; the last true one wins.
struct ModeRow {
    u32 hash;
    i32 mode;
};
constexpr ModeRow MODE_ROWS[] = {{0xA5330441, 4}, {0x608E13AC, 1}, {0xEFE6F31B, 2}, {0x87B74843, 3},
                                 {0x2B3CEEC1, 5}, {0xDD3DD54B, 6}, {0x388170BE, 7}};
constexpr u32 P_RANGE_A = 0x1FADCD28, P_RANGE_B = 0xB30F9DBA, P_INT80 = 0x002EAFCD, P_FLAG84 = 0xE233A003,
              P_IDLE_SPEED = 0xF5A9153F, P_FLAG85 = 0xAC4BE1C5, P_RAW92 = 0x79CE8256, P_LIMIT = 0xF9B0016A;

void load(CpuContext& ctx, u32 r) {
    const u32 k = get(r, key);
    if (k == 0) return;
    const u32 e = registry_entry_find(DEFINITION_CATEGORY, k);
    if (e == 0) return;
    const float d1 = entry::kind_param_value_default.get();
    for (const Row& row : GROUP_ROWS) {
        switch (row.get) {
        case Get::real_d1: wrf(r + row.offset, param_float(ctx, e, row.hash, d1)); break;
        case Get::real_zero: wrf(r + row.offset, param_float(ctx, e, row.hash, 0.0f)); break;
        case Get::word: wr32(r + row.offset, param_int(ctx, e, row.hash, 0u)); break;
        }
    }
    const float a = param_float(ctx, e, P_RANGE_A, entry::kind_param_range_default.get());
    set(r, range_a_sq, a * a);
    const float b = param_float(ctx, e, P_RANGE_B, entry::kind_param_range_b_default.get());
    set(r, range_b_sq, b * b);
    set(r, int80, (i32)param_int(ctx, e, P_INT80, 0u));
    set(r, flag84, (u8)param_bool(ctx, e, P_FLAG84, 0u));
    set(r, idle_speed, param_float(ctx, e, P_IDLE_SPEED, entry::kind_param_range_default.get()));
    set(r, not_flag85, (u8)((param_bool(ctx, e, P_FLAG85, 0u) & 0xFFu) == 0 ? 1u : 0u));
    for (const ModeRow& m : MODE_ROWS)
        if ((param_bool(ctx, e, m.hash, 0u) & 0xFFu) != 0) set(r, mode, m.mode);
    if (const PropertyFound f = property_find(e, P_RAW92); f.found) set(r, raw92, f.word());
    set(r, spawn_limit, (i32)param_int(ctx, e, P_LIMIT, 0xFFFFFFFFu));
    const float lower = entry::kind_param_clamp_lower.get(), upper = entry::kind_param_clamp_upper.get();
    for (u32 off = group_a; off < group_a + 12; off += 4) {
        float v = rdf(r + off);
        v = upper < v ? upper : v;
        v = v < lower ? lower : v;
        wrf(r + off, v);
    }
}

// The field of a three-value group that the session's tier picks: 0 the first, 2 the third,
// anything else the middle one.
u32 tier_field(CpuContext& ctx, u32 r, u32 group) {
    const i32 v = (i32)gcall<entry::session_value_select>(ctx);
    return r + group + (v == 0 ? 0u : v == 2 ? 8u : 4u);
}

float health_of(u32 obj) { return rdf(object_root_of(obj, Flavour::shared) + HEALTH); }

void enforce_limit(CpuContext& ctx, u32 r, u32 kind, u32 owner) {
    const i32 limit = get(r, spawn_limit);
    if (limit < 0 || owner == NO_OWNER) return;
    const bool companions = kind == COMPANION_KIND;
    const u32 table = companions ? u32{entry::ground_vehicle_companions_by_id} : u32{entry::threat_table};
    const auto belongs = [&](u32 obj) {
        if (companions) return rd32(obj + COMPANION_OWNER) == owner;
        return rd32(obj + SPAWNED_KIND) == kind && rd32(obj + SPAWNED_OWNER) == owner;
    };
    // The walk's guard is held until the removal below is made, so that removal only marks.
    IdLiveWalk walk(ctx, table, true, Flavour::id_vbase);
    i32 count = 0;
    u32 smallest = 0xFFFFFFFFu;
    for (u32 obj = walk.next(); obj != 0; obj = walk.next()) {
        if (!(health_of(obj) > 0.0f) || root_removing(obj, Flavour::id_vbase) || !belongs(obj)) continue;
        ++count;
        const u32 id = root_id(obj, Flavour::id_vbase);
        if (id < smallest) smallest = id;
    }
    if (!(limit < count) || smallest == NO_OWNER) return;
    const u32 obj = id_table_find(table, smallest, true, Flavour::id_vbase);
    if (obj == 0) return;
    if (!companions) {
        gcall<entry::object_msg2_apply_and_post>(ctx, object_root_of(obj, Flavour::id_vbase));
        return;
    }
    const GuestFrame frame(ctx, ref_slot::size);
    const u32 hit = frame.base();
    gcall<entry::ref_slot_reset_framed>(ctx, hit);
    set(hit, ref_slot::flags, get(hit, ref_slot::flags) | ref_slot::APPLY_AT_ONCE);
    set(hit, ref_slot::amount, health_of(obj));
    set(hit, ref_slot::instigator, smallest);
    gcall_virtual(ctx, obj, COMPANION_TAKE_HIT, hit);
}

u32 launch(CpuContext& ctx, u32 p) {
    return gcall<entry::item_spawn>(ctx, get(p, launch_msg::own_kind), get(p, launch_msg::kind), p + launch_msg::start,
                                    p + launch_msg::velocity, get(p, launch_msg::carrier_id), get(p, launch_msg::player_id),
                                    1u, get(p, launch_msg::target_id), get(p, launch_msg::hold), get(p, launch_msg::definition));
}

u32 handle(CpuContext& ctx, u32 r, u32 m) {
    const u16 kind = get(m, netmsg::kind);
    // A spawn or limit event is read only when its payload holds every field read below.
    const u32 need = kind == KIND_LAUNCH ? launch_msg::size : kind == KIND_LAUNCH_SET ? launch_msg::held_size
                     : kind == KIND_LIMIT                                           ? launch_msg::limit_size
                                                                                    : 0u;
    if (need != 0 && !netmsg::payload_holds(m, need)) return 1;
    const u32 p = get(m, netmsg::payload);
    bool checked = true;
    u32 slot_index = 0;
    if (kind == KIND_LAUNCH) {
        const u32 selector = get(p, launch_msg::time_slot);
        if (selector > 1) checked = false;
        else slot_index = selector;
    }
    if (checked) {
        const u32 at = stamp0.at(r) + 4 * slot_index;
        const float t = rdf(netmsg::time.at(m));
        if (rdf(at) >= t) return 1;
        wrf(at, t);
    }
    switch (kind) {
    case KIND_LIMIT: break;
    case KIND_LAUNCH: launch(ctx, p); break;
    case KIND_LAUNCH_SET:
        if (const u32 obj = launch(ctx, p)) {
            set(obj, pitem::holder, get(p, launch_msg::target_id));
            set(obj, pitem::hold_part, get(p, launch_msg::hold_part));
            for (u32 i = 0; i < 3; ++i) wrf(obj + pitem::HOLD_POINT + 4 * i, rdf(p + launch_msg::hold_point + 4 * i));
        }
        break;
    default: return 0;
    }
    enforce_limit(ctx, r, get(p, launch_msg::kind), get(p, launch_msg::player_id));
    return 1;
}

// ---- The class side's list ----------------------------------------------------------------------
using namespace carried_params;
constexpr u16 KIND_ANNOUNCE = 0x8049, KIND_REMOVE = 0x8082, KIND_ITEM_EVENT = 0x8086;
constexpr u32 WORD_PAIR = 8;

void zero(u32 list) {
    set(list, primary_index, u8{0});
    set(list, secondary_index, u8{0});
    for (u32 i = 0; i < PRIMARY_SLOTS; ++i) wr32(list + primary + 4 * i, 0u);
    for (u32 i = 0; i < SECONDARY_SLOTS; ++i) wr32(list + secondary + 4 * i, 0u);
}
// The record of the list's current slot; an index past the list names none.
u32 current_of(u32 list, u32 which) {
    if (which == 0) {
        const u32 i = get(list, primary_index);
        return i < PRIMARY_SLOTS ? rd32(list + primary + 4 * i) : 0u;
    }
    if (which == 1) {
        const u32 i = get(list, secondary_index);
        return i < SECONDARY_SLOTS ? rd32(list + secondary + 4 * i) : 0u;
    }
    return 0;
}

u32 list_handle(CpuContext& ctx, u32 list, u32 m) {
    const u16 kind = get(m, netmsg::kind);
    switch (kind) {
    case KIND_REMOVE:
        if (netmsg::payload_holds(m, WORD_PAIR)) {
            const u32 p = get(m, netmsg::payload);
            gcall<entry::item_remote_detonate>(ctx, rd32(p + 4), rd32(p));
        }
        return 1;
    case KIND_ANNOUNCE: {
        if (!netmsg::payload_holds(m, WORD_PAIR)) return 1;
        const u32 p = get(m, netmsg::payload), w = rd32(p), i = (w >> 1) & 3u;
        const u32 slot = list + ((w & 1u) != 0 ? secondary : primary) + 4 * i;
        if (const u32 old = rd32(slot)) {
            gcall<entry::cxx_operator_delete>(ctx, old);
            wr32(slot, 0u);
        }
        const u32 rec = gcall<entry::cxx_operator_new>(ctx, kind_param::size);
        gcall<entry::kind_params_init>(ctx, rec, rd32(p + 4), i);
        wr32(slot, rec);
        return 1;
    }
    case KIND_LAUNCH:
    case KIND_ITEM_EVENT:
    case KIND_LIMIT:
        if (netmsg::payload_holds(m, 1))
            if (const u32 rec = current_of(list, rd8(get(m, netmsg::payload)))) gcall<entry::kind_params_handle_message>(ctx, rec, m);
        return 1;
    default: return 0;
    }
}
}  // namespace

// a0 record, a1 kind-name key, a2 slot byte. The values start at their defaults and take what the
// key's definition gives; the limit stays off without one.
GUEST_FUNCTION(kind_params_init, 0x08AEA514) {
    const u32 r = ctx.a0();
    set(r, id_word, i32{999});
    set(r, key, ctx.a1());
    set(r, slot, (u8)ctx.a2());
    set(r, idle_speed, entry::kind_param_idle_speed_default.get());
    set(r, spawn_limit, -1);
    set(r, word8, 0u);
    set(r, not_flag85, u8{0});
    set(r, mode, 0);
    set(r, raw92, 0u);
    gcall<entry::kind_params_load>(ctx, r);
    set(r, stamp0, 0.0f);
    set(r, stamp1, 0.0f);
}

// a0 record: the values of its key's definition.
GUEST_FUNCTION(kind_params_load, 0x08AEA708) { load(ctx, ctx.a0()); }

// a0 record, a1 message; v0 1 for a stale message and for the spawn and limit events, else 0.
GUEST_FUNCTION(kind_params_handle_message, 0x08AEAD5C) {
    const u32 answer = handle(ctx, ctx.a0(), ctx.a1());
    ctx.v0() = answer;
}

// a0 record, a1 kind-name hash, a2 owner id. Past the limit, the owner's oldest live object (the
// smallest id) of the kind goes; one per call.
GUEST_FUNCTION(owner_spawn_limit_enforce, 0x08AEAEE4) { enforce_limit(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 record; the value of a group for the session's tier (f0, or v0 for the count group).
GUEST_FUNCTION(kind_param_tier_a, 0x08AEB500) { ctx.setf(0, rdf(tier_field(ctx, ctx.a0(), group_a))); }
GUEST_FUNCTION(kind_param_tier_b, 0x08AEB614) { ctx.setf(0, rdf(tier_field(ctx, ctx.a0(), group_b))); }
GUEST_FUNCTION(kind_param_tier_count, 0x08AEB55C) {
    const u32 v = rd32(tier_field(ctx, ctx.a0(), group_count));
    ctx.v0() = v;
}
GUEST_FUNCTION(kind_param_tier_c, 0x08AEB5B8) { ctx.setf(0, rdf(tier_field(ctx, ctx.a0(), group_c))); }

// a0 list: both indexes and every slot empty.
GUEST_FUNCTION(carried_kind_params_init, 0x08AEE274) { zero(ctx.a0()); }

// v0 a new, empty list.
GUEST_FUNCTION(carried_kind_params_create, 0x08AEE36C) {
    const u32 list = gcall<entry::cxx_operator_new>(ctx, carried_params::size);
    zero(list);
    ctx.v0() = list;
}

// a0 list: every record it holds is released; the indexes stay.
GUEST_FUNCTION(carried_kind_params_clear, 0x08AEE2C4) {
    const u32 list = ctx.a0();
    for (u32 i = 0; i < PRIMARY_SLOTS + SECONDARY_SLOTS; ++i) {
        const u32 slot = list + primary + 4 * i;  // the secondary slots follow the primary ones
        if (const u32 rec = rd32(slot)) {
            gcall<entry::cxx_operator_delete>(ctx, rec);
            wr32(slot, 0u);
        }
    }
}

// a0 list, a1 message; v0 1 for the kinds the list takes, else 0.
GUEST_FUNCTION(carried_kind_params_handle_message, 0x08AEE3A0) {
    const u32 answer = list_handle(ctx, ctx.a0(), ctx.a1());
    ctx.v0() = answer;
}

// a0 list, a1 list byte (0 primary, 1 secondary); v0 the current slot's record, 0 for none.
GUEST_FUNCTION(carried_kind_params_current, 0x08AEE660) { ctx.v0() = current_of(ctx.a0(), ctx.a1() & 0xFFu); }

// a0 list; v0 the record of whichever of the first two primary slots is not the current one.
GUEST_FUNCTION(carried_kind_params_other_primary, 0x08AEE578) {
    const u32 list = ctx.a0();
    ctx.v0() = rd32(list + primary + (get(list, primary_index) != 0 ? 0u : 4u));
}
GUEST_FUNCTION(carried_kind_params_other_primary_index, 0x08AEE594) {
    ctx.v0() = get(ctx.a0(), primary_index) == 0 ? 1u : 0u;
}

// a0 list, a1 mode, a2 address of a byte; v0 1 and the byte the lowest secondary index whose
// record has the mode, else 0 and the byte untouched.
GUEST_FUNCTION(carried_params_find_mode, 0x08AEE5A0) {
    const u32 list = ctx.a0(), out = ctx.a2();
    const i32 wanted = (i32)ctx.a1();
    u32 found = 0;
    for (u32 i = 0; i < SECONDARY_SLOTS; ++i) {
        const u32 rec = rd32(list + secondary + 4 * i);
        if (rec != 0 && get(rec, kind_param::mode) == wanted) {
            wr8(out, (u8)i);
            found = 1;
            break;
        }
    }
    ctx.v0() = found;
}

// a0 list, a1 address of a counter word; f0 the sum of the secondary records' second tier value,
// the counter raised by their number.
GUEST_FUNCTION(carried_kind_params_tier_b_sum, 0x08AEE5E0) {
    const u32 list = ctx.a0(), counter = ctx.a1();
    float sum = 0.0f;
    for (u32 i = 0; i < SECONDARY_SLOTS; ++i) {
        const u32 rec = rd32(list + secondary + 4 * i);
        if (rec == 0) continue;
        wr32(counter, rd32(counter) + 1);
        sum += gcall_f<entry::kind_param_tier_b>(ctx, rec);
    }
    ctx.setf(0, sum);
}

// The file's three colours; nothing to undo at exit.
GUEST_STATIC_INIT(carried_kind_params_file_statics_init, 0x08AEE6A4, 0x08AEE764, -) {
    if (construct) store_scaled_colours(entry::carried_kind_params_colours, entry::carried_kind_params_colour_scale);
}
