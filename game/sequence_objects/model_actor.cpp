// The model actor (kind 2): an animated model instance that follows the actor's pose, plays the
// animations its node's name tables name, carries attachments and, when asked, gives its body a
// shape from the model. Construction and teardown, the resources it makes available (model and
// animation, found or loaded from the node's paths), start and stop, the lock, and each frame the
// update, the draw (once per active view when the node places it relative to the viewer) and the
// animation controls sequence events use.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/bounds_box.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/resources/entries.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 MODEL_CONTEXT = 4;
constexpr u32 PATH_BYTES = 200;
constexpr u32 NODE_FLAG_LAYER = 0x10, NODE_FLAG_VIEWER = 0x4000;
constexpr u32 POOL_MODEL_NAMES = 0, POOL_MODEL_PATHS = 1, POOL_ANIM_NAMES = 2, POOL_ANIM_PATHS = 3;
// Far more attachments than a record may carry (the loader allows at most max_attachments).
constexpr u32 ATTACHMENT_LIMIT = 1u << 20;

u32 node_of(u32 a) { return get(a, sactor::node); }
float node_clock(u32 a) { return get(node_of(a), cutscene::elapsed); }
u32 node_flags(u32 a) { return node_of(a) != 0 ? get(node_of(a), cutscene::flags) : 0u; }
bool is_model_actor(u32 a) { return a != 0 && get(a, sactor::kind) == sactor::KIND_MODEL; }

u32 table_entry(u32 a, u32 pool, i32 index) { return node_name_entry(node_of(a), pool, index); }
u32 text_of(u32 e) { return e != 0 ? get(e, heap_string::data) : 0u; }
u32 length_of(u32 e) { return e != 0 ? get(e, heap_string::length) : 0u; }

u32 track_at(u32 a, i32 i) {
    const u32 tracks = get(a, sactor::tracks);
    return tracks != 0 && i >= 0 && (u32)i < get(a, sactor::track_count) ? rd32(tracks + 4 * (u32)i) : 0u;
}
u32 current_track(u32 a) { return track_at(a, get(a, sactor::track_index)); }

// Runs `op` on every attachment there is, re-reading the count before each step.
template <typename F>
void each_attachment(u32 a, F op) {
    LoopBound bound("model actor attachments", ATTACHMENT_LIMIT);
    for (u32 i = 0; i < get(a, mactor::attachment_count); ++i) {
        bound.step();
        const u32 list = get(a, mactor::attachments);
        if (list == 0) return;
        if (const u32 at = rd32(list + 4 * i)) op(at);
    }
}

u32 registry() { return entry::current_model_registry.get(); }
bool model_known(CpuContext& ctx, u32 name) { return registry() != 0 && gcall<entry::keyed_lookup_word_by_name>(ctx, registry(), name) != 0; }
bool anim_known(CpuContext& ctx, u32 name) {
    if (registry() == 0) return false;
    const u32 clips = registry() + mreg::clips;
    const u32 key = gcall<entry::hash_path>(ctx, name);
    return gcall<entry::keyed_tree_find_v112>(ctx, clips, key, 1u) != 0;
}
u32 load(CpuContext& ctx, u32 path) { return gcall<entry::resource_file_load_default>(ctx, path); }
// Formats (a, b) by the image's format text into the buffer and loads that path. The four formats
// are the image's: the disc's files are found by the paths they make.
u32 load_formatted(CpuContext& ctx, u32 buf, const GuestVar<u32>& format, u32 a, u32 b) {
    gcall<entry::text_printf>(ctx, buf, format.get(), PATH_BYTES, 1u, a, b);
    return load(ctx, buf);
}

// The flags the instance takes with its transform.
u32 transform_flags(u32 a) {
    const u32 f = get(a, mactor::actor_flags), nf = node_flags(a);
    u32 out = 0x1000000u;
    if ((nf & (NODE_FLAG_LAYER | NODE_FLAG_VIEWER)) != 0) out |= 0x20000000u;
    if ((f & 0x1) != 0) out |= 0x40000000u;
    if ((f & mactor::FLAG_LOCK) != 0) out |= 0x2000000u;
    if ((f & mactor::FLAG_COLOURED) != 0) out |= 0x4000000u;
    if ((f & mactor::FLAG_WIDE) != 0) out |= 0x800000u;
    return out;
}
constexpr u32 EARLY_TRANSFORM = 0x3000000u;

