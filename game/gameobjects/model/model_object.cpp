// The model-holding object base: construction and the three destructors (base part, complete
// object, deleting), the level record reader, the file's statics with the id table of live
// model objects, and attaching to a point of another model object, with an offset or through
// a parameter node, detaching, and carrying the hidden state to the attachment.
#include "game/gameobjects/common/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/render/entries.h"
#include "game/engine/engine.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"

namespace {
// The id and the being-removed bit sit in the virtual base, found through the table word at -12.
constexpr Flavour VB = Flavour::shared;
constexpr u32 TABLE_EXPONENT = 5;  // 32 buckets
// The parameter node: a model-carrying node with a bone word and a three-word point.
constexpr u32 PARAM_NODE_SIZE = 112;
// No model carries anywhere near this many attached nodes.
constexpr u32 CHILD_LIMIT = 1u << 16;

u32 table() { return entry::fx_model_objects; }

u32 find(CpuContext& ctx, u32 id, bool skip_removed) {
    return gcall<entry::model_object_find>(ctx, table(), id, skip_removed ? 1u : 0u);
}

void store_tables(u32 obj, u32 own, u32 vbase_table) {
    set(obj, mobj::vtable, own);
    set(object_root_of(obj, VB), oroot::vtable, vbase_table);
}

void construct(CpuContext& ctx, u32 obj, u32 vtt) {
    gcall<entry::placed_object_ctor>(ctx, obj, vtt + mobj::VTT_PLACED);
    store_tables(obj, rd32(vtt + mobj::VTT_OWN), rd32(vtt + mobj::VTT_VBASE));
    set(obj, mobj::level, 0.0f);
    set(obj, mobj::level_time, 0.0f);
    gcall<entry::modelcomp_construct>(ctx, obj + mobj::model);
    set(obj, mobj::model_time, 0.0f);
    set(obj, mobj::attach_id, OBJECT_ID_NONE);
    set(obj, mobj::attach_node, 0u);
    set(obj, mobj::attach_time, 0.0f);
    set(obj, mobj::placed, 0);
    set(obj, mobj::local_anim, 0);
    set(obj, mobj::model_locked, 0);
    set(obj, mobj::suspended, 0);
    set(obj, mobj::attach_flag, 0);
    set(obj, mobj::fx_listed, 0);
    // Filed by the virtual base's id: not when another live object has it, nor while going away.
    id_table_insert(ctx, table(), obj, VB);
    gcall<entry::placed_object_index_add>(ctx, obj);
}

// What the three destructors share before the placed-object base goes: the attachment (taken
// over only while the target still exists; the node goes either way), the tinted-draw entry,
// the table entry and the model.
void teardown(CpuContext& ctx, u32 obj, float detach_time) {
    const u32 target_id = get(obj, mobj::attach_id);
    if (target_id != OBJECT_ID_NONE && find(ctx, target_id, false) != 0)
        gcall<entry::model_object_detach>(ctx, obj, target_id, detach_time);
    // The word is left as it is: the object is on its way out.
    if (const u32 node = get(obj, mobj::attach_node)) gcall_virtual(ctx, node, anode::vslot::destroy_and_free);
    if (get(obj, mobj::fx_listed) != 0) gcall<entry::sky_object_remove>(ctx, obj);
    gcall<entry::fx_model_objects_remove>(ctx, table(), obj);
    gcall<entry::modelcomp_destroy>(ctx, obj + mobj::model);
}

// The complete object's destructor: its own tables, then the virtual base right behind the
// sub-object goes as the replicated base and the object root do.
void destroy_complete(CpuContext& ctx, u32 obj, float detach_time) {
    store_tables(obj, entry::model_object_vtable, entry::model_object_vtable + mobj::COMPLETE_VBASE_TABLE_AT);
    teardown(ctx, obj, detach_time);
    gcall<entry::placed_object_dtor>(ctx, obj, entry::model_object_placed_vtt);
    replicated_base_teardown(ctx, obj + mobj::size);
}

void read_record(CpuContext& ctx, u32 obj, u32 cursor) {
    const u32 at = rd32(cursor);
    const u32 version = rd32(at);
    wr32(cursor, at + 4);
    if (version == morec::VERSION) {
        GuestFrame frame(ctx, morec::size);
        const u32 rec = frame.at(0);
        for (u32 off = 0; off < morec::size; off += 4) wr32(rec + off, rd32(at + 4 + off));
        wr32(cursor, at + 4 + morec::size);
        set(obj, mobj::level, get(rec, morec::level));
        const u32 comp = obj + mobj::model;
        // The keys only go to the model registry's lookups.
        if (const u32 res = get(rec, morec::resource))
            gcall<entry::modelcomp_create_instance>(ctx, comp, res, get(rec, morec::animation), get(rec, morec::anim_param), 0.0f);
        else
            gcall<entry::modelcomp_set_key>(ctx, comp, get(rec, morec::model_key));
        gcall<entry::object_set_transform>(ctx, obj, rec + morec::position, rec + morec::rotation,
                                           entry::model_object_record_transform.get());
    }
    if (const u32 inst = mobj::instance_of(obj)) set(inst, minst::owner_id, (i32)root_id(obj, VB));
}

// ---- attachment ---------------------------------------------------------------------------

void sync_node_hidden(u32 obj) {
    const u32 node = get(obj, mobj::attach_node);
    if (node == 0) return;
    const u32 w = get(node, anode::place_set);
    set(node, anode::place_set, get(obj, mobj::hidden) != 0 ? w | ATTACH_NODE_HIDDEN : w & ~ATTACH_NODE_HIDDEN);
}

enum class Gate { stale, refused, go };
struct Instances {
    u32 target = 0, own = 0;
};

// The checks every attach variant starts with: a request older than the last change is
// dropped (and reported as done), an attached object refuses, and the target must be a live
// model object with a model instance, as must this one.
Gate attach_gate(CpuContext& ctx, u32 obj, u32 target_id, float time, Instances& out) {
    if (get(obj, mobj::attach_time) > time) return Gate::stale;
    if (get(obj, mobj::attach_id) != OBJECT_ID_NONE) return Gate::refused;
    const u32 target = find(ctx, target_id, true);
    if (target == 0) return Gate::refused;
    out = Instances{mobj::instance_of(target), mobj::instance_of(obj)};
    return out.target != 0 && out.own != 0 ? Gate::go : Gate::refused;
}
u32 gate_result(Gate g) { return g == Gate::stale ? 1u : 0u; }

// Hangs a freshly built node of this object's own model from the target's point; a node that
// refuses is deleted again, and the attachment stays as it was.
bool hang_node(CpuContext& ctx, u32 obj, u32 node, u32 target_inst, u32 key, u32 target_id, float time) {
    set(obj, mobj::attach_node, node);
    if (gcall_virtual(ctx, node, anode::vslot::attach, target_inst, key, 0u) == 0) {
        gcall_virtual(ctx, node, anode::vslot::destroy_and_free);
        set(obj, mobj::attach_node, 0u);
        return false;
    }
    set(obj, mobj::attach_id, target_id);
    set(obj, mobj::attach_time, time);
    return true;
}

u32 attach_at_point(CpuContext& ctx, u32 obj, u32 target_id, u32 key, u8 flag, float time) {
    Instances in;
    if (const Gate g = attach_gate(ctx, obj, target_id, time, in); g != Gate::go) return gate_result(g);
    const u32 node = gcall<entry::cxx_operator_new>(ctx, model_anode::size);
    gcall<entry::animnode_construct_a>(ctx, node, in.own, 0u);
    if (!hang_node(ctx, obj, node, in.target, key, target_id, time)) return 0;
    set(obj, mobj::attach_flag, flag);
    sync_node_hidden(obj);
    return 1;
}

u32 attach_at_offset(CpuContext& ctx, u32 obj, u32 target_id, u32 a, u32 b, u32 word, float time) {
    Instances in;
    if (const Gate g = attach_gate(ctx, obj, target_id, time, in); g != Gate::go) return gate_result(g);
    // a: a position, b: a rotation quaternion (four floats), both in the target's model space;
    // the own model hangs from bone `word` of the target, not owned by the node, key 0.
    if (gcall<entry::model_attach_at_bone>(ctx, in.target, in.own, a, b, word, 0u, 0u) == 0) return 0;
    set(obj, mobj::attach_time, time);
    set(obj, mobj::attach_id, target_id);
    return 1;
}

u32 attach_by_node(CpuContext& ctx, u32 obj, u32 target_id, u32 key, u32 word, u32 params, float time) {
    Instances in;
    if (const Gate g = attach_gate(ctx, obj, target_id, time, in); g != Gate::go) return gate_result(g);
    const u32 node = gcall<entry::cxx_operator_new>(ctx, PARAM_NODE_SIZE);
    gcall<entry::aligned_model_node_construct>(ctx, node, in.own, 0u, word, params);
    if (!hang_node(ctx, obj, node, in.target, key, target_id, time)) return 0;
    sync_node_hidden(obj);
    return 1;
}

// A stale request changes nothing. Otherwise the own model leaves the target (when both are
// still there the object takes over the model's pose, so it stays where it was seen), the node
// goes and the object is free.
u32 detach(CpuContext& ctx, u32 obj, float time) {
    if (get(obj, mobj::attach_time) > time) return 1;
    u32 result = 0;
    const u32 target_id = get(obj, mobj::attach_id);
    if (target_id != OBJECT_ID_NONE) {
        const u32 target = find(ctx, target_id, false);
        const u32 target_inst = target != 0 ? mobj::instance_of(target) : 0u;
        const u32 own = mobj::instance_of(obj);
        if (target_inst != 0 && own != 0 && gcall<entry::model_instance_remove_attached>(ctx, target_inst, own) != 0) {
            GuestFrame frame(ctx, 48);
            const u32 m = frame.at(0);
            quat_matrix_put(m, quat_at(own + minst::rotation));
            gcall_virtual(ctx, obj, mobj::vslot::set_transform, own + minst::position, m);
            gcall<entry::modelcomp_set_transform>(ctx, obj + mobj::model, own + minst::position, m);
            result = 1;
        }
    }
    if (const u32 node = get(obj, mobj::attach_node)) {
        gcall_virtual(ctx, node, anode::vslot::destroy_and_free);
        set(obj, mobj::attach_node, 0u);
    }
    set(obj, mobj::attach_time, time);
    set(obj, mobj::attach_flag, 0);
    set(obj, mobj::attach_id, OBJECT_ID_NONE);
    return result;
}

// The own node follows the hidden state, and so does every node hanging from the own model:
// objects attached to this one are hidden and shown with it.
void on_hidden_changed(CpuContext& ctx, u32 obj) {
    sync_node_hidden(obj);
    const u32 inst = mobj::instance_of(obj);
    if (inst == 0) return;
    const u32 hidden = get(obj, mobj::hidden) != 0 ? 1u : 0u;
    LoopBound bound("model object attached nodes", CHILD_LIMIT);
    for (u32 child = get(inst, minst::nodes); child != 0; child = get(child, anode::next)) {
        bound.step();
        gcall_virtual(ctx, child, anode::vslot::set_state, hidden);
    }
}
}  // namespace

