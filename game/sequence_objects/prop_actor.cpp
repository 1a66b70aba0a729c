// The prop actor (kind 3): a model component that takes the actor's track pose. The loader fills
// its model key and prop flags; start hands the component the key, the draw its pose.
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/libcxx/cxx_new.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 COMPONENT_HIDDEN = 0x2;  // in the component's flags, from prop flag bit 0
constexpr u32 COMPONENT_LAYER = 0x40;  // in the component's flags, from the node's layer flag
constexpr u32 NODE_FLAG_LAYER = 0x10;
u32 comp(u32 a) { return a + propactor::component; }
}  // namespace

// a0 = actor, a1 = node: key 0, prop flags 1, an empty component.
GUEST_FUNCTION_ENTRY_UNKNOWN(prop_actor_ctor) {
    const u32 a = ctx.a0();
    gcall<entry::scene_actor_ctor>(ctx, a, ctx.a1(), (u32)sactor::KIND_PROP);
    set(a, cut_actor::vtable, u32{entry::prop_actor_base_vtable});
    set(a, propactor::model_key, 0u);
    set(a, propactor::prop_flags, 1u);
    set(a, cut_actor::vtable, u32{entry::prop_actor_vtable});
    gcall<entry::modelcomp_construct>(ctx, comp(a));
}

// a0 = actor: the final class's destructor (the component goes first), then the base's.
GUEST_FUNCTION_ENTRY_UNKNOWN(prop_actor_destroy) {
    const u32 a = ctx.a0();
    gcall<entry::modelcomp_destroy>(ctx, comp(a));
    set(a, cut_actor::vtable, u32{entry::prop_actor_base_vtable});
    gcall<entry::scene_actor_destroy>(ctx, a);
    ctx.v0() = a;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(prop_actor_delete) {
    const u32 a = ctx.a0();
    gcall<entry::prop_actor_destroy>(ctx, a);
    gcall<entry::cxx_operator_delete>(ctx, a);
    ctx.v0() = a;
}
// a0 = actor: the intermediate class's destructor is the base's alone.
GUEST_FUNCTION_ENTRY_UNKNOWN(prop_actor_base_delete) {
    const u32 a = ctx.a0();
    gcall<entry::scene_actor_destroy>(ctx, a);
    gcall<entry::cxx_operator_delete>(ctx, a);
    ctx.v0() = a;
}

// a0 = actor: the start. Base start, the model key to the component, prop flag bit 0 into the
// component's bit 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(prop_actor_start) {
    const u32 a = ctx.a0();
    gcall<entry::scene_actor_reset>(ctx, a);
    gcall<entry::modelcomp_set_key>(ctx, comp(a), get(a, propactor::model_key));
    const u32 f = get(comp(a), mcomp::flags);
    const bool hide = (get(a, propactor::prop_flags) & propactor::FLAG_QUIET) != 0;
    set(comp(a), mcomp::flags, hide ? f | COMPONENT_HIDDEN : f & ~COMPONENT_HIDDEN);
}

// a0 = actor, f12 = frame step: the tracks move the actor.
GUEST_FUNCTION_ENTRY_UNKNOWN(prop_actor_update) {
    const u32 a = ctx.a0();
    if (get(a, sactor::track_count) == 0) return;
    gcall<entry::scene_actor_update>(ctx, a, ctx.getf(12));
    if (get(a, sactor::pose_frozen) == 0) gcall<entry::scene_actor_eval_rotation>(ctx, a);
}

// a0 = actor: the component takes the pose (and the node's layer flag) and draws.
GUEST_ENTRY_RULE(prop_actor_draw, calls modelcomp_set_transform modelcomp_update)
GUEST_FUNCTION_ENTRY_UNKNOWN(prop_actor_draw) {
    const u32 a = ctx.a0();
    if (get(a, sactor::pose_frozen) != 0) return;
    const u32 node = get(a, sactor::node), f = get(comp(a), mcomp::flags);
    const bool layer = node != 0 && (get(node, cutscene::flags) & NODE_FLAG_LAYER) != 0;
    set(comp(a), mcomp::flags, layer ? f | COMPONENT_LAYER : f & ~COMPONENT_LAYER);
    gcall<entry::modelcomp_set_transform>(ctx, comp(a), a + sactor::position, a + sactor::rotation);
    gcall<entry::modelcomp_update>(ctx, comp(a), 0u);
}

