// Taking a weapon in hand and putting it away: the draw (with the carrier's animation and state 5,
// or at once), the holster, the weapon's own model hung on the carrier's model with the kind
// nodes some kinds add, and the part effects that show on the carrier's model while it is drawn.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/libcxx/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/resources/entries.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace weapon;

constexpr u32 DEFINITION_TYPE = 0xD0CDC21Cu;
constexpr u32 PROP_NO_MODEL = 0x7E779B80u;
constexpr u32 PART_POINT_A = 0x3D16E8B3u, PART_POINT_B = 0x52FF8DF4u;
constexpr u32 KIND_NODE_A = 0xF9B7706Bu, KIND_NODE_B = 0xF303830Du, ZAPPER_A = 0xF4A2AC2Bu, ZAPPER_B = 0x56A85C24u;
constexpr u32 KIND_KEY_OFFSET = 0x8B251982u;  // added to the weapon's address for its node's key
constexpr u32 BEAM_WIDTH = 0xC3F1F774u, BEAM_LENGTH = 0xBE0E3AE6u, BEAM_COLOUR = 0xAF3EBDCCu;
constexpr u32 BEAM_REF_DEFAULT = 0x05979018u;
constexpr u32 BEAM_PAIRS = 3;
constexpr u32 PART_EFFECT_FLAGS = 0x18F;
constexpr u32 NODE_HIDDEN = 0x40000000u;   // in the node's word +60 until it is placed
constexpr u32 NODE_KIND_BIT = 0x2;         // in the kind node's word +56
// Each size is what the guest allocator is asked for just before the matching constructor runs on
// the block, so it must cover everything that constructor writes.
constexpr u32 MODEL_INSTANCE_SIZE = 320, MODEL_NODE_SIZE = 80, EFFECT_NODE_SIZE = 76, KIND_NODE_A_SIZE = 112,
              KIND_NODE_B_SIZE = 296, BEAM_NODE_SIZE = 988;
constexpr VOff DRAW_ACTION = 392_vb;   // on the carrier: the draw animation's action, 0 none
constexpr VOff EFFECT_OWNER = 104_vb;  // on the carrier: what the part effects are made with
constexpr VOff HELD_MODEL = 40_vb;     // on the model node: the weapon's own model instance
// The empty value of `model_child` and `carried_voice`. The part effect ids and `node` use 0 for
// empty instead, so the two tests can't be swapped.
constexpr i32 NONE = -1;

// Gives 0 without a carrier, and the instance word itself may be 0 too, so callers test the result
// before hanging anything on it.
u32 carrier_model(u32 c) { return c != 0 ? get(controllable::model_base_of(c) + mobj::model, mcomp::instance) : 0u; }
u32 carrier_id(u32 c) { return controllable::id_of(c); }
// A result of 0 means the model refused the node. `owned` is 1 for effect, kind and beam nodes and
// 0 for the weapon's own model node, which the weapon keeps for the next draw.
u32 attach(CpuContext& ctx, u32 node, u32 model, u32 point, u32 owned) {
    return gcall_virtual(ctx, node, anode::vslot::attach, model, point, owned);
}
void flags_set(u32 w, u32 mask, bool on) { set(w, flags, on ? get(w, flags) | mask : get(w, flags) & ~mask); }

// One part effect at the carrier's attachment point, filed in `id_field`, and its node (made
// whether or not the effect started); 0 when there is no carrier.
u32 start_part_effect(CpuContext& ctx, u32 w, u32 id_field) {
    const u32 c = get(w, weapon::carrier);
    if (c == 0) return 0;
    GuestFrame pose(ctx, 16);
    gcall<entry::item_carrier_pose_query>(ctx, pose.base(), w, 1u);
    const u32 owner_value = gcall_virtual(ctx, c, EFFECT_OWNER);
    const u32 id = gcall<entry::effect_create>(ctx, pose.base(), owner_value, get(w, part_effect), 0u, PART_EFFECT_FLAGS);
    // `id_field` is a plain byte offset into the weapon, so one routine serves both id fields. The
    // id is stored before the node is built, and a stored 0 lets a later attach try again.
    wr32(w + id_field, id);
    const u32 node = gcall<entry::cxx_operator_new>(ctx, EFFECT_NODE_SIZE);
    gcall<entry::animnode_construct_b>(ctx, node, id, 1u);
    return node;
}
// A node that hangs nowhere (no model, or the model refused it) is referred to by nothing and
// would stay in the guest heap for good; it is given back through its own class, told first that
// the effect is not its to stop: the part effect runs on unattached.
bool hang_or_free(CpuContext& ctx, u32 node, u32 model, u32 point) {
    // Accepts 0 so that the result of `start_part_effect` can be passed straight in.
    if (node == 0) return false;
    // The model is tested first, so the virtual attach is not called with model 0. After a true
    // result the node hangs on the model and must not be freed here.
    if (model != 0 && attach(ctx, node, model, point, 1u) != 0) return true;
    set(node, anode::flags, get(node, anode::flags) & ~anode::OWNS_OBJECT);
    gcall_virtual(ctx, node, anode::vslot::destroy_and_free);
    return false;
}