void replicated_base_teardown(CpuContext& ctx, u32 root) {
    set(root, oroot::vtable, entry::replicated_object_vtable);
    set(root, SHARED_ROOT_SUB_VTABLE, entry::replicated_sub_base_vtable);
    gcall<entry::object_base_dtor>(ctx, root);
}

// a0 = object, a1 = the caller's table of tables for this base.
// a0 table (the live model objects, or the sky set that shares the copy), a1 id, a2 skip byte;
// v0 the model object or 0. Its class keeps the id in the virtual base named 12 bytes back.
GUEST_FUNCTION(model_object_find, 0x08BADF2C) { id_instance::find<Flavour::shared>(ctx); }

GUEST_REGION(model_object_ctor, 0x088789AC, 0x08878AA8, 0x08878B04) {
    using L = model_object_ctor_label;
    switch (const L at = GUEST_LABEL(model_object_ctor)) {
    case L::at_088789AC:
        construct(ctx, ctx.a0(), ctx.a1());
        break;
    // The active-set step and the node insertion: which registers hold the object and the table
    // there is not known.
    case L::at_08878AA8:
    case L::at_08878B04:
        label_fatal(ctx, at);
    }
}

// a0 = object, a1 = the caller's table of tables for this base.
GUEST_REGION(model_object_dtor, 0x08878B48, 0x08878BC0, 0x08878BCC) {
    using L = model_object_dtor_label;
    switch (const L at = GUEST_LABEL(model_object_dtor)) {
    case L::at_08878B48: {
        const u32 obj = ctx.a0(), vtt = ctx.a1();
        store_tables(obj, rd32(vtt + mobj::VTT_OWN), rd32(vtt + mobj::VTT_VBASE));
        teardown(ctx, obj, entry::model_object_detach_time.get());
        gcall<entry::placed_object_dtor>(ctx, obj, vtt + mobj::VTT_PLACED);
        break;
    }
    // The tinted-draw and table-removal steps: where the object is kept there is not known.
    case L::at_08878BC0:
    case L::at_08878BCC:
        label_fatal(ctx, at);
    }
}