// The conditions under which the instance follows the node's clock (pose frozen aside).
bool can_animate(u32 a) {
    return get(a, sactor::track_count) != 0 && get(a, sactor::tracks) != 0 && current_track(a) != 0 &&
           entry::model_anim_suspend_flag.get() == 0 && get(a, mactor::instance) != 0 && node_of(a) != 0;
}
float track_value(CpuContext& ctx, u32 a) { return gcall_f<entry::actor_track_value_at_time>(ctx, current_track(a), get(a, sactor::time)); }

// The name of animation-table entry `index` hashed, or 0 for an empty one.
u32 anim_hash(CpuContext& ctx, u32 a, i32 index) {
    const u32 text = text_of(table_entry(a, POOL_ANIM_NAMES, index));
    return text != 0 && rd8(text) != 0 ? gcall<entry::hash_path>(ctx, text) : 0u;
}
}  // namespace

// a0 = actor, a1 = node, a2 = kind: the model part on the base, no model, no animation, flags 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_base_ctor) {
    const u32 a = ctx.a0();
    gcall<entry::scene_actor_ctor>(ctx, a, ctx.a1(), ctx.a2());
    set(a, cut_actor::vtable, u32{entry::model_actor_base_vtable});
    set(a, mactor::shape_box, 0u);
    set(a, mactor::model_index, -1);
    set(a, mactor::anim_index, -1);
    set(a, mactor::anim_flags, 0u);
    set(a, mactor::anim_start, 0.0f);
    set(a, mactor::actor_flags, 1u);
    set(a, mactor::banked_id, 0u);
    set(a, mactor::attachment_count, 0u);
    set(a, mactor::attachments, 0u);
    set(a, mactor::extra, 0u);
    set(a, mactor::started, u8{0});
    for (u32 i = 0; i < 4; ++i) wrf(a + mactor::colour + 4 * i, entry::model_actor_colour_default.get());
}

// a0 = actor, a1 = node: a model actor without an instance yet.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_ctor) {
    const u32 a = ctx.a0();
    gcall<entry::model_actor_base_ctor>(ctx, a, ctx.a1(), (u32)sactor::KIND_MODEL);
    set(a, cut_actor::vtable, u32{entry::model_actor_vtable});
    set(a, mactor::instance, 0u);
}

// a0 = actor: the model part's destructor. The attachments go under the sequence's context id,
// then the shape box, then the base.
GUEST_ENTRY_RULE(model_actor_destroy, calls context_id_push * context_id_pop *)
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_destroy) {
    const u32 a = ctx.a0();
    set(a, cut_actor::vtable, u32{entry::model_actor_base_vtable});
    gcall<entry::context_id_push>(ctx, MODEL_CONTEXT);
    each_attachment(a, [&](u32 at) { gcall_virtual(ctx, at, attach::destroy_delete); });
    if (const u32 list = get(a, mactor::attachments)) gcall<entry::cxx_operator_delete_array>(ctx, list);
    set(a, mactor::attachments, 0u);
    gcall<entry::context_id_pop>(ctx);
    if (const u32 box = get(a, mactor::shape_box)) gcall_virtual(ctx, box, 0x04_vb);
    gcall<entry::scene_actor_destroy>(ctx, a);
    ctx.v0() = a;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_delete) {
    const u32 a = ctx.a0();
    gcall<entry::model_actor_destroy>(ctx, a);
    gcall<entry::cxx_operator_delete>(ctx, a);
    ctx.v0() = a;
}

// a0 = actor: v0 = its model instance or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_instance) { ctx.v0() = get(ctx.a0(), mactor::instance); }

// a0 = actor: the start's reset. The base start, the pose of the first track at time 0, not
// started, and the lock as the record asks.
GUEST_ENTRY_RULE(model_actor_reset, calls * spline_path_pos_at_time spline_path_orientation_blend)
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_reset) {
    const u32 a = ctx.a0();
    gcall<entry::scene_actor_reset>(ctx, a);
    if (get(a, sactor::track_count) != 0 && get(a, sactor::tracks) != 0) {
        const u32 cur = track_at(a, get(a, sactor::track_index)), next = get(a, sactor::track_count) > 1 ? track_at(a, 1) : 0u;
        if (cur != 0) {
            gcall<entry::spline_path_pos_at_time>(ctx, cur, a + sactor::position, next, 0.0f);
            gcall<entry::spline_path_orientation_blend>(ctx, cur, a + sactor::rotation, next, 0.0f);
        }
    }
    set(a, mactor::started, u8{0});
    const u32 f = get(a, mactor::actor_flags);
    set(a, mactor::actor_flags, (f & mactor::FLAG_LOCK_AT_START) != 0 ? f | mactor::FLAG_LOCK : f & ~mactor::FLAG_LOCK);
}

