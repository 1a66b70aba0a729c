// One-line methods of the type-0x8006 entity's and companion's classes (constants, field and
// flag reads, forwards to the virtual base) and the soldier's thunks stored after them. Nothing
// calls them by name: the image's class tables hold their addresses, so each answers at its own
// entry. They sit here beside the type-0x8006 table copies of game/sides that share their stretch
// of code; the classes they belong to are the spawning code's (game/players/records,
// game/entities).
//
// A thunk moves `this` by the signed word its class table keeps N bytes before its address point
// and runs its target there on the other arguments as they came (vbase_forward).
#include "game/entities/companion/entries.h"
#include "game/replicated/base/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/sides/objects/entries.h"
#include "game/weapons/entries.h"

namespace {
constexpr Field<u32, 384> control_flags;  // the controllable base's flag word
constexpr u32 FLAG_LOCAL = 0x20u, FLAG_BIT18 = 1u << 18, FLAG_BIT19 = 1u << 19;
constexpr Field<u32, 136> linked_id;
constexpr Field<u32, 148> companion_word;
[[maybe_unused]] constexpr Field<u32, 32> owner_id;
constexpr u32 MODEL_INSTANCE_SIZE = 320, COMPANION_SIZE = 392;
constexpr u32 SHARED_BACK = 12, COMPANION_ROOT_BACK = 16;
constexpr VOff BASE_POSITION_A = 0x1C_vb;  // of the entity's virtual base: the address of 3 floats
constexpr VOff BASE_POSITION_B = 0x14_vb;  // of the companion's virtual base
constexpr VOff OWN_ROTATION = 0x68_vb;     // nine floats by rows
constexpr VOff OWN_SLOT_24 = 0x60_vb;
constexpr VOff OTHER_SLOT_30 = 0x78_vb;
constexpr u32 KIND_LOCAL = 1, KIND_REMOTE = 3;

void copy_vec3(u32 to, u32 from) { vec3_put(to, vec3_at(from)); }
}  // namespace

// ---- Constants ----------------------------------------------------------------------------------
GUEST_FUNCTION(type8006_method_three, 0x08BD92D8) { ctx.v0() = 3; }
GUEST_FUNCTION(type8006_method_seven, 0x08BD9420) { ctx.v0() = 7; }
GUEST_FUNCTION(type8006_method_eight, 0x08BD9418) { ctx.v0() = 8; }
GUEST_FUNCTION(type8006_method_52, 0x08BD92F0) { ctx.v0() = 52; }
GUEST_COPIES(type8006_method_no_object, 0x08BD905C, 0x08BD927C, 0x08BD93EC, 0x08BD9460) { ctx.v0() = OBJECT_ID_NONE; }
// v0 = the image's identity rotation.
GUEST_COPIES(type8006_method_identity, 0x08BD90FC, 0x08BD93A0) { ctx.v0() = entry::mat3_identity; }
GUEST_COPIES(type8006_method_float_zero, 0x08BD9254, 0x08BD92B8, 0x08BD92C4, 0x08BD93F4, 0x08BD9484, 0x08BD9490, 0x08BD949C, 0x08BD94A8, 0x08BD9544, 0x08BD9550, 0x08BD955C) { ctx.setf(0, 0.0f); }
GUEST_FUNCTION(type8006_method_float_a, 0x08BD9260) { ctx.setf(0, entry::type8006_float_a.get()); }
GUEST_FUNCTION(type8006_method_float_b, 0x08BD94BC) { ctx.setf(0, entry::type8006_float_b.get()); }
GUEST_FUNCTION(type8006_method_float_live, 0x08BD9580) { ctx.setf(0, entry::type8006_float_live.get()); }
// Methods that do nothing (the companion's that first moves its pointer among them).
GUEST_COPIES(type8006_method_nop, 0x08BD92E0, 0x08BD92E8, 0x08BD9400, 0x08BD9504, 0x08BD9578, 0x08BD9A68, 0x08BD9A94, 0x08BD9AE4, 0x08BD9AEC, 0x08BD9AF4, 0x08BD9AFC, 0x08BD9B7C, 0x08BD9B94, 0x08BD9C08, 0x08BD9A70) {}

