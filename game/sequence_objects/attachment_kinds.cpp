// Three attachment kinds a model actor carries: its own animated model named by the node's name
// tables and hung on a named point of the owner's model (kind 0), a model component placed at
// the attachment point at every draw (kind 1), and another actor of the node carried at the
// point while the attachment is on (kind 2).
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 A = attach::size;
namespace anim_model {
constexpr Field<i32, A + 0> model_slot;  // -1: none
constexpr Field<i32, A + 4> anim_slot;   // -1: none
constexpr u32 POOL_MODEL_NAMES = 0, POOL_MODEL_PATHS = 1, POOL_ANIM_NAMES = 2, POOL_ANIM_PATHS = 3;
}  // namespace anim_model
namespace model_attach {
constexpr u32 component = A;
}  // namespace model_attach
namespace actor_link {
constexpr u32 link_name = A;  // heap string
constexpr Field<u32, A + 12> linked;
}  // namespace actor_link

inline constexpr VOff INSTANCE_DELETE = 0x04_vb;
constexpr u32 COMPONENT_LAYER = 0x40;
constexpr u32 ACTOR_LIMIT = 1u << 16;

bool scene_mode(CpuContext& ctx, u32 at) { return gcall<entry::attachment_scene_mode>(ctx, at) != 0; }
bool point_named(u32 at) {
    const u32 name = get(at + attach::point_name, heap_string::data);
    return name != 0 && rd8(name) != 0;
}

// Gives back the names at `slot` of a name table and its path table.
void release_slot(CpuContext& ctx, u32 node, i32 slot, u32 names, u32 paths) {
    if (node == 0) return;
    node_name_give_back(ctx, node, names, slot);
    node_name_give_back(ctx, node, paths, slot);
}

}  // namespace

// ---- Kind 0: the attachment's own animated model -----------------------------------------------
// a0 = attachment, a1 = owner.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_model_attachment_ctor) {
    const u32 at = ctx.a0();
    gcall<entry::attachment_base_ctor>(ctx, at, ctx.a1());
    set(at, attach::vtable, u32{entry::anim_model_attachment_vtable});
    set(at, anim_model::model_slot, -1);
    set(at, anim_model::anim_slot, -1);
}

// a0 = attachment: the named model is made (or the one held is bound to it) and plays the named
// animation; a missing name or a node in target mode leaves the instance as it is. Then the base
// start.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_model_attachment_start) {
    const u32 at = ctx.a0(), node = attachment_owner_node(at);
    [&] {
        const i32 model = get(at, anim_model::model_slot), anim = get(at, anim_model::anim_slot);
        if (scene_mode(ctx, at) || model == -1 || node == 0) return;
        const u32 me = node_name_entry(node, anim_model::POOL_MODEL_NAMES, model);
        if (me == 0 || get(me, heap_string::length) == 0 || anim == -1) return;
        const u32 ae = node_name_entry(node, anim_model::POOL_ANIM_NAMES, anim);
        if (ae == 0 || get(ae, heap_string::length) == 0) return;
        const u32 model_name = get(me, heap_string::data);
        u32 inst = get(at, attach::instance);
        if (inst != 0) {
            gcall<entry::model_instance_set_resource_by_name>(ctx, inst, model_name, 0u);
        } else {
            inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
            gcall<entry::model_instance_construct_named>(ctx, inst, model_name);
            set(at, attach::instance, inst);
        }
        const u32 key = gcall<entry::hash_path>(ctx, get(ae, heap_string::data));
        gcall<entry::anim_play_flags>(ctx, minst::self.at(inst), key, 1u, entry::anim_model_attachment_blend.get(), 0.0f);
    }();
    gcall<entry::attachment_start>(ctx, at);
}

// a0 = attachment: off, and the own instance goes.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_model_attachment_stop) {
    const u32 at = ctx.a0();
    gcall<entry::attachment_set_active>(ctx, at, 0u);
    if (const u32 inst = get(at, attach::instance)) {
        gcall_virtual(ctx, inst, INSTANCE_DELETE);
        set(at, attach::instance, 0u);
    }
}