// a0 = actor: the start. The reset, then an instance of the model named by the node's table and
// the start animation.
GUEST_ENTRY_RULE(model_actor_start, calls * * model_instance_construct_named idmap_lookup_banked hash_path anim_play_flags)
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_start) {
    const u32 a = ctx.a0();
    gcall<entry::model_actor_reset>(ctx, a);
    if (get(a, mactor::model_index) == -1 || node_of(a) == 0) return;
    const u32 e = table_entry(a, POOL_MODEL_NAMES, get(a, mactor::model_index));
    if (length_of(e) == 0) return;
    if (get(a, mactor::instance) == 0) {
        const u32 inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
        gcall<entry::model_instance_construct_named>(ctx, inst, text_of(e));
        set(a, mactor::instance, inst);
    }
    const u32 inst = get(a, mactor::instance);
    if (const u32 id = get(a, mactor::banked_id)) set(inst, minst::pass_word, (i32)gcall<entry::idmap_lookup_banked>(ctx, id));
    set(inst, minst::advance_first, u8{1});
    set(a, mactor::anim_clock, 0.0f);
    if (get(a, mactor::anim_index) == -1) return;
    const u32 ae = table_entry(a, POOL_ANIM_NAMES, get(a, mactor::anim_index));
    if (length_of(ae) == 0) return;
    const u32 flags = get(a, mactor::anim_flags);
    // The instance's animation set, the name's hash, then the start time.
    const u32 set_of = minst::self.at(inst);
    const u32 key = gcall<entry::hash_path>(ctx, text_of(ae));
    const float start = get(a, mactor::anim_start);
    gcall<entry::anim_play_flags>(ctx, set_of, key, flags & mactor::ANIM_OPTIONS, 0.0f, start);
    set(a, mactor::started, (u8)((flags & mactor::ANIM_KEEP_VALUES) != 0 ? 1 : 0));
}

// a0 = actor: the shape box and the body go.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_release_shape) {
    const u32 a = ctx.a0();
    if (const u32 box = get(a, mactor::shape_box)) {
        gcall_virtual(ctx, box, 0x04_vb);
        set(a, mactor::shape_box, 0u);
    }
    gcall<entry::scene_actor_release_body>(ctx, a);
}

// a0 = actor: the stop. Shape and body, every attachment's stop, then the instance.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_stop) {
    const u32 a = ctx.a0();
    gcall<entry::model_actor_release_shape>(ctx, a);
    each_attachment(a, [&](u32 at) { gcall_virtual(ctx, at, attach::stop); });
    if (const u32 inst = get(a, mactor::instance)) {
        gcall<entry::model_instance_destruct_delete>(ctx, inst);
        set(a, mactor::instance, 0u);
    }
}

// a0 = actor: the post-start; every attachment starts.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_start_attachments) {
    const u32 a = ctx.a0();
    each_attachment(a, [&](u32 at) { gcall_virtual(ctx, at, attach::start); });
}

// a0 = actor: v0 = 1 when its body got a shape: the model's own shape record, else a box made
// from the model's bounding box.
GUEST_ENTRY_RULE(model_actor_setup_body_shape, calls obj_get_word124 simbody_rebuild_shape * modeldef_get_box bounds_box_ctor simbody_rebuild_shape)
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_setup_body_shape) {
    const u32 a = ctx.a0(), body = get(a, sactor::body);
    ctx.v0() = [&]() -> u32 {
        if (body == 0) return 0;
        const u32 inst = gcall_virtual(ctx, a, 0x64_vb);
        const u32 def = inst != 0 ? get(inst, minst::def) : 0u;
        if (def == 0) return 0;
        if (const u32 shape = gcall<entry::obj_get_word124>(ctx, def)) {
            gcall<entry::simbody_rebuild_shape>(ctx, body, shape);
            return 1;
        }
        const u32 box = gcall<entry::cxx_operator_new>(ctx, bbox::size);
        gcall<entry::bounds_box_ctor>(ctx, box, gcall<entry::modeldef_get_box>(ctx, def));
        set(a, mactor::shape_box, box);
        gcall<entry::simbody_rebuild_shape>(ctx, body, box);
        return 1;
    }();
}

