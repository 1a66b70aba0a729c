// Small members of the first replicated classes that their own files leave to this one: the
// supply emplacement logic's creator, the emplacements' countdown restart and set-up, the wreck
// tests of both sides, the capture post's state word, and the side object's two values and
// late step.
#include "game/libcxx/cxx_new.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/level/capture_post.h"
#include "game/replicated/members/entries.h"
#include "game/replicated/objectives/emplacement.h"
#include "game/replicated/objectives/entries.h"
#include "game/replicated/objectives/side_object.h"
#include "game/toolkit/entry_rule_form.h"

// a0 id (999: a new one): the registry-A creator of the supply emplacement's logic (type
// 0x8010); v0 the new object's game object.
GUEST_ENTRY_RULE(supply_logic_create, handed type_id_register3 a1 0x8010 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_logic_create) {
    const u32 id = ctx.a0();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, suplogic::SIZE);
    gcall<entry::supply_logic_ctor>(ctx, obj, id);
    ctx.v0() = rsim_object_part(obj);
}


// a0 world-side emplacement: its countdown starts again from the period.
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_timer_rearm) { set(ctx.a0(), emplace::timer_a, get(ctx.a0(), supply::period)); }

// a0 world-side emplacement: the shared set-up step (model and effect), then a fresh countdown,
// whatever the set-up step left in it.
GUEST_FUNCTION_ENTRY_UNKNOWN(supply_on_destroyed) {
    const u32 obj = ctx.a0();
    gcall<entry::emplacement_on_destroyed>(ctx, obj);
    gcall<entry::supply_timer_rearm>(ctx, obj);
}

// a0 world-side emplacement; v0 its wreck byte, as the last state record gave it.
GUEST_FUNCTION_ENTRY_UNKNOWN(is_destroyed) { ctx.v0() = get(ctx.a0(), emplace::destroyed); }

// a0 logic-side emplacement; v0 1 when its health is gone (0 or less; a value that is not a
// number is not) or its wreck byte is set.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_destroyed) {
    const u32 obj = ctx.a0();
    const bool gone = get(rsim_sim_part(obj), simo::health) <= 0.0f;
    ctx.v0() = gone || get(obj, emlogic::destroyed) != 0 ? 1u : 0u;
}

// a0 world-side capture post; v0 its owner word (5 until the first state record).
GUEST_FUNCTION_ENTRY_UNKNOWN(type8008b_state) { ctx.v0() = get(ctx.a0(), cpw::owner); }

// a0 side object: the late step. The shared virtual base's own step does nothing here.
GUEST_FUNCTION_ENTRY_UNKNOWN(side_object_flush_pending) { gcall<entry::world_object_flush_flag80>(ctx, ctx.a0()); }

// a0 side object; f0 the value its last state record carried (the absorber's capacity).
GUEST_FUNCTION_ENTRY_UNKNOWN(side_object_value_a) { ctx.setf(0, get(ctx.a0(), sideobj::state_value)); }
// a0 side object; f0 the second value its creation record carried.
GUEST_FUNCTION_ENTRY_UNKNOWN(side_object_value_b) { ctx.setf(0, get(ctx.a0(), sideobj::spawn_value)); }

// Two answers of the spawn point's class table (type 0x8027, registry A): v0 0 in its first and
// third such slots, 1 in its second.
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_point_answer_no) { ctx.v0() = 0; }
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_point_answer_yes) { ctx.v0() = 1; }