// a0 = attachment, a1 = on: the own instance hangs on (or comes off) the named point of the
// owner's model.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_model_attachment_active_changed) {
    const u32 at = ctx.a0(), on = ctx.a1() & 0xFFu;
    if (!point_named(at) || scene_mode(ctx, at)) return;
    const u32 outer = attachment_owner_instance(ctx, at), own = get(at, attach::instance);
    if (outer == 0 || own == 0) return;
    if (on != 0)
        gcall<entry::animnode_attach_model_by_name>(ctx, outer, own, get(at + attach::point_name, heap_string::data), 0u, 0u);
    else
        gcall<entry::model_instance_remove_attached>(ctx, outer, own);
}

// a0 = attachment: the node's names this attachment uses are given back and the slots forgotten.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_model_attachment_release_names) {
    const u32 at = ctx.a0(), node = attachment_owner_node(at);
    if (get(at, anim_model::anim_slot) != -1)
        release_slot(ctx, node, get(at, anim_model::anim_slot), anim_model::POOL_ANIM_NAMES, anim_model::POOL_ANIM_PATHS);
    set(at, anim_model::anim_slot, -1);
    if (get(at, anim_model::model_slot) != -1)
        release_slot(ctx, node, get(at, anim_model::model_slot), anim_model::POOL_MODEL_NAMES, anim_model::POOL_MODEL_PATHS);
    set(at, anim_model::model_slot, -1);
}

// a0 = attachment: the own instance's per-frame node reset, as the owner does for its own.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_model_attachment_update) {
    if (const u32 inst = get(ctx.a0(), attach::instance)) gcall<entry::model_instance_invalidate_nodes>(ctx, inst);
}

// a0 = attachment: the instance is left to the stop.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_model_attachment_destroy) {
    const u32 at = ctx.a0();
    set(at, attach::vtable, u32{entry::anim_model_attachment_vtable});
    gcall<entry::cutscene_attachment_base_destroy>(ctx, at);
    ctx.v0() = at;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_model_attachment_delete) { attachment_finish_delete(ctx, entry::anim_model_attachment_destroy); }

// ---- Kind 1: a model component -----------------------------------------------------------------
// a0 = attachment, a1 = owner.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_attachment_ctor) {
    const u32 at = ctx.a0();
    gcall<entry::attachment_base_ctor>(ctx, at, ctx.a1());
    set(at, attach::vtable, u32{entry::model_attachment_vtable});
    gcall<entry::modelcomp_construct>(ctx, at + model_attach::component);
}

// a0 = attachment: the component's key is cleared and set again, so that it looks its model up
// anew; then the base start.
GUEST_ENTRY_RULE(model_attachment_start, calls modelcomp_set_key modelcomp_set_key *)
GUEST_FUNCTION_ENTRY_UNKNOWN(model_attachment_start) {
    const u32 at = ctx.a0(), comp = at + model_attach::component;
    const u32 key = get(comp, mcomp::key);
    gcall<entry::modelcomp_set_key>(ctx, comp, 0u);
    gcall<entry::modelcomp_set_key>(ctx, comp, key);
    gcall<entry::attachment_start>(ctx, at);
}