// a0 = actor, a1 = key, a2 = on: the first attachment of that key is switched.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_set_attachment_active) {
    const u32 a = ctx.a0(), key = ctx.a1(), on = ctx.a2() & 0xFFu;
    if (!is_model_actor(a)) return;
    const u32 list = get(a, mactor::attachments), n = get(a, mactor::attachment_count);
    if (list == 0) return;
    LoopBound bound("model actor attachments", ATTACHMENT_LIMIT);
    for (u32 i = 0; i < n; ++i) {
        bound.step();
        const u32 at = rd32(list + 4 * i);
        if (at != 0 && get(at, attach::key) == key) {
            gcall<entry::attachment_set_active>(ctx, at, on);
            return;
        }
    }
}

// a0 = actor, a1 = index: v0 = that attachment, or 0 outside the array (or without one).
GUEST_ENTRY_RULE(model_actor_attachment_at, call handler_node_walk 1, call handler_node_walk -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_attachment_at) {
    const u32 a = ctx.a0();
    const i32 i = (i32)ctx.a1();
    const u32 list = is_model_actor(a) ? get(a, mactor::attachments) : 0u;
    ctx.v0() = list != 0 && i >= 0 && (u32)i < get(a, mactor::attachment_count) ? rd32(list + 4 * (u32)i) : 0u;
}

// a0 = actor, a1 = on: the lock of a model actor (bit 3 of its flags). Other kinds have no lock.
GUEST_FUNCTION(node_flag_set, 0x0885BAC4) {
    const u32 a = ctx.a0(), on = ctx.a1() & 0xFFu;
    if (!is_model_actor(a)) return;
    const u32 f = get(a, mactor::actor_flags);
    set(a, mactor::actor_flags, on != 0 ? f | mactor::FLAG_LOCK : f & ~mactor::FLAG_LOCK);
}

// a0 = name entry, a1 = path entry: v0 = 1 when the animation is known or its path loaded.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_resource_ensure) {
    const u32 name = ctx.a0(), path = ctx.a1();
    ctx.v0() = [&]() -> u32 {
        if (length_of(name) == 0) return 0;
        if (anim_known(ctx, text_of(name))) return 1;
        const u32 p = text_of(path);
        return p != 0 && rd8(p) != 0 ? load(ctx, p) : 0u;
    }();
}

// a0 = actor, a1 = name entry, a2 = path entry: v0 = 1 when the animation is there now. A path
// found by formatting is kept in the path entry.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_load_anim) {
    const u32 a = ctx.a0(), name = ctx.a1(), path = ctx.a2(), node = node_of(a);
    ctx.v0() = [&]() -> u32 {
        if (length_of(name) == 0 || node == 0) return 0;
        if (gcall<entry::anim_resource_ensure>(ctx, name, path) != 0) return 1;
        const u32 model = table_entry(a, POOL_MODEL_NAMES, get(a, mactor::model_index));
        if (length_of(model) == 0) return 0;
        GuestFrame frame(ctx, PATH_BYTES);
        const u32 buf = frame.at(0);
        if (load_formatted(ctx, buf, entry::model_actor_anim_format, text_of(model), text_of(name)) == 0 &&
            get(node + cutscene::name, heap_string::length) != 0)
            load_formatted(ctx, buf, entry::model_actor_seq_anim_format, get(node + cutscene::name, heap_string::data), text_of(name));
        if (!anim_known(ctx, text_of(name))) return 0;
        heap_string_set(ctx, path, buf);
        return 1;
    }();
}

// a0 = actor: the model and start animation made available, found paths kept.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_preload) {
    const u32 a = ctx.a0(), node = node_of(a);
    if (get(a, mactor::model_index) == -1 || node == 0) return;
    const i32 mi = get(a, mactor::model_index);
    const u32 name = table_entry(a, POOL_MODEL_NAMES, mi);
    if (length_of(name) == 0) return;
    if (!model_known(ctx, text_of(name))) {
        const u32 path = table_entry(a, POOL_MODEL_PATHS, mi);
        if (path != 0 && text_of(path) != 0 && rd8(text_of(path)) != 0) {
            load(ctx, text_of(path));
        } else {
            GuestFrame frame(ctx, PATH_BYTES);
            const u32 buf = frame.at(0);
            if (load_formatted(ctx, buf, entry::model_actor_model_format, text_of(name), text_of(name)) == 0 &&
                get(node + cutscene::name, heap_string::length) != 0)
                load_formatted(ctx, buf, entry::model_actor_seq_model_format, get(node + cutscene::name, heap_string::data), text_of(name));
            if (path != 0 && model_known(ctx, text_of(name))) heap_string_set(ctx, path, buf);
        }
    }
    const i32 ai = get(a, mactor::anim_index);
    if (ai == -1) return;
    gcall<entry::model_actor_load_anim>(ctx, a, table_entry(a, POOL_ANIM_NAMES, ai), table_entry(a, POOL_ANIM_PATHS, ai));
}