void show(CpuContext& ctx, u32 id, bool hide) {
    // The id is looked up afresh each time because the effect may no longer be in the table; in
    // that case there is nothing to stop or refresh.
    const u32 e = gcall<entry::keyed_table_get_constructed>(ctx, entry::effect_table, id);
    if (e == 0) return;
    if (hide) gcall<entry::effect_stop>(ctx, e, 1u);
    else gcall<entry::effect_refresh_children>(ctx, e, 1u);
}
void effect_show(CpuContext& ctx, u32 w, bool hide) {
    if (const u32 id = get(w, part_effect_id_a)) show(ctx, id, hide);
}
void effect_pair_show(CpuContext& ctx, u32 w, bool hide) {
    const u32 a = get(w, part_effect_id_a);
    if (a == 0) return;
    show(ctx, a, hide);
    show(ctx, get(w, part_effect_id_b), hide);
}

void effect_attach(CpuContext& ctx, u32 w) {
    // A filed id means the effect was already made. Holstering stops the effect but leaves its id,
    // so the next draw skips creation here and the show call after it refreshes the existing one.
    if (get(w, part_effect_id_a) != 0 || get(w, part_effect) == 0) return;
    const u32 model = carrier_model(get(w, weapon::carrier));
    const u32 node = start_part_effect(ctx, w, part_effect_id_a.offset);
    if (node == 0) return;
    hang_or_free(ctx, node, model, PART_POINT_A);
    if (model != 0) effect_show(ctx, w, false);
}

void effect_pair_attach(CpuContext& ctx, u32 w) {
    if (get(w, part_effect_id_a) != 0 || get(w, part_effect) == 0) return;
    const u32 model = carrier_model(get(w, weapon::carrier));
    const u32 first = start_part_effect(ctx, w, part_effect_id_a.offset);
    // The first effect, filed under id a, goes to point B and the second, filed under id b, to
    // point A. The result is not needed: the second effect depends on the node having been made,
    // not on its being hung.
    hang_or_free(ctx, first, model, PART_POINT_B);
    // The second effect comes only with a first node on a model.
    if (first == 0 || model == 0) return;
    hang_or_free(ctx, start_part_effect(ctx, w, part_effect_id_b.offset), model, PART_POINT_A);
    effect_pair_show(ctx, w, false);
}

void kind_node_attach(CpuContext& ctx, u32 w, bool kind_a) {
    const u32 c = get(w, weapon::carrier);
    const u32 model = carrier_model(c);
    if (model == 0) return;
    // Deriving the key from the weapon's address gives each weapon its own child key on a shared
    // carrier model. A weapon at 0x08F00000 gets 0x94151982. `holster` finds the node again by
    // this key through `model_child`.
    const u32 key = w + KIND_KEY_OFFSET;  // wraps in 32 bits
    set(w, model_child, (i32)key);
    u32 node;
    if (kind_a) {
        node = gcall<entry::cxx_operator_new>(ctx, KIND_NODE_A_SIZE);
        gcall<entry::effect_beam_ctor>(ctx, node, get(w, use_effect), carrier_id(c), get(w, own_kind));
    } else {
        node = gcall<entry::cxx_operator_new>(ctx, KIND_NODE_B_SIZE);
        gcall<entry::fx_beam_ctor>(ctx, node, get(w, own_kind), carrier_id(c), 0.0f);
    }
    set(node, anode::flags, get(node, anode::flags) | NODE_KIND_BIT);
    gcall<entry::animnode_set_key>(ctx, node, key);
    // When the model refuses the node, the key filed above is withdrawn, so `holster` does not
    // search for a child that was not hung.
    if (attach(ctx, node, model, get(w, attach_point), 1u) == 0) set(w, model_child, NONE);
}