// ---- The entity's field accessors (a0 this, offsets from it) -----------------------------------
GUEST_FUNCTION(type8006_word20, 0x08BD9274) { ctx.v0() = rd32(ctx.a0() + 20); }
GUEST_FUNCTION(type8006_word24, 0x08BD926C) { ctx.v0() = rd32(ctx.a0() + 24); }
GUEST_COPIES(type8006_word80, 0x08BD93CC, 0x08BD93D4) { ctx.v0() = rd32(ctx.a0() + 80); }
GUEST_COPIES(type8006_word88, 0x08BD93AC, 0x08BD93BC) { ctx.v0() = rd32(ctx.a0() + 88); }
GUEST_FUNCTION(type8006_word92, 0x08BD93B4) { ctx.v0() = rd32(ctx.a0() + 92); }
GUEST_FUNCTION(type8006_word96, 0x08BD93DC) { ctx.v0() = rd32(ctx.a0() + 96); }
GUEST_FUNCTION(type8006_word96_set, 0x08BD93E4) { wr32(ctx.a0() + 96, ctx.a1()); }
GUEST_FUNCTION(type8006_word100, 0x08BD9430) { ctx.v0() = rd32(ctx.a0() + 100); }
GUEST_FUNCTION(type8006_word104, 0x08BD9474) { ctx.v0() = rd32(ctx.a0() + 104); }
GUEST_FUNCTION(type8006_word104_set, 0x08BD94FC) { wr32(ctx.a0() + 104, ctx.a1()); }
GUEST_FUNCTION(type8006_linked_id, 0x08BD9328) { ctx.v0() = get(ctx.a0(), linked_id); }
GUEST_FUNCTION(type8006_has_linked, 0x08BD9308) { ctx.v0() = get(ctx.a0(), linked_id) != OBJECT_ID_NONE ? 1u : 0u; }
GUEST_FUNCTION(type8006_float152, 0x08BD947C) { ctx.setf(0, rdf(ctx.a0() + 152)); }
GUEST_FUNCTION(type8006_float156, 0x08BD9330) { ctx.setf(0, rdf(ctx.a0() + 156)); }
GUEST_FUNCTION(type8006_float160, 0x08BD94B4) { ctx.setf(0, rdf(ctx.a0() + 160)); }
GUEST_FUNCTION(type8006_flag0, 0x08BD9468) { ctx.v0() = get(ctx.a0(), control_flags) & 1u; }
// a0 this, a1 flag (its lowest bit): v0 = the flag word as it now stands.
GUEST_FUNCTION(type8006_flag0_set, 0x08BD94E8) {
    const u32 w = (get(ctx.a0(), control_flags) & ~1u) | (ctx.a1() & 1u);
    set(ctx.a0(), control_flags, w);
    ctx.v0() = w;
}
GUEST_FUNCTION(type8006_flag18, 0x08BD9594) { ctx.v0() = (get(ctx.a0(), control_flags) & FLAG_BIT18) != 0 ? 1u : 0u; }
GUEST_FUNCTION(type8006_flag19, 0x08BD95A0) { ctx.v0() = (get(ctx.a0(), control_flags) & FLAG_BIT19) != 0 ? 1u : 0u; }
// v0 = 1 under local control, else 3.
GUEST_FUNCTION(type8006_control_kind, 0x08BD95F0) { ctx.v0() = (get(ctx.a0(), control_flags) & FLAG_LOCAL) != 0 ? KIND_LOCAL : KIND_REMOTE; }