// a0 = actor: the node's name slots of its model and animation are given back.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_release_names) {
    const u32 a = ctx.a0(), node = node_of(a);
    const auto give_back = [&](i32 index, u32 names, u32 paths) {
        if (node == 0) return;
        node_name_give_back(ctx, node, names, index);
        node_name_give_back(ctx, node, paths, index);
    };
    if (get(a, mactor::anim_index) != -1) give_back(get(a, mactor::anim_index), POOL_ANIM_NAMES, POOL_ANIM_PATHS);
    set(a, mactor::anim_index, -1);
    give_back(get(a, mactor::model_index), POOL_MODEL_NAMES, POOL_MODEL_PATHS);
    set(a, mactor::model_index, -1);
    each_attachment(a, [&](u32 at) { gcall_virtual(ctx, at, attach::release_names); });
}

// a0 = actor: the instance follows the node's clock (forced), with the track's value as the
// current animation's value when it is above 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_advance_anim) {
    const u32 a = ctx.a0();
    if (!can_animate(a)) return;
    const float clock = node_clock(a), last = get(a, mactor::anim_clock);
    if (clock == last) return;
    const u32 inst = get(a, mactor::instance);
    const float v = track_value(ctx, a);
    // The set's own track answers its clip key: 0 when it plays nothing.
    const u32 set_addr = minst::self.at(inst);
    if (v > 0.0f && gcall<entry::anim_handle_clip_key>(ctx, set_addr, 0u) != 0) gcall<entry::anim_current_track_set_value>(ctx, set_addr, 0u, v);
    gcall<entry::model_instance_advance>(ctx, inst, 1u, clock - last);
    set(a, mactor::anim_clock, clock);
}

// a0 = actor, f12 = frame step: the model actor's frame.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_update) {
    const u32 a = ctx.a0();
    const float dt = ctx.getf(12);
    if (get(a, sactor::track_count) == 0) return;
    gcall<entry::scene_actor_update>(ctx, a, dt);
    if (get(a, sactor::pose_frozen) == 0) gcall<entry::scene_actor_eval_rotation>(ctx, a);
    const u32 inst = gcall_virtual(ctx, a, 0x64_vb);
    if (inst != 0) {
        if (get(a, mactor::started) == 0) {
            gcall_virtual(ctx, a, 0x68_vb);
            gcall<entry::slot_apply_value>(ctx, inst);
            GuestFrame frame(ctx, 16);
            const u32 off = frame.at(0);
            const u32 cur = current_track(a);
            if (gcall<entry::anim_layer_get_root_offset>(ctx, get(inst, minst::def), off, 0u) != 0 && cur != 0 &&
                gcall_f<entry::actor_track_value_at_time>(ctx, cur, get(a, sactor::time)) == 0.0f)
                for (u32 r = 0; r < 3; ++r) {
                    float s = 0.0f;
                    for (u32 k = 0; k < 3; ++k) s += rdf(a + sactor::rotation + 4 * (3 * r + k)) * rdf(off + 4 * k);
                    wrf(a + sactor::position + 4 * r, rdf(a + sactor::position + 4 * r) + s);
                }
        }
        gcall<entry::model_instance_invalidate_nodes>(ctx, inst);
        each_attachment(a, [&](u32 at) { gcall_virtual(ctx, at, attach::update); });
        if (get(a, mactor::attachment_count) != 0) {
            gcall_virtual(ctx, a, 0x68_vb);
            GuestFrame frame(ctx, 16);
            const u32 p = frame.at(0);
            const bool viewer = (node_flags(a) & NODE_FLAG_VIEWER) != 0;
            const u32 view = render_ctx_current();
            for (u32 i = 0; i < 3; ++i) wrf(p + 4 * i, rdf(a + sactor::position + 4 * i) + (viewer ? rdf(view + 4 * i) : 0.0f));
            gcall<entry::model_instance_set_world_transform>(ctx, inst, p, a + sactor::rotation, EARLY_TRANSFORM);
        }
    }
    each_attachment(a, [&](u32 at) { gcall_virtual(ctx, at, attach::frame_step, dt); });
}