void zapper_nodes_attach(CpuContext& ctx, u32 w) {
    const u32 def = registry_entry_find(DEFINITION_TYPE, get(w, definition_key));
    const u32 holder = get(w, node);
    // Beams hang on the weapon's own model, not on the carrier's, so the model node must exist
    // first. `model_attach` creates it before it reaches its switch on the kind.
    if (holder == 0 || gcall_virtual(ctx, holder, HELD_MODEL) == 0) return;
    const float width = entry::weapon_beam_width_scale.get() * param_float(ctx, def, BEAM_WIDTH, entry::weapon_beam_width_default.get());
    const float length = param_float(ctx, def, BEAM_LENGTH, entry::weapon_beam_length_default.get());
    const u32 c = param_int(ctx, def, BEAM_COLOUR, 0xFFFFFFFFu);
    const float s = entry::weapon_beam_colour_scale.get();
    GuestFrame frame(ctx, 16 + 12);
    const u32 colour = frame.at(0), found = frame.at(16);
    // Unpacks the colour into four floats: bits 16 to 23, bits 8 to 15, the low byte, then the top
    // byte. For 0xFF804020 that gives 128, 64, 32 and 255, each times `s`.
    wrf(colour, u32_to_f32((c >> 16) & 0xFFu) * s);
    wrf(colour + 4, u32_to_f32((c >> 8) & 0xFFu) * s);
    wrf(colour + 8, u32_to_f32(c & 0xFFu) * s);
    wrf(colour + 12, u32_to_f32(c >> 24) * s);
    const u32 id = carrier_id(get(w, weapon::carrier));
    // No definition holds no beam property.
    for (u32 i = 0; def != 0 && i < BEAM_PAIRS; ++i) {
        // Each table entry is eight bytes, a node key followed by a property hash. A zero key ends
        // the list before the full count is reached.
        const u32 key = rd32(entry::weapon_beam_node_pairs + 8 * i), hash = rd32(entry::weapon_beam_node_pairs + 8 * i + 4);
        if (key == 0) break;
        guest_fill(found, 0, 12);
        // `found` is only scratch space for the lookup, cleared on each pass. The call tells
        // whether the definition has this property at all; without it just this pair is skipped,
        // and the default reference below is not used.
        if (gcall<entry::table_find>(ctx, def, hash, found) == 0) continue;
        const u32 point = param_ref(ctx, def, hash, BEAM_REF_DEFAULT);
        if (point == 0) continue;
        const u32 held = gcall_virtual(ctx, holder, HELD_MODEL);
        // The weapon's node is kept between draws, so its model may still carry the beam from an
        // earlier one. Skipping a key already present prevents a duplicate.
        if (gcall<entry::model_instance_find_child>(ctx, held, key) != 0) continue;
        const u32 beam = gcall<entry::cxx_operator_new>(ctx, BEAM_NODE_SIZE);
        gcall<entry::trail_beam_ctor>(ctx, beam, colour, id, get(holder, anode::key), width, length);
        gcall<entry::animnode_set_key>(ctx, beam, key);
        attach(ctx, beam, held, point, 1u);
    }
}