// a0 = object (a complete model object, its virtual base behind it).
GUEST_REGION(model_object_dtor_complete, 0x08878C28, 0x08878C94, 0x08878CA0) {
    using L = model_object_dtor_complete_label;
    switch (const L at = GUEST_LABEL(model_object_dtor_complete)) {
    case L::at_08878C28:
        destroy_complete(ctx, ctx.a0(), entry::model_object_detach_time_complete.get());
        break;
    case L::at_08878C94:
    case L::at_08878CA0:
        label_fatal(ctx, at);
    }
}

// a0 = object: destroyed as the complete object, then its memory goes back.
GUEST_REGION(model_object_dtor_deleting, 0x08878D20, 0x08878D8C, 0x08878D98) {
    using L = model_object_dtor_deleting_label;
    switch (const L at = GUEST_LABEL(model_object_dtor_deleting)) {
    case L::at_08878D20: {
        const u32 obj = ctx.a0();
        destroy_complete(ctx, obj, entry::model_object_detach_time_deleting.get());
        gcall<entry::cxx_operator_delete>(ctx, obj);
        break;
    }
    case L::at_08878D8C:
    case L::at_08878D98:
        label_fatal(ctx, at);
    }
}

// a0 = object, a1 = address of the read-position word of a byte buffer (advanced past what is
// read). Only version 17 carries the record; any other version reads the version word alone.
GUEST_REGION(model_object_read_record, 0x08878E20, 0x08878E74, 0x08878EF8) {
    using L = model_object_read_record_label;
    switch (const L at = GUEST_LABEL(model_object_read_record)) {
    case L::at_08878E20:
        read_record(ctx, ctx.a0(), ctx.a1());
        break;
    // The other-version exit and the step after the model: the object's register is not known.
    case L::at_08878E74:
    case L::at_08878EF8:
        label_fatal(ctx, at);
    }
}