// a0 = actor: the draw; once per active view when the node places the model by the viewer.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_draw) {
    const u32 a = ctx.a0();
    if (get(a, sactor::pose_frozen) != 0 || !can_animate(a)) return;
    const u32 inst = get(a, mactor::instance);
    const float clock = node_clock(a), step = clock - get(a, mactor::anim_clock);
    if (clock != get(a, mactor::anim_clock)) {
        const float v = track_value(ctx, a);
        if (v > 0.0f) gcall<entry::anim_current_track_set_value>(ctx, minst::self.at(inst), 0u, v);
    }
    const u32 flags = transform_flags(a);
    if ((node_flags(a) & NODE_FLAG_VIEWER) != 0) {
        gcall<entry::model_instance_advance>(ctx, inst, 0u, step);
        entry::render_view_loop.set(1);
        GuestFrame frame(ctx, 16);
        const u32 p = frame.at(0);
        LoopBound bound("render views", 64);
        for (u32 w = 0; w < entry::view_count.get() && w < rctx::VIEWS; ++w) {
            bound.step();
            if (get(render_ctx_record(w), rctx::draw_world) == 0) continue;
            render_view_select(w);
            const u32 view = render_ctx_current();
            for (u32 i = 0; i < 3; ++i) wrf(p + 4 * i, rdf(a + sactor::position + 4 * i) + rdf(view + 4 * i));
            gcall<entry::model_instance_set_world_transform>(ctx, inst, p, a + sactor::rotation, flags);
            each_attachment(a, [&](u32 at) { gcall_virtual(ctx, at, attach::draw); });
        }
        gcall<entry::model_instance_update_event_sounds>(ctx, inst);
        entry::render_view_loop.set(0);
        set(a, mactor::anim_clock, clock);
        return;
    }
    gcall<entry::model_instance_advance>(ctx, inst, 0u, step);
    gcall<entry::model_instance_set_world_transform>(ctx, inst, a + sactor::position, a + sactor::rotation, flags);
    gcall<entry::model_instance_update_event_sounds>(ctx, inst);
    set(a, mactor::anim_clock, clock);
    each_attachment(a, [&](u32 at) { gcall_virtual(ctx, at, attach::draw); });
}

// a0 = actor: the debug draw reaches only the attachments (the model's own is empty).
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_debug_draw) {
    const u32 a = ctx.a0();
    if (get(a, sactor::pose_frozen) != 0 || entry::model_anim_suspend_flag.get() != 0 || get(a, mactor::instance) == 0) return;
    if ((get(a, mactor::actor_flags) & (0x1 | mactor::FLAG_LOCK)) != 0) return;
    each_attachment(a, [&](u32 at) { gcall_virtual(ctx, at, attach::debug_draw); });
}

// a0 = actor, a1 = animation index, a2 = options, f12 = time on the node's clock, f13 = blend.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_play_anim) {
    const u32 a = ctx.a0(), inst = get(a, mactor::instance);
    if (inst == 0) return;
    const u32 hash = anim_hash(ctx, a, (i32)ctx.a1());
    if (hash == 0) return;
    gcall<entry::anim_play_flags>(ctx, minst::self.at(inst), hash, ctx.a2(), ctx.getf(13), ctx.getf(12) - get(a, mactor::anim_clock));
}
// a0 = actor, a1 = name hash, a2 = options, f12 = time, f13 = blend.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_play_anim_hash) {
    const u32 a = ctx.a0(), inst = get(a, mactor::instance);
    if (inst == 0) return;
    gcall<entry::anim_play_flags>(ctx, minst::self.at(inst), ctx.a1(), ctx.a2(), ctx.getf(13), ctx.getf(12) - get(a, mactor::anim_clock));
}