// a0 = actor: the component's debug draw (empty) unless frozen or quiet.
GUEST_FUNCTION_ENTRY_UNKNOWN(prop_actor_debug_draw) {
    const u32 a = ctx.a0();
    if (get(a, sactor::pose_frozen) != 0 || (get(a, propactor::prop_flags) & propactor::FLAG_QUIET) != 0) return;
    gcall<entry::debug_noop>(ctx, comp(a), 0u);
}

// a0 = actor, f12 = value: the float the component hands its instance.
GUEST_FUNCTION_ENTRY_UNKNOWN(prop_actor_set_instance_float) { set(comp(ctx.a0()), mcomp::transform_value, ctx.getf(12)); }
// a0 = actor: f0 = that float.
GUEST_FUNCTION_ENTRY_UNKNOWN(prop_actor_get_instance_float) { ctx.setf(0, get(comp(ctx.a0()), mcomp::transform_value)); }

// ---- The prop's two class tables (the intermediate one and the final one), filled by our code at
// start. Known places as the base's: the destructors, release, playback's four (the final class's
// own start and frame step, the intermediate's the base's), the camera question and the loader's
// record reader and writer; the others are not fixed yet.
GUEST_TABLE_SLOT(prop_actor_base_vtable, 0x00, scene_actor_destroy)
GUEST_TABLE_SLOT(prop_actor_base_vtable, 0x04, prop_actor_base_delete)
GUEST_TABLE_SLOT(prop_actor_base_vtable, 0x08, scene_actor_method_none)
GUEST_TABLE_SLOT(prop_actor_base_vtable, 0x0C, scene_actor_reset)
GUEST_TABLE_SLOT(prop_actor_base_vtable, 0x10, scene_actor_method_none)
GUEST_TABLE_SLOT(prop_actor_base_vtable, 0x14, scene_actor_release_body)
GUEST_TABLE_SLOT(prop_actor_base_vtable, 0x18, scene_actor_update)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_base_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_base_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_base_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_base_vtable, 0x28)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_base_vtable, 0x2C)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_base_vtable, 0x30)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_base_vtable, 0x34)
GUEST_TABLE_SLOT(prop_actor_base_vtable, 0x38, scene_actor_is_camera)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_base_vtable, 0x3C)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_base_vtable, 0x40)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_base_vtable, 0x44)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_base_vtable, 0x48)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_base_vtable, 0x4C)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_base_vtable, 0x50)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_base_vtable, 0x54)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_base_vtable, 0x58)
GUEST_TABLE_SLOT(prop_actor_base_vtable, 0x5C, two_word_actor_read_file)
GUEST_TABLE_SLOT(prop_actor_base_vtable, 0x60, two_word_actor_write)
GUEST_TABLE_SLOT(prop_actor_vtable, 0x00, prop_actor_destroy)
GUEST_TABLE_SLOT(prop_actor_vtable, 0x04, prop_actor_delete)
GUEST_TABLE_SLOT(prop_actor_vtable, 0x08, scene_actor_method_none)
GUEST_TABLE_SLOT(prop_actor_vtable, 0x0C, prop_actor_start)
GUEST_TABLE_SLOT(prop_actor_vtable, 0x10, scene_actor_method_none)
GUEST_TABLE_SLOT(prop_actor_vtable, 0x14, scene_actor_release_body)
GUEST_TABLE_SLOT(prop_actor_vtable, 0x18, prop_actor_update)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_vtable, 0x28)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_vtable, 0x2C)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_vtable, 0x30)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_vtable, 0x34)
GUEST_TABLE_SLOT(prop_actor_vtable, 0x38, scene_actor_is_camera)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_vtable, 0x3C)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_vtable, 0x40)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_vtable, 0x44)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_vtable, 0x48)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_vtable, 0x4C)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_vtable, 0x50)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_vtable, 0x54)
GUEST_TABLE_SLOT_UNKNOWN(prop_actor_vtable, 0x58)
GUEST_TABLE_SLOT(prop_actor_vtable, 0x5C, two_word_actor_read_file)
GUEST_TABLE_SLOT(prop_actor_vtable, 0x60, two_word_actor_write)