// a0 = attachment: the draw. While on and the point is found, the component takes the pose (and
// the node's layer flag) and draws.
GUEST_ENTRY_RULE(model_attachment_update, calls * modelcomp_set_transform modelcomp_update)
GUEST_FUNCTION_ENTRY_UNKNOWN(model_attachment_update) {
    const u32 at = ctx.a0(), comp = at + model_attach::component;
    if (get(at, attach::active) == 0) return;
    GuestFrame frame(ctx, 48);
    const u32 pos = frame.at(0), rot = frame.at(12);
    if (gcall<entry::attachment_point_transform>(ctx, at, pos, rot) == 0) return;
    const u32 f = get(comp, mcomp::flags);
    set(comp, mcomp::flags, attachment_on_layer(at) ? f | COMPONENT_LAYER : f & ~COMPONENT_LAYER);
    gcall<entry::modelcomp_set_transform>(ctx, comp, pos, rot);
    gcall<entry::modelcomp_update>(ctx, comp, 0u);
}
// a0 = attachment: the component's debug hook while on.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_attachment_debug_draw) {
    const u32 at = ctx.a0();
    if (get(at, attach::active) != 0) gcall<entry::debug_noop>(ctx, at + model_attach::component, 0u);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(model_attachment_destroy) {
    const u32 at = ctx.a0();
    set(at, attach::vtable, u32{entry::model_attachment_vtable});
    gcall<entry::modelcomp_destroy>(ctx, at + model_attach::component);
    gcall<entry::cutscene_attachment_base_destroy>(ctx, at);
    ctx.v0() = at;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(model_attachment_delete) { attachment_finish_delete(ctx, entry::model_attachment_destroy); }

// ---- Kind 2: another actor of the node ---------------------------------------------------------
// a0 = attachment, a1 = owner.
GUEST_FUNCTION_ENTRY_UNKNOWN(actor_link_attachment_ctor) {
    const u32 at = ctx.a0();
    gcall<entry::attachment_base_ctor>(ctx, at, ctx.a1());
    set(at, attach::vtable, u32{entry::actor_link_attachment_vtable});
    guest_fill(at + actor_link::link_name, 0, heap_string::record_size);
    set(at, actor_link::linked, 0u);
}

// a0 = attachment: the first actor of the node whose name matches the link name (letter case
// aside) is linked; then the base start.
GUEST_ENTRY_RULE(actor_link_attachment_start, calls str_match_opt_case attachment_start)
GUEST_FUNCTION_ENTRY_UNKNOWN(actor_link_attachment_start) {
    const u32 at = ctx.a0(), node = attachment_owner_node(at);
    set(at, actor_link::linked, 0u);
    if (node != 0) {
        LoopBound bound("actor link", ACTOR_LIMIT);
        for (u32 i = 0; i < get(node, cutscene::actor_capacity); ++i) {
            bound.step();
            const u32 actors = get(node, cutscene::actors);
            const u32 a = actors != 0 ? rd32(actors + 4 * i) : 0u;
            if (a == 0) continue;
            if (gcall<entry::str_match_opt_case>(ctx, at + actor_link::link_name, get(a + cut_actor::name, heap_string::data), 1u) == 0) {
                set(at, actor_link::linked, a);
                break;
            }
        }
    }
    gcall<entry::attachment_start>(ctx, at);
}

// a0 = attachment, a1 = on: switching on freezes the linked actor's own pose work; finding it
// frozen already (another link holds it) switches this link off again and frees the actor.
GUEST_FUNCTION_ENTRY_UNKNOWN(actor_link_attachment_active_changed) {
    const u32 at = ctx.a0(), on = ctx.a1() & 0xFFu, linked = get(at, actor_link::linked);
    if (linked == 0 || scene_mode(ctx, at)) return;
    if (on == 0) return set(linked, sactor::pose_frozen, u8{0});
    if (get(linked, sactor::pose_frozen) != 0) {
        set(at, attach::active, u8{0});
        set(linked, sactor::pose_frozen, u8{0});
        return;
    }
    set(linked, sactor::pose_frozen, u8{1});
}

// a0 = attachment: the point's pose becomes the linked actor's.
GUEST_FUNCTION_ENTRY_UNKNOWN(actor_link_attachment_update) {
    const u32 at = ctx.a0(), linked = get(at, actor_link::linked);
    if (get(at, attach::active) == 0 || linked == 0) return;
    gcall<entry::attachment_point_transform>(ctx, at, linked + sactor::position, linked + sactor::rotation);
}

namespace {
// Runs one of the linked actor's draws (its kind's own: the model and the prop actor draw, the
// other kinds have nothing to draw) with its freeze lifted for the call.
void forward_draw(CpuContext& ctx, bool debug) {
    const u32 at = ctx.a0(), linked = get(at, actor_link::linked);
    if (get(at, attach::active) == 0 || linked == 0) return;
    set(linked, sactor::pose_frozen, u8{0});
    switch (get(linked, sactor::kind)) {
    case sactor::KIND_MODEL:
        gcall_addr(ctx, guest_entry_address(debug ? entry::model_actor_debug_draw : entry::model_actor_draw), linked);
        break;
    case sactor::KIND_PROP:
        gcall_addr(ctx, guest_entry_address(debug ? entry::prop_actor_debug_draw : entry::prop_actor_draw), linked);
        break;
    default:
        break;
    }
    set(linked, sactor::pose_frozen, u8{1});
}
}  // namespace
GUEST_FUNCTION_ENTRY_UNKNOWN(actor_link_attachment_draw) { forward_draw(ctx, false); }
GUEST_FUNCTION_ENTRY_UNKNOWN(actor_link_attachment_debug_draw) { forward_draw(ctx, true); }

// a0 = attachment: the link name goes; the linked actor keeps its freeze as it is.
GUEST_FUNCTION_ENTRY_UNKNOWN(actor_link_attachment_destroy) {
    const u32 at = ctx.a0();
    set(at, attach::vtable, u32{entry::actor_link_attachment_vtable});
    heap_string_release(ctx, at + actor_link::link_name);
    gcall<entry::cutscene_attachment_base_destroy>(ctx, at);
    ctx.v0() = at;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(actor_link_attachment_delete) { attachment_finish_delete(ctx, entry::actor_link_attachment_destroy); }

// The class tables, filled by our code at start (their image addresses are not known): the base's
// empty operations where a kind brings none; two places nothing here fixes.
GUEST_TABLE_SLOT(anim_model_attachment_vtable, 0x00, anim_model_attachment_destroy)
GUEST_TABLE_SLOT(anim_model_attachment_vtable, 0x04, anim_model_attachment_delete)
GUEST_TABLE_SLOT(anim_model_attachment_vtable, 0x08, anim_model_attachment_start)
GUEST_TABLE_SLOT(anim_model_attachment_vtable, 0x0C, anim_model_attachment_stop)
GUEST_TABLE_SLOT(anim_model_attachment_vtable, 0x10, attachment_method_none)
GUEST_TABLE_SLOT(anim_model_attachment_vtable, 0x14, attachment_method_none)
GUEST_TABLE_SLOT(anim_model_attachment_vtable, 0x18, attachment_method_none)
GUEST_TABLE_SLOT(anim_model_attachment_vtable, 0x1C, anim_model_attachment_release_names)
GUEST_TABLE_SLOT(anim_model_attachment_vtable, 0x20, anim_model_attachment_update)
GUEST_TABLE_SLOT_UNKNOWN(anim_model_attachment_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(anim_model_attachment_vtable, 0x28)
GUEST_TABLE_SLOT(anim_model_attachment_vtable, 0x2C, index_pair_attachment_read_file)
GUEST_TABLE_SLOT(anim_model_attachment_vtable, 0x30, anim_model_attachment_active_changed)
GUEST_TABLE_SLOT(model_attachment_vtable, 0x00, model_attachment_destroy)
GUEST_TABLE_SLOT(model_attachment_vtable, 0x04, model_attachment_delete)
GUEST_TABLE_SLOT(model_attachment_vtable, 0x08, model_attachment_start)
GUEST_TABLE_SLOT(model_attachment_vtable, 0x0C, attachment_stop)
GUEST_TABLE_SLOT(model_attachment_vtable, 0x10, attachment_method_none)
GUEST_TABLE_SLOT(model_attachment_vtable, 0x14, model_attachment_update)
GUEST_TABLE_SLOT(model_attachment_vtable, 0x18, model_attachment_debug_draw)
GUEST_TABLE_SLOT(model_attachment_vtable, 0x1C, attachment_method_none)
GUEST_TABLE_SLOT(model_attachment_vtable, 0x20, attachment_method_none)
GUEST_TABLE_SLOT_UNKNOWN(model_attachment_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(model_attachment_vtable, 0x28)
GUEST_TABLE_SLOT(model_attachment_vtable, 0x2C, model_attachment_read_file)
GUEST_TABLE_SLOT(model_attachment_vtable, 0x30, attachment_method_none)
GUEST_TABLE_SLOT(actor_link_attachment_vtable, 0x00, actor_link_attachment_destroy)
GUEST_TABLE_SLOT(actor_link_attachment_vtable, 0x04, actor_link_attachment_delete)
GUEST_TABLE_SLOT(actor_link_attachment_vtable, 0x08, actor_link_attachment_start)
GUEST_TABLE_SLOT(actor_link_attachment_vtable, 0x0C, attachment_stop)
GUEST_TABLE_SLOT(actor_link_attachment_vtable, 0x10, attachment_method_none)
GUEST_TABLE_SLOT(actor_link_attachment_vtable, 0x14, actor_link_attachment_draw)
GUEST_TABLE_SLOT(actor_link_attachment_vtable, 0x18, actor_link_attachment_debug_draw)
GUEST_TABLE_SLOT(actor_link_attachment_vtable, 0x1C, attachment_method_none)
GUEST_TABLE_SLOT(actor_link_attachment_vtable, 0x20, actor_link_attachment_update)
GUEST_TABLE_SLOT_UNKNOWN(actor_link_attachment_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(actor_link_attachment_vtable, 0x28)
GUEST_TABLE_SLOT(actor_link_attachment_vtable, 0x2C, named_attachment_read_file)
GUEST_TABLE_SLOT(actor_link_attachment_vtable, 0x30, actor_link_attachment_active_changed)