// a0 = actor, a1 = animation index, a2 = options, f12 = time on the node's clock, f13..f15 = the
// play's three values, handed on as they come.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_play_anim_blend) {
    const u32 a = ctx.a0(), inst = get(a, mactor::instance);
    if (inst == 0) return;
    const u32 hash = anim_hash(ctx, a, (i32)ctx.a1());
    if (hash == 0) return;
    const u32 set_addr = minst::self.at(inst);
    const float time = ctx.getf(12);
    gcall<entry::anim_play_range>(ctx, set_addr, hash, ctx.a2(), ctx.getf(13), ctx.getf(14), ctx.getf(15));
    gcall<entry::anim_handle_set_time>(ctx, set_addr, 0u, time - get(a, mactor::anim_clock));
}

namespace {
constexpr u32 PLAY_OPTION_LOOP = 0x8;
u32 loop_options(u32 options, u32 loop) { return (loop & 0xFF) != 0 ? options | PLAY_OPTION_LOOP : options; }
}  // namespace

// a0 = actor, a1 = animation index, a2 = options, a3 = loop byte, f12 = time on the node's clock,
// f13/f14 = the play's two values. v0 = the new track's key, -1 when nothing was started.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_play_anim_handle) {
    const u32 a = ctx.a0(), inst = get(a, mactor::instance);
    const u32 hash = inst != 0 ? anim_hash(ctx, a, (i32)ctx.a1()) : 0u;
    if (hash == 0) {
        ctx.v0() = u32(-1);
        return;
    }
    ctx.v0() = gcall<entry::anim_play_key>(ctx, minst::self.at(inst), hash, loop_options(ctx.a2(), ctx.a3()), ctx.getf(13), ctx.getf(14),
                                           ctx.getf(12) - get(a, mactor::anim_clock));
}

// a0 = actor, a1 = animation index, a2 = options, a3 = loop byte, f12 = time on the node's clock,
// f13..f16 = values a, b, c, d. The range play takes c as its link time and a..b as its range;
// a started track then has its time moved to the node's clock. d would go to the animation's
// speed routine, which does nothing in this game. v0 = the key, -1 when nothing was started.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_play_anim_handle_ext) {
    const u32 a = ctx.a0(), inst = get(a, mactor::instance);
    const u32 hash = inst != 0 ? anim_hash(ctx, a, (i32)ctx.a1()) : 0u;
    if (hash == 0) {
        ctx.v0() = u32(-1);
        return;
    }
    const u32 set_addr = minst::self.at(inst);
    const float time = ctx.getf(12);
    const u32 key = gcall<entry::anim_play_range_key>(ctx, set_addr, hash, loop_options(ctx.a2(), ctx.a3()), ctx.getf(15), ctx.getf(13),
                                                      ctx.getf(14));
    if (key != u32(-1)) gcall<entry::anim_handle_set_time>(ctx, set_addr, key, time - get(a, mactor::anim_clock));
    ctx.v0() = key;
}

// a0 = actor, a1 = track key: that track stops.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_stop_anim) {
    if (const u32 inst = get(ctx.a0(), mactor::instance)) gcall<entry::anim_handle_stop>(ctx, minst::self.at(inst), ctx.a1());
}

// a0 = actor. v0 = the walk over the instance's clip entries, 0 without an instance.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_visit_clips) {
    const u32 inst = get(ctx.a0(), mactor::instance);
    ctx.v0() = inst != 0 ? gcall<entry::anim_handle_visit>(ctx, minst::self.at(inst)) : 0u;
}

// a0 = actor, a1 = clock value, a2 = mode, f12 = time scale. Mode bit 0 selects the value on the
// instance's clock (a new value starts its time again at 0); bit 1 sets the clock's rate.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_set_instance_clock) {
    const u32 inst = get(ctx.a0(), mactor::instance);
    if (inst == 0) return;
    const u32 mode = ctx.a2();
    const float scale = ctx.getf(12);
    if ((mode & 0x1) != 0) gcall<entry::inst_word_select>(ctx, inst + minst::clock, ctx.a1());
    if ((mode & 0x2) != 0) set(inst + minst::clock, mclock::rate, scale);
}

// a0 = actor, a1 = three floats: its anchor, the model's anchor point placed by the pose.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_anchor_position) {
    const u32 a = ctx.a0(), out = ctx.a1(), inst = get(a, mactor::instance);
    for (u32 i = 0; i < 3; ++i) wr32(out + 4 * i, rd32(a + sactor::position + 4 * i));
    if (inst == 0) return;
    GuestFrame frame(ctx, 16);
    const u32 local = frame.at(0);
    if (gcall<entry::model_instance_anchor_offset>(ctx, inst, local) == 0) return;
    for (u32 r = 0; r < 3; ++r) {
        float s = 0.0f;
        for (u32 k = 0; k < 3; ++k) s += rdf(a + sactor::rotation + 4 * (3 * r + k)) * rdf(local + 4 * k);
        wrf(out + 4 * r, rdf(out + 4 * r) + s);
    }
}