// The file's statics: its colour copies and the table of live model objects (32 buckets). At
// exit every node goes, then the bucket array.
GUEST_STATIC_INIT(model_object_static_init, 0x0887A9E0, 0x0887AB98, 0x0887ABB8, 0x0887AB24, 0x0887AB5C) {
    const u32 t = table();
    if (construct) {
        store_scaled_colours(entry::model_object_colours, entry::model_object_colour_scale);
        gcall<entry::fx_model_objects_init>(ctx, t, TABLE_EXPONENT);
        return;
    }
    id_table_clear(ctx, t);
    if (const u32 buckets = get(t, idtab::buckets)) gcall<entry::cxx_operator_delete_array>(ctx, buckets);
}

// The statics of the file before this one, which has no routines of its own: its colour copies.
GUEST_STATIC_INIT(model_object_file_c_init, 0x088788CC, 0x0887898C, -) {
    if (construct) store_scaled_colours(entry::model_object_file_c_colours, entry::model_object_file_c_colour_scale);
}

// a0 = object, a1 = target id, a2 = point key, a3 = flag byte, f12 = message time. v0 = 1
// attached (or stale), 0 refused.
GUEST_REGION(model_object_attach, 0x0887A278, 0x0887A2D8, 0x0887A38C) {
    using L = model_object_attach_label;
    switch (const L at = GUEST_LABEL(model_object_attach)) {
    case L::at_0887A278:
        ctx.v0() = attach_at_point(ctx, ctx.a0(), ctx.a1(), ctx.a2(), (u8)ctx.a3(), ctx.getf(12));
        break;
    // The result tails: which result each one gives is not known.
    case L::at_0887A2D8:
    case L::at_0887A38C:
        label_fatal(ctx, at);
    }
}