void model_attach(CpuContext& ctx, u32 w) {
    const u32 def = registry_entry_find(DEFINITION_TYPE, get(w, definition_key));
    // This property ends the whole attach, so the kind nodes below are left out as well as the
    // model.
    if (param_bool(ctx, def, PROP_NO_MODEL, 0u) != 0) return;
    const u32 model = carrier_model(get(w, weapon::carrier));
    // Without a carrier model or a model key only this block is skipped; the switch on the kind
    // still runs.
    if (model != 0 && get(w, model_key) != 0) {
        const u32 f = get(w, flags);
        const bool second = (f & COMPANION_WEAPON) != 0;
        // A companion weapon takes the second word of both tables, at offset 4, so it gets its own
        // node key and attachment point.
        const u32 node_key = rd32(entry::weapon_model_node_keys + (second ? 4 : 0));
        const u32 point = rd32(entry::weapon_model_attach_points + (second ? 4 : 0));
        // Leaves the function, not just the block, so the kind nodes are skipped too.
        if ((f & RAISED_START) != 0 && !second) return;
        u32 n = get(w, node);
        // Model instance and node are built once and filed in the weapon; later draws only hang
        // the same node again.
        if (n == 0) {
            const u32 mi = gcall<entry::cxx_operator_new>(ctx, MODEL_INSTANCE_SIZE);
            gcall<entry::model_instance_construct>(ctx, mi, get(w, model_key));
            n = gcall<entry::cxx_operator_new>(ctx, MODEL_NODE_SIZE);
            gcall<entry::animnode_construct_a>(ctx, n, mi, 1u);
            set(w, node, n);
            gcall<entry::animnode_set_key>(ctx, n, node_key);
        }
        // An owner means the node already hangs somewhere, so a repeated attach leaves it in
        // place. Otherwise it is marked hidden before it is hung, so that it does not show
        // unplaced.
        if (get(n, anode::owner) == 0) {
            set(n, anode::place_set, get(n, anode::place_set) | NODE_HIDDEN);
            attach(ctx, n, model, point, 0u);
        }
    }
    // Must come after the model block, because the zapper nodes read the node filed there.
    switch (get(w, kind)) {
    case ZAPPER_A:
    case ZAPPER_B: gcall<entry::weapon_zapper_nodes_attach>(ctx, w); break;
    case KIND_NODE_B: gcall<entry::weapon_kind_node_b_attach>(ctx, w); break;
    case KIND_NODE_A: gcall<entry::weapon_kind_node_a_attach>(ctx, w); break;
    default: break;
    }
}

void draw(CpuContext& ctx, u32 w, bool quiet) {
    // A weapon already drawn only has its loop sound stopped; nothing is attached or played twice.
    if ((get(w, flags) & DRAWN) != 0) {
        gcall<entry::voice_stop_checked>(ctx, w, loop_voice.at(w));
        return;
    }
    const u32 c = get(w, weapon::carrier);
    // The animated draw needs all four: not quiet, a carrier, an action from it, and a zero
    // `list_byte`. This branch hangs no model itself; it only plays the action and enters state 5.
    if (!quiet && c != 0 && gcall_virtual(ctx, c, DRAW_ACTION) != 0 && get(w, list_byte) == 0) {
        const u32 action = gcall_virtual(ctx, c, DRAW_ACTION);
        gcall<entry::weapon_play_action>(ctx, w, action, c);
        gcall<entry::weapon_enter_state>(ctx, w, 5u);
    } else if (get(w, model_holds) <= 0) {
        gcall<entry::weapon_model_attach>(ctx, w);
        // The two flags are tested separately. If both are set, the pair has normally filed id a
        // already, so the single attach below returns early and its show call just refreshes that
        // effect.
        if ((get(w, flags) & TWO_PART_EFFECTS) != 0) {
            gcall<entry::weapon_effect_pair_attach>(ctx, w);
            gcall<entry::weapon_effect_pair_show>(ctx, w, 0u);
        }
        if ((get(w, flags) & ONE_PART_EFFECT) != 0) {
            gcall<entry::weapon_effect_attach>(ctx, w);
            gcall<entry::weapon_effect_show>(ctx, w, 0u);
        }
    }
    // A zero `draw_key` leaves the carrier's word as it was.
    if (get(w, draw_key) != 0 && c != 0) set(c, controllable::word200, get(w, draw_key));
    // Set on every path that gets here, including the animated draw and the case where
    // `model_holds` kept the model off.
    flags_set(w, DRAWN, true);
    if ((get(w, flags) & LOCAL) != 0 && c != 0) {
        // The last used slot is recorded only where the carrier is steered here and is found in
        // the entity table. `list_byte` chooses between the secondary and the primary record.
        if (const u32 e = gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, carrier_id(c), 1u)) {
            if (get(w, list_byte) != 0) gcall<entry::soldier_set_last_secondary_slot>(ctx, e, u32{get(w, slot_byte)});
            else gcall<entry::soldier_set_last_primary_slot>(ctx, e, u32{get(w, slot_byte)});
        }
    }
    gcall<entry::voice_stop_checked>(ctx, w, loop_voice.at(w));
}