// a0 = actor, f12 = value: the instance's float, its children's too.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_set_instance_float) {
    if (const u32 inst = get(ctx.a0(), mactor::instance)) gcall<entry::model_instance_set_f152>(ctx, inst, 1u, ctx.getf(12));
}
// a0 = actor: f0 = the instance's float, or the image's default without an instance.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_actor_get_instance_float) {
    const u32 inst = get(ctx.a0(), mactor::instance);
    ctx.setf(0, inst != 0 ? get(inst, minst::opacity) : entry::model_actor_instance_float_default.get());
}

// ---- The model actor's two class tables (the intermediate one and the final one), filled by our
// code at start. Known places: the base's (destructors, release, playback's start, post-start,
// stop and frame step, the camera question, the loader's record reader and writer), then the
// instance getter and the animation advance, the first two places after the base's; the others
// are not fixed yet.
GUEST_TABLE_SLOT(model_actor_base_vtable, 0x00, model_actor_destroy)
GUEST_TABLE_SLOT(model_actor_base_vtable, 0x04, model_actor_delete)
GUEST_TABLE_SLOT(model_actor_base_vtable, 0x08, model_actor_release_names)
GUEST_TABLE_SLOT(model_actor_base_vtable, 0x0C, model_actor_start)
GUEST_TABLE_SLOT(model_actor_base_vtable, 0x10, model_actor_start_attachments)
GUEST_TABLE_SLOT(model_actor_base_vtable, 0x14, model_actor_stop)
GUEST_TABLE_SLOT(model_actor_base_vtable, 0x18, model_actor_update)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_base_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_base_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_base_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_base_vtable, 0x28)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_base_vtable, 0x2C)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_base_vtable, 0x30)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_base_vtable, 0x34)
GUEST_TABLE_SLOT(model_actor_base_vtable, 0x38, scene_actor_is_camera)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_base_vtable, 0x3C)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_base_vtable, 0x40)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_base_vtable, 0x44)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_base_vtable, 0x48)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_base_vtable, 0x4C)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_base_vtable, 0x50)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_base_vtable, 0x54)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_base_vtable, 0x58)
GUEST_TABLE_SLOT(model_actor_base_vtable, 0x5C, attachment_actor_read_file)
GUEST_TABLE_SLOT(model_actor_base_vtable, 0x60, attachment_actor_write)
GUEST_TABLE_SLOT(model_actor_base_vtable, 0x64, model_actor_instance)
GUEST_TABLE_SLOT(model_actor_base_vtable, 0x68, model_actor_advance_anim)
GUEST_TABLE_SLOT(model_actor_vtable, 0x00, model_actor_destroy)
GUEST_TABLE_SLOT(model_actor_vtable, 0x04, model_actor_delete)
GUEST_TABLE_SLOT(model_actor_vtable, 0x08, model_actor_release_names)
GUEST_TABLE_SLOT(model_actor_vtable, 0x0C, model_actor_start)
GUEST_TABLE_SLOT(model_actor_vtable, 0x10, model_actor_start_attachments)
GUEST_TABLE_SLOT(model_actor_vtable, 0x14, model_actor_stop)
GUEST_TABLE_SLOT(model_actor_vtable, 0x18, model_actor_update)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_vtable, 0x28)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_vtable, 0x2C)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_vtable, 0x30)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_vtable, 0x34)
GUEST_TABLE_SLOT(model_actor_vtable, 0x38, scene_actor_is_camera)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_vtable, 0x3C)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_vtable, 0x40)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_vtable, 0x44)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_vtable, 0x48)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_vtable, 0x4C)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_vtable, 0x50)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_vtable, 0x54)
GUEST_TABLE_SLOT_UNKNOWN(model_actor_vtable, 0x58)
GUEST_TABLE_SLOT(model_actor_vtable, 0x5C, attachment_actor_read_file)
GUEST_TABLE_SLOT(model_actor_vtable, 0x60, attachment_actor_write)
GUEST_TABLE_SLOT(model_actor_vtable, 0x64, model_actor_instance)
GUEST_TABLE_SLOT(model_actor_vtable, 0x68, model_actor_advance_anim)