// ---- The entity's forwarding methods -----------------------------------------------------------
// a0 this, a1 where the virtual base's position goes.
GUEST_FUNCTION(type8006_position_get, 0x08BD9064) {
    const u32 out = ctx.a1();
    copy_vec3(out, gcall_virtual(ctx, vbase_adjust(ctx.a0(), SHARED_BACK), BASE_POSITION_A));
}
// a0 this, f12 value, f13 stamp: the level of the virtual base.
GUEST_FUNCTION(type8006_level_set, 0x08BD9284) {
    gcall<entry::model_object_set_level>(ctx, vbase_adjust(ctx.a0(), SHARED_BACK), ctx.getf(12), ctx.getf(13));
}
// a1 passed on, a2 object: v0 = its slot 30 on zero extras.
GUEST_FUNCTION(type8006_other_slot30, 0x08BD90B4) {
    const u32 obj = ctx.a2();
    ctx.v0() = gcall_virtual(ctx, obj, OTHER_SLOT_30, ctx.a1(), 0u, 0u, u32{entry::vec3_zero}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}
// a0 this, a1 output, a2 item: the point a fixed reach ahead of the item's carrier along the
// third column of this object's rotation.
GUEST_FUNCTION(type8006_carrier_point, 0x08BD9108) {
    const u32 self = ctx.a0(), out = ctx.a1(), item = ctx.a2();
    GuestFrame frame(ctx, 64);
    gcall<entry::item_carrier_pose_query>(ctx, frame.base(), item, 1u);
    const Vec3 p = vec3_at(frame.base());
    const u32 m = gcall_virtual(ctx, self, OWN_ROTATION);
    const float k = entry::type8006_carrier_reach.get();
    const float local[3] = {0.0f, 0.0f, k};
    const auto row = [&](u32 r) { return rdf(m + 12 * r) * local[0] + rdf(m + 12 * r + 4) * local[1] + rdf(m + 12 * r + 8) * local[2]; };
    vec3_put(out, Vec3{p.x + row(0), p.y + row(1), p.z + row(2)});
}
// a1 resource argument: v0 = a new model instance.
GUEST_FUNCTION(model_instance_create, 0x08BD95AC) {
    const u32 key = ctx.a1();
    const u32 m = gcall<entry::cxx_operator_new>(ctx, MODEL_INSTANCE_SIZE);
    gcall<entry::model_instance_construct>(ctx, m, key);
    ctx.v0() = m;
}
GUEST_FUNCTION(type8006_body_step, 0x08BD9608) {
    const u32 self = ctx.a0();
    ctx.v0() = gcall<entry::world_object_body_step>(ctx, self, (get(self, control_flags) & FLAG_LOCAL) == 0 ? 1u : 0u);
}
// ---- The entity's thunks ------------------------------------------------------------------------
GUEST_FUNCTION(type8006_dtor_thunk, 0x08BD8E00) { vbase_forward<entry::free_flight_dtor>(ctx, 16); }
GUEST_FUNCTION(type8006_delete_thunk_a, 0x08BD8E24) { vbase_forward<entry::free_flight_delete>(ctx, 12); }
GUEST_FUNCTION(type8006_delete_thunk_b, 0x08BD8E48) { vbase_forward<entry::free_flight_delete>(ctx, 16); }

// ---- The companion ------------------------------------------------------------------------------
GUEST_FUNCTION(type8006_companion_word148, 0x08BD9B84) { ctx.v0() = get(ctx.a0(), companion_word); }
GUEST_FUNCTION(type8006_companion_word148_set, 0x08BD9B8C) { set(ctx.a0(), companion_word, ctx.a1()); }
// a0 this: v0 = its own slot 24.
GUEST_FUNCTION(type8006_companion_slot24, 0x08BD9A9C) { ctx.v0() = gcall_virtual(ctx, ctx.a0(), OWN_SLOT_24); }
GUEST_FUNCTION(type8006_companion_slot24_thunk, 0x08BD9AC0) {
    const u32 self = vbase_adjust(ctx.a0(), 104);
    ctx.v0() = gcall_virtual(ctx, self, OWN_SLOT_24);
}
// a0 this, a1 where the virtual base's position goes.
GUEST_FUNCTION(type8006_companion_position_get, 0x08BD9B04) {
    const u32 out = ctx.a1();
    copy_vec3(out, gcall_virtual(ctx, vbase_adjust(ctx.a0(), SHARED_BACK), BASE_POSITION_B));
}
// a0 this: v0 = 3 for another machine's player id, else 1.
GUEST_REGION(type8006_companion_control_kind, 0x08BD9BAC, 0x08BD9BCC) {
    using L = type8006_companion_control_kind_label;
    switch (GUEST_LABEL(type8006_companion_control_kind)) {
    case L::at_08BD9BAC: {
        const u32 self = ctx.a0();
        const bool remote = gcall<entry::id_in_high_range>(ctx, self) != 0 && gcall<entry::object_is_local>(ctx, self) == 0;
        ctx.v0() = remote ? KIND_REMOTE : KIND_LOCAL;
        break;
    }
    case L::at_08BD9BCC: break;  // the shared return: v0 holds the answer
    }
}
// a0 object id (999: a new one): v0 = the new companion's object base.
GUEST_FUNCTION(type8006_companion_create, 0x08BD9C10) {
    const u32 id = ctx.a0();
    const u32 c = gcall<entry::cxx_operator_new>(ctx, COMPANION_SIZE);
    gcall<entry::free_flight_companion_ctor>(ctx, c, id);
    ctx.v0() = vbase_adjust(c, COMPANION_ROOT_BACK);
}
GUEST_FUNCTION(type8006_companion_dtor_thunk_a, 0x08BD980C) { vbase_forward<entry::free_flight_companion_dtor>(ctx, 12); }
GUEST_FUNCTION(type8006_companion_dtor_thunk_b, 0x08BD9830) { vbase_forward<entry::free_flight_companion_dtor>(ctx, 16); }
GUEST_FUNCTION(type8006_companion_delete_thunk_a, 0x08BD9854) { vbase_forward<entry::free_flight_companion_delete>(ctx, 12); }
GUEST_FUNCTION(type8006_companion_delete_thunk_b, 0x08BD9878) { vbase_forward<entry::free_flight_companion_delete>(ctx, 16); }
GUEST_FUNCTION(type8006_companion_write_thunk_a, 0x08BD989C) { vbase_forward<entry::free_flight_companion_write>(ctx, 56); }
GUEST_FUNCTION(type8006_companion_write_thunk_b, 0x08BD98C0) { vbase_forward<entry::free_flight_companion_write>(ctx, 92); }
GUEST_FUNCTION(type8006_companion_read_thunk_a, 0x08BD98E4) { vbase_forward<entry::free_flight_companion_read>(ctx, 52); }
GUEST_FUNCTION(type8006_companion_read_thunk_b, 0x08BD9908) { vbase_forward<entry::free_flight_companion_read>(ctx, 88); }

// ---- The soldier's thunks -----------------------------------------------------------------------
GUEST_FUNCTION(soldier_dtor_thunk_a, 0x08BD9E3C) { vbase_forward<entry::soldier_dtor>(ctx, 12); }
GUEST_FUNCTION(soldier_dtor_thunk_b, 0x08BD9E60) { vbase_forward<entry::soldier_dtor>(ctx, 16); }
GUEST_FUNCTION(soldier_delete_thunk_a, 0x08BD9E84) { vbase_forward<entry::soldier_delete>(ctx, 12); }
GUEST_FUNCTION(soldier_delete_thunk_b, 0x08BD9EA8) { vbase_forward<entry::soldier_delete>(ctx, 16); }
GUEST_FUNCTION(soldier_update_thunk, 0x08BD9ECC) { vbase_forward<entry::soldier_update>(ctx, 24); }
GUEST_FUNCTION(soldier_activate_thunk_a, 0x08BD9EF0) { vbase_forward<entry::soldier_activate>(ctx, 36); }
GUEST_FUNCTION(soldier_activate_thunk_b, 0x08BD9F14) { vbase_forward<entry::soldier_activate>(ctx, 32); }
GUEST_FUNCTION(soldier_deactivate_thunk_a, 0x08BD9F38) { vbase_forward<entry::soldier_deactivate>(ctx, 40); }
GUEST_FUNCTION(soldier_deactivate_thunk_b, 0x08BD9F5C) { vbase_forward<entry::soldier_deactivate>(ctx, 36); }
GUEST_FUNCTION(soldier_handle_message_thunk_a, 0x08BD9F80) { vbase_forward<entry::soldier_handle_message>(ctx, 20); }
GUEST_FUNCTION(soldier_handle_message_thunk_b, 0x08BD9FA4) { vbase_forward<entry::soldier_handle_message>(ctx, 84); }
GUEST_FUNCTION(soldier_remove_thunk, 0x08BD9FC8) { vbase_forward<entry::soldier_remove>(ctx, 88); }
GUEST_FUNCTION(soldier_set_transform_thunk, 0x08BD9FEC) { vbase_forward<entry::soldier_set_transform>(ctx, 52); }
GUEST_FUNCTION(soldier_get_rotation_thunk, 0x08BDA010) { vbase_forward<entry::soldier_get_rotation>(ctx, 44); }
GUEST_FUNCTION(soldier_load_properties_thunk, 0x08BDA034) { vbase_forward<entry::soldier_load_properties>(ctx, 32); }
GUEST_FUNCTION(soldier_release_test_thunk, 0x08BDA058) { vbase_forward<entry::soldier_release_test>(ctx, 112); }
GUEST_FUNCTION(soldier_late_update_thunk, 0x08BDA07C) { vbase_forward<entry::soldier_late_update>(ctx, 72); }