void holster(CpuContext& ctx, u32 w) {
    // There is no test for DRAWN first, so the steps below also run for a weapon that was not in
    // hand; those that touch nodes, states or the carried voice check their own condition.
    flags_set(w, DRAWN, false);
    // State 11 is left through its regular exit before state 0 is entered, unlike state 5 further
    // down.
    if (get(w, state) == 11) {
        gcall<entry::weapon_leave_state>(ctx, w);
        gcall<entry::weapon_enter_state>(ctx, w, 0u);
    }
    set(w, held_countdown, 0.0f);
    set(w, counter, 0);
    // The kind node is removed with argument 1, the weapon's own model node below with 0. The key
    // is cleared even if the carrier's model or the child is gone, so a stale key is not searched
    // for later.
    if (const i32 child_key = get(w, model_child); child_key != NONE) {
        if (const u32 model = carrier_model(get(w, weapon::carrier)))
            if (const u32 child = gcall<entry::model_instance_find_child>(ctx, model, (u32)child_key))
                gcall<entry::animnode_remove>(ctx, child, 1u);
        set(w, model_child, NONE);
    }
    // Only a node that hangs somewhere is removed. The pointer stays in the weapon, which is what
    // lets `model_attach` reuse it.
    if (const u32 n = get(w, node); n != 0 && get(n, anode::owner) != 0) gcall<entry::animnode_remove>(ctx, n, 0u);
    flags_set(w, USE_HELD, false);
    if (get(w, state) == 5) set(w, state, 0);  // straight back, without state 5's exit
    gcall<entry::voice_stop_checked>(ctx, w, loop_voice.at(w));
    // The effects are stopped, but their ids stay filed for the next draw.
    if ((get(w, flags) & TWO_PART_EFFECTS) != 0) gcall<entry::weapon_effect_pair_show>(ctx, w, 1u);
    if ((get(w, flags) & ONE_PART_EFFECT) != 0) gcall<entry::weapon_effect_show>(ctx, w, 1u);
    if (get(w, carried_voice) != NONE) gcall<entry::sound_stop>(ctx, carried_voice.at(w), 0.0f);
}
}  // namespace

// a0 weapon, a1 quiet byte (1: no draw animation, the weapon shows at once).
GUEST_FUNCTION(weapon_draw, 0x08ADE290) { draw(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }
// a0 weapon.
GUEST_FUNCTION(weapon_holster, 0x08ADE420) { holster(ctx, ctx.a0()); }
// a0 weapon. `draw` reaches this through its entry on the path without an animation.
GUEST_FUNCTION(weapon_model_attach, 0x08AE5F50) { model_attach(ctx, ctx.a0()); }
GUEST_FUNCTION(weapon_effect_attach, 0x08AEA24C) { effect_attach(ctx, ctx.a0()); }
GUEST_FUNCTION(weapon_effect_pair_attach, 0x08AE9F3C) { effect_pair_attach(ctx, ctx.a0()); }
// a0 weapon, a1 hide byte (1: stop, 0: refresh).
GUEST_FUNCTION(weapon_effect_show, 0x08AEA374) { effect_show(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }
// a0 weapon, a1 hide byte as above. Only the low byte counts, so 0x100 reads as 0 and refreshes.
GUEST_FUNCTION(weapon_effect_pair_show, 0x08AEA124) { effect_pair_show(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }
// a0 weapon. This and the next entry share one routine and differ only in the node they build.
GUEST_FUNCTION(weapon_kind_node_a_attach, 0x08AE6650) { kind_node_attach(ctx, ctx.a0(), true); }
GUEST_FUNCTION(weapon_kind_node_b_attach, 0x08AE6584) { kind_node_attach(ctx, ctx.a0(), false); }
// a0 weapon, whose own model node must already be filed; otherwise nothing happens.
GUEST_FUNCTION(weapon_zapper_nodes_attach, 0x08AE62EC) { zapper_nodes_attach(ctx, ctx.a0()); }