// a0 = object, a1 = target id, a2, a3 = two vectors (three floats each), t0 = word, f12 = time.
GUEST_REGION(model_object_attach_offset, 0x0887A3C0, 0x0887A428) {
    using L = model_object_attach_offset_label;
    switch (GUEST_LABEL(model_object_attach_offset)) {
    case L::at_0887A3C0:
        ctx.v0() = attach_at_offset(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.getf(12));
        break;
    case L::at_0887A428:  // the epilogue: v0 already holds the answer
        break;
    }
}

// a0 = object, a1 = target id, a2 = point key, a3 = node word, t0 = three parameter words,
// f12 = time.
GUEST_REGION(model_object_attach_node, 0x0887A4A8, 0x0887A510, 0x0887A5D0) {
    using L = model_object_attach_node_label;
    switch (const L at = GUEST_LABEL(model_object_attach_node)) {
    case L::at_0887A4A8:
        ctx.v0() = attach_by_node(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.getf(12));
        break;
    case L::at_0887A510:
    case L::at_0887A5D0:
        label_fatal(ctx, at);
    }
}

// a0 = object, a1 unused, f12 = time. v0 = 1 for a dropped request or a pose taken over, else 0.
GUEST_REGION(model_object_detach, 0x0887A600, 0x0887A690, 0x0887A698) {
    using L = model_object_detach_label;
    switch (const L at = GUEST_LABEL(model_object_detach)) {
    case L::at_0887A600:
        ctx.v0() = detach(ctx, ctx.a0(), ctx.getf(12));
        break;
    // The node release and the final stores: the object's register is not known.
    case L::at_0887A690:
    case L::at_0887A698:
        label_fatal(ctx, at);
    }
}

// a0 = object.
GUEST_REGION(model_object_node_sync_hidden, 0x0887A7A4, 0x0887A7C4) {
    using L = model_object_node_sync_hidden_label;
    switch (const L at = GUEST_LABEL(model_object_node_sync_hidden)) {
    case L::at_0887A7A4:
        sync_node_hidden(ctx.a0());
        break;
    case L::at_0887A7C4:  // the store: which register holds the node word is not known
        label_fatal(ctx, at);
    }
}

// a0 = object.
GUEST_REGION(model_object_on_hidden_changed, 0x0887A7D8, 0x0887A7F8) {
    using L = model_object_on_hidden_changed_label;
    switch (const L at = GUEST_LABEL(model_object_on_hidden_changed)) {
    case L::at_0887A7D8:
        on_hidden_changed(ctx, ctx.a0());
        break;
    case L::at_0887A7F8:  // the children walk: where the child and the flag are kept is not known
        label_fatal(ctx, at);
    }
}
