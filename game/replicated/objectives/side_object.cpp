// The side object's class: construction into the HUD's list A and the side objects' table,
// the two records its logic side sends, its map marker, the searches by side and by a hit's flag
// word, and the file's statics that register it (a spawn record makes it).
#include <bit>

#include "game/engine/engine.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/local_controller.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/destructible/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/replicated/objectives/side_object.h"
#include "game/toolkit/entry_rule_form.h"

using namespace sideobj;

namespace {
constexpr u32 TABLE_EXPONENT = 3;  // 8 buckets
constexpr u16 MSG_STATE = 108, MSG_SPAWN = 109;
constexpr u8 POSE_MODE = 1;
// The hit flag word's two side bits: bit 8 names side 1, bit 9 alone side 0.
constexpr u32 FLAG_SIDE_1 = 1u << 8, FLAG_SIDE_0 = 1u << 9;
// The marker record {kind, value, flag bits} and what this class puts there.
constexpr u32 MARK_KIND = 0, MARK_VALUE = 4, MARK_BITS = 8;
constexpr u32 MARKER_KIND = 2, MARKER_LOW_BITS = 7u, MARKER_LOW_VALUE = 3u, MARKER_BIT1 = 1u << 1;
constexpr u32 MARKER_MODE = 4, SIDE_STATE_OFF = 2;

void install(u32 obj) {
    const u32 ct = entry::side_object_ctable;
    set(obj, wobj::vtable, rd32(ct + 4 * CT_OWN));
    set(wobj::model_of(obj), mobj::vtable, rd32(ct + 4 * CT_MODEL));
    wr32(posed_receiver_of(obj), rd32(ct + 4 * CT_RECEIVER));
    set(wobj::root_of(obj), oroot::vtable, rd32(ct + 4 * CT_ROOT));
}

u32 posed_vtt() { return entry::side_object_vtt + 4 * VTT_POSED; }

void build(CpuContext& ctx, u32 obj) {
    gcall<entry::replicated_base_ctor>(ctx, obj + ROOT_AT, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, obj + MODEL_AT, u32{entry::side_object_model_vtt});
    gcall<entry::state_replica_base_ctor>(ctx, obj + RECEIVER_AT, u32{entry::side_object_receiver_vtt});
    gcall<entry::posed_object_ctor>(ctx, obj, posed_vtt());
    install(obj);
    set(obj, side, SIDE_NONE);
    set(obj, state_value, 0.0f);
    set(obj, spawn_value, 0.0f);
    set(wobj::root_of(obj), oroot::type_id, TYPE_ID);
    gcall<entry::object_list_add_a>(ctx, obj);
    id_table_insert(ctx, entry::side_object_table, obj, wobj::ROOT_PART);
}

void destroy(CpuContext& ctx, u32 obj) {
    install(obj);
    const u32 model = wobj::model_of(obj), root = wobj::root_of(obj), receiver = posed_receiver_of(obj);
    gcall<entry::object_list_remove_a>(ctx, obj);
    id_table_remove(ctx, entry::side_object_table, obj, wobj::ROOT_PART);
    gcall<entry::posed_object_dtor>(ctx, obj, posed_vtt());
    wr32(receiver, rd32(posed_vtt() + 4 * posed::CTAB_RECEIVER));
    gcall<entry::model_object_dtor>(ctx, model, u32{entry::side_object_model_vtt});
    replicated_base_teardown(ctx, root);
}

void apply_state(CpuContext& ctx, u32 rec, u32 obj, float stamp) {
    gcall<entry::world_object_apply_state>(ctx, rec, obj, POSE_MODE, stamp);
    set(obj, state_value, get(rec, rec_value));
}

void apply_spawn(CpuContext& ctx, u32 rec, u32 obj, float stamp) {
    gcall<entry::side_object_apply_state>(ctx, rec + SPAWN_STATE_AT, obj, stamp);
    set(obj, spawn_value, get(rec, spawn_rec_value));
    set(obj, side, get(rec, spawn_side));
}

// Both records come from another machine and are read at fixed places: a record is applied only
// when all of it is there; a message of either kind is taken all the same.
u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (m == 0) return 0;
    const float stamp = std::bit_cast<float>(get(m, netmsg::time));
    switch (get(m, netmsg::kind)) {
    case MSG_STATE:
        if (netmsg::payload_holds(m, STATE_SIZE)) gcall<entry::side_object_apply_state>(ctx, get(m, netmsg::payload), obj, stamp);
        return 1;
    case MSG_SPAWN:
        if (netmsg::payload_holds(m, SPAWN_SIZE)) gcall<entry::side_object_apply_spawn>(ctx, get(m, netmsg::payload), obj, stamp);
        return 1;
    default: return gcall<entry::posed_object_handle_message>(ctx, obj, m);
    }
}

void marker_info(CpuContext& ctx, u32 obj, u32 rec) {
    const u32 s = gcall<entry::team_to_side>(ctx, gcall_virtual(ctx, obj, wobj::vslot::team_code));
    const u32 bits = rd32(rec + MARK_BITS);
    if (entry::mode_flags.get() == MARKER_MODE && rd32(entry::side_status + 4 * s) != SIDE_STATE_OFF) {
        wr32(rec + MARK_VALUE, gcall_virtual_at(ctx, obj, entry::side_object_marker_value_slot.get()));
        wr32(rec + MARK_BITS, (bits & ~MARKER_LOW_BITS) | MARKER_LOW_VALUE);
        wr32(rec + MARK_KIND, MARKER_KIND);
        return;
    }
    wr32(rec + MARK_BITS, bits & ~MARKER_BIT1);
}

// The first live side object of the side, in table order; 0 when none.
u32 scan(CpuContext& ctx, u32 wanted) {
    u32 found = 0;
    id_table_walk_held(ctx, entry::side_object_table, wobj::ROOT_PART, [&](u32 o) {
        if (get(o, side) != wanted) return true;
        found = o;
        return false;
    });
    return found;
}

u32 for_flags(CpuContext& ctx, u32 flags) {
    if ((flags & (FLAG_SIDE_1 | FLAG_SIDE_0)) == 0) return 0;
    return scan(ctx, (flags & FLAG_SIDE_1) != 0 ? 1u : 0u);
}
}  // namespace

// a0 storage: the complete object.
GUEST_ENTRY_RULE(side_object_ctor, call side_object_create 2, call side_object_create -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(side_object_ctor) { build(ctx, ctx.a0()); }
// a0 object: the complete destructor, and the deleting one that frees it afterwards.
GUEST_FUNCTION_ENTRY_UNKNOWN(side_object_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(side_object_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::side_object_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
// a0 creating message (109); v0 the new object's root part.
GUEST_ENTRY_RULE(side_object_create, handed type_id_register4 a1 0x800E t0)
GUEST_FUNCTION_ENTRY_UNKNOWN(side_object_create) {
    const u32 m = ctx.a0();
    // operator new does not come back empty-handed: a failed allocation stops the game.
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
    gcall<entry::side_object_ctor>(ctx, obj);
    gcall_virtual(ctx, obj, wobj::vslot::init_from_message, m, u32{get(m, netmsg::flags)});
    ctx.v0() = wobj::root_of(obj);
}
// a0 object, a1 message or 0; v0 1 when taken.
GUEST_FUNCTION_ENTRY_UNKNOWN(side_object_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }
// a0 state record (100 bytes), a1 object, f12 stamp.
GUEST_FUNCTION_ENTRY_UNKNOWN(side_object_apply_state) { apply_state(ctx, ctx.a0(), ctx.a1(), ctx.getf(12)); }
// a0 spawn record (108 bytes), a1 object, f12 stamp.
GUEST_FUNCTION_ENTRY_UNKNOWN(side_object_apply_spawn) { apply_spawn(ctx, ctx.a0(), ctx.a1(), ctx.getf(12)); }
// a0 object, a1 not read, a2 marker record {kind, value, flag bits}.
GUEST_FUNCTION_ENTRY_UNKNOWN(side_object_marker_info) { marker_info(ctx, ctx.a0(), ctx.a2()); }

// a0 side; v0 its side object or 0.
GUEST_FUNCTION(side_object_find, 0x08A9A650) { ctx.v0() = scan(ctx, ctx.a0()); }
// a0 a hit's flag word; v0 the side object bits 8 and 9 name, or 0.
GUEST_FUNCTION(side_object_for_flags, 0x08A9A618) { ctx.v0() = for_flags(ctx, ctx.a0()); }

// The file's statics: the colours, the registry-B record of type 0x800e (a spawn record makes
// the object) and the side objects' table of 8 buckets, emptied and freed at exit.
GUEST_STATIC_INIT(side_object_statics) {
    if (!construct) {
        id_table_destroy(ctx, entry::side_object_table);
        return;
    }
    store_scaled_colours(entry::side_object_colours, entry::side_object_colour_scale);
    gcall<entry::type_id_register4>(ctx, u32{entry::side_object_type_record}, u32{TYPE_ID}, u32{entry::side_object_descriptor}, 0u,
                                    guest_entry_address(entry::side_object_create), 0u);
    id_table_init(ctx, entry::side_object_table, TABLE_EXPONENT);
}
