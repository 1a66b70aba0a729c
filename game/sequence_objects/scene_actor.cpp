// The scene actors' base: the factory the loader calls for each actor record, the base
// constructor and destructor, the track update that moves an actor along its key tracks, the
// target object it switches on and off, and the kinematic body that follows its pose; and the
// path actor, which is the base and nothing more. An actor is the loader's record of
// game/resources/cutscene/cutscene.h (`cut_actor`: flags at +20, id word +24, target id +28,
// tracks +32/+36, node +40); the run-time fields follow up to its 112 bytes. Its tracks are
// spline paths (game/math/spline_path.h).
#include "game/objects/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/spline_path.h"
#include "game/objects/objects.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace actor {
constexpr Field<i32, 4> kind;
constexpr u32 name = cut_actor::name;
constexpr Field<u32, 20> flags;
constexpr Field<u32, 24> id_word;
constexpr Field<u32, 28> target_id;
constexpr Field<u32, 32> track_count;
constexpr Field<u32, 36> tracks;
constexpr Field<u32, 40> node;
constexpr Field<i32, 44> track_index;
constexpr Field<float, 48> time;
constexpr Field<u8, 52> target_pending;
constexpr u32 position = 56;  // three floats
constexpr u32 rotation = 68;  // nine floats, row-major
constexpr Field<u8, 104> pose_frozen;
constexpr Field<u32, 108> body;
constexpr u32 size = 112;
static_assert(size == cut_actor::size && fields_fit(size, kind, flags, id_word, target_id, track_count, tracks, node, track_index, time,
                                                    target_pending, pose_frozen, body));
}  // namespace actor

constexpr u32 FLAG_TIME_HELD = 0x1;
constexpr u32 FLAG_DRIVES_BODY = 0x2;
constexpr u32 NO_OBJECT = 999;
constexpr u32 KIND_CAMERA = 0, KIND_PATH = 1, KIND_MODEL = 2, KIND_PROP = 3;
// Bytes of the kinds the other actor classes build.
constexpr u32 CAMERA_SIZE = camactor::size, MODEL_SIZE = mactor::size, PROP_SIZE = propactor::size;
// The kind of simulation body an actor drives.
constexpr u32 ACTOR_BODY_KIND = 3;
constexpr u32 ACTOR_CONTEXT = 4;
// Far more tracks than any record carries (the loader allows at most cut_actor::max_tracks).
constexpr u32 TRACK_LIMIT = 1u << 20;

// The track at `i`, or 0 when the index lies outside the array.
u32 track_at(u32 a, u32 i) {
    const u32 tracks = get(a, actor::tracks);
    return tracks != 0 && i < get(a, actor::track_count) ? rd32(tracks + 4 * i) : 0u;
}
// The track after `i`, which a track blends toward past its end, or 0.
u32 next_track(u32 a, u32 i) { return i + 1 < get(a, actor::track_count) ? track_at(a, i + 1) : 0u; }
// The first key time of a track, or -1 when it has no key list.
bool track_starts_by(u32 track, float t) {
    const u32 keys = get(track, spline_path::times);
    return keys != 0 && rdf(keys) <= t;
}
}  // namespace

// a0 = actor, a1 = sequence node, a2 = kind: the base part. Position and rotation wait for the
// start.
GUEST_FUNCTION_ENTRY_UNKNOWN(scene_actor_ctor) {
    const u32 a = ctx.a0(), node = ctx.a1(), kind = ctx.a2();
    set(a, cut_actor::vtable, entry::scene_actor_vtable);
    set(a, actor::kind, (i32)kind);
    set(a, actor::node, node);
    guest_fill(a + actor::name, 0, 12);
    set(a, actor::flags, 0u);
    set(a, actor::id_word, NO_OBJECT);
    set(a, actor::target_id, NO_OBJECT);
    set(a, actor::track_count, 0u);
    set(a, actor::tracks, 0u);
    set(a, actor::track_index, 0);
    set(a, actor::time, 0.0f);
    set(a, actor::target_pending, u8{0});
    set(a, actor::pose_frozen, u8{0});
    set(a, actor::body, 0u);
}

// a0 = kind, a1 = the node's target-mode byte, a2 = sequence node; v0 = the new actor or 0. The
// small game classes' hook is asked first. While the byte is set only path actors are made.
GUEST_ENTRY_RULE(cutscene_actor_create, call cutscene_actor_chunk_handler 2)
// The hook is the factory's first call, before any actor of its own is allocated.
GUEST_ENTRY_RULE(scene_actor_create_hook, call cutscene_actor_create 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_actor_create) {
    const u32 kind = ctx.a0(), flag = ctx.a1() & 0xFFu, node = ctx.a2();
    ctx.v0() = [&]() -> u32 {
        if (const u32 hooked = gcall<entry::scene_actor_create_hook>(ctx, kind, flag, node)) return hooked;
        if (kind == KIND_PATH) {
            const u32 a = gcall<entry::cxx_operator_new>(ctx, actor::size);
            gcall<entry::scene_actor_ctor>(ctx, a, node, KIND_PATH);
            set(a, cut_actor::vtable, entry::path_actor_vtable);
            return a;
        }
        if (flag != 0) return 0u;
        switch (kind) {
        case KIND_CAMERA: {
            const u32 a = gcall<entry::cxx_operator_new>(ctx, CAMERA_SIZE);
            gcall<entry::camera_actor_ctor>(ctx, a, node);
            set(a, cut_actor::vtable, entry::camera_actor_vtable);
            return a;
        }
        case KIND_MODEL: {
            const u32 a = gcall<entry::cxx_operator_new>(ctx, MODEL_SIZE);
            gcall<entry::model_actor_ctor>(ctx, a, node);
            return a;
        }
        case KIND_PROP: {
            const u32 a = gcall<entry::cxx_operator_new>(ctx, PROP_SIZE);
            gcall<entry::prop_actor_ctor>(ctx, a, node);
            return a;
        }
        default:
            return 0u;
        }
    }();
}

// a0 = actor, a1 = on: switches the actor's target object. With the node's target-mode byte
// clear the target is a model object, and switching on an object that is not there yet is tried
// again at the next update; with it set the target is a simulation object, and a missing one is
// dropped.
GUEST_FUNCTION_ENTRY_UNKNOWN(scene_actor_apply_target) {
    const u32 a = ctx.a0(), on = ctx.a1() & 0xFFu;
    set(a, actor::target_pending, u8{0});
    const u32 id = get(a, actor::target_id), node = get(a, actor::node);
    if (id == NO_OBJECT || node == 0) return;
    if (get(node, cutscene::target_mode) == 0) {
        const u32 object = gcall<entry::model_object_find>(ctx, entry::fx_model_objects, id, 1u);
        if (object != 0)
            gcall<entry::model_object_send_hidden>(ctx, object, on);
        else if (on != 0)
            set(a, actor::target_pending, u8{1});
        return;
    }
    if (const u32 object = id_table_find(entry::object_list, id, true, Flavour::shared))
        gcall<entry::sim_object_send_toggle>(ctx, object, on);
}

// a0 = actor: the base start. Back to the first track at time 0, the identity rotation and the
// start position, the pose free again, and the target switched on.
GUEST_ENTRY_RULE(scene_actor_reset, call model_actor_reset 1, call model_actor_reset -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(scene_actor_reset) {
    const u32 a = ctx.a0();
    set(a, actor::track_index, 0);
    for (u32 i = 0; i < 9; ++i) wrf(a + actor::rotation + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    set(a, actor::time, 0.0f);
    const float start = entry::scene_actor_start_coordinate.get();
    for (u32 i = 0; i < 3; ++i) wrf(a + actor::position + 4 * i, start);
    set(a, actor::pose_frozen, u8{0});
    gcall<entry::scene_actor_apply_target>(ctx, a, 1u);
}

// a0 = actor: the base stop. The target goes off and the body is dropped.
GUEST_FUNCTION_ENTRY_UNKNOWN(scene_actor_release_body) {
    const u32 a = ctx.a0();
    gcall<entry::scene_actor_apply_target>(ctx, a, 0u);
    if (const u32 body = get(a, actor::body)) {
        gcall<entry::sim_handle_destroy>(ctx, body);
        set(a, actor::body, 0u);
    }
}

// a0 = actor, f12 = time: the actor's clock. Going back starts the search from the first track;
// the index then moves on over every following track that has begun by then, and stops at a
// missing track or one without keys.
GUEST_FUNCTION_ENTRY_UNKNOWN(scene_actor_set_time) {
    const u32 a = ctx.a0();
    const float t = ctx.getf(12);
    if (get(a, actor::time) > t) set(a, actor::track_index, 0);
    set(a, actor::time, t);
    if (get(a, actor::tracks) == 0) return;
    const u32 count = get(a, actor::track_count);
    LoopBound bound("scene actor tracks", TRACK_LIMIT);
    for (;;) {
        bound.step();
        const i32 i = get(a, actor::track_index);
        if (i < 0 || (u32)i + 1 >= count) return;
        const u32 next = rd32(get(a, actor::tracks) + 4 * ((u32)i + 1));
        if (next == 0 || !track_starts_by(next, t)) return;
        set(a, actor::track_index, i + 1);
    }
}

// a0 = actor; f0 = the end time of its last track, or 0 without one.
GUEST_FUNCTION_ENTRY_UNKNOWN(scene_actor_duration) {
    const u32 a = ctx.a0(), count = get(a, actor::track_count);
    const u32 last = count != 0 ? track_at(a, count - 1) : 0u;
    ctx.setf(0, last != 0 ? gcall_f<entry::float_track_end_get>(ctx, last) : 0.0f);
}

// a0 = actor: the default pose hook. The current track gives the rotation at the actor's time.
GUEST_FUNCTION_ENTRY_UNKNOWN(scene_actor_eval_rotation) {
    const u32 a = ctx.a0();
    const i32 i = get(a, actor::track_index);
    if (i < 0) return;
    const u32 track = track_at(a, (u32)i);
    if (track == 0) return;
    gcall<entry::spline_path_orientation_blend>(ctx, track, a + actor::rotation, next_track(a, (u32)i), get(a, actor::time));
}

// a0 = actor, a1 = three floats: its position.
GUEST_FUNCTION_ENTRY_UNKNOWN(scene_actor_get_position) {
    const u32 a = ctx.a0(), out = ctx.a1();
    for (u32 i = 0; i < 3; ++i) wr32(out + 4 * i, rd32(a + actor::position + 4 * i));
}

// a0 = actor, f12 = frame step: the track update every kind's update runs first. A pending
// target is tried again; the clock moves on unless it is held; the current track places the
// actor unless its pose is frozen; and an actor that drives a body makes one (keeping it only
// when its class can give it a shape) or moves the one it has to its pose.
GUEST_ENTRY_RULE(scene_actor_update, call camera_actor_update 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(scene_actor_update) {
    const u32 a = ctx.a0();
    const float dt = ctx.getf(12);
    if (get(a, actor::target_pending) != 0) gcall<entry::scene_actor_apply_target>(ctx, a, 1u);
    if (get(a, actor::track_count) == 0 || get(a, actor::tracks) == 0) return;
    if ((get(a, actor::flags) & FLAG_TIME_HELD) == 0) gcall<entry::scene_actor_set_time>(ctx, a, get(a, actor::time) + dt);
    const i32 i = get(a, actor::track_index);
    const u32 track = i >= 0 ? track_at(a, (u32)i) : 0u;
    if (track == 0) return;
    if (get(a, actor::pose_frozen) == 0)
        gcall<entry::spline_path_pos_at_time>(ctx, track, a + actor::position, next_track(a, (u32)i), get(a, actor::time));
    if ((get(a, actor::flags) & FLAG_DRIVES_BODY) == 0) return;
    if (const u32 body = get(a, actor::body)) {
        gcall<entry::simbody_set_position_plain>(ctx, body, a + actor::position);
        gcall<entry::simbody_set_rotation>(ctx, body, a + actor::rotation);
        return;
    }
    const u32 body = gcall<entry::sim_handle_create>(ctx, ACTOR_BODY_KIND);
    set(a, actor::body, body);
    if (gcall<entry::scene_actor_body_shape_setup>(ctx, a) != 0) return;
    gcall<entry::sim_handle_destroy>(ctx, body);
    set(a, actor::body, 0u);
}

// a0 = actor, v0 = actor: the base destructor. The tracks go under the sequence's context id,
// then the body and the name.
GUEST_FUNCTION_ENTRY_UNKNOWN(scene_actor_destroy) {
    const u32 a = ctx.a0();
    set(a, cut_actor::vtable, entry::scene_actor_vtable);
    gcall<entry::context_id_push>(ctx, ACTOR_CONTEXT);
    LoopBound bound("scene actor tracks", TRACK_LIMIT);
    for (u32 i = 0; i < get(a, actor::track_count); ++i) {
        bound.step();
        if (const u32 track = track_at(a, i)) gcall_virtual(ctx, track, 0x04_vb);
    }
    if (const u32 tracks = get(a, actor::tracks)) gcall<entry::cxx_operator_delete_array>(ctx, tracks);
    set(a, actor::tracks, 0u);
    gcall<entry::context_id_pop>(ctx);
    if (const u32 body = get(a, actor::body)) {
        gcall<entry::sim_handle_destroy>(ctx, body);
        set(a, actor::body, 0u);
    }
    heap_string_release(ctx, a + actor::name);
    ctx.v0() = a;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(scene_actor_delete) {
    const u32 a = ctx.a0();
    gcall<entry::scene_actor_destroy>(ctx, a);
    gcall<entry::cxx_operator_delete>(ctx, a);
    ctx.v0() = a;
}

// The base class's answers: nothing to release, whether it is a camera.
GUEST_FUNCTION_ENTRY_UNKNOWN(scene_actor_method_none) {}
GUEST_FUNCTION_ENTRY_UNKNOWN(scene_actor_is_camera) { ctx.v0() = get(ctx.a0(), actor::kind) == (i32)KIND_CAMERA ? 1u : 0u; }

// ---- Class tables of the base and of the path actor. Our code fills them at start (their image
// addresses are not known). Known places: the plain and the deleting destructor, release, the
// camera question, and the record reader and writer the loader calls. The four operations
// playback runs on every actor (start, post-start, stop, frame step) follow release in the order
// the class lists them, so our playback and every kind agree on them; the places of the further
// questions are not fixed yet. The path actor's frame step is the track update itself.
GUEST_TABLE_SLOT(scene_actor_vtable, 0x00, scene_actor_destroy)
GUEST_TABLE_SLOT(scene_actor_vtable, 0x04, scene_actor_delete)
GUEST_TABLE_SLOT(scene_actor_vtable, 0x08, scene_actor_method_none)
GUEST_TABLE_SLOT(scene_actor_vtable, 0x0C, scene_actor_reset)
GUEST_TABLE_SLOT(scene_actor_vtable, 0x10, scene_actor_method_none)
GUEST_TABLE_SLOT(scene_actor_vtable, 0x14, scene_actor_release_body)
GUEST_TABLE_SLOT(scene_actor_vtable, 0x18, scene_actor_update)
GUEST_TABLE_SLOT_UNKNOWN(scene_actor_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(scene_actor_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(scene_actor_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(scene_actor_vtable, 0x28)
GUEST_TABLE_SLOT_UNKNOWN(scene_actor_vtable, 0x2C)
GUEST_TABLE_SLOT_UNKNOWN(scene_actor_vtable, 0x30)
GUEST_TABLE_SLOT_UNKNOWN(scene_actor_vtable, 0x34)
GUEST_TABLE_SLOT(scene_actor_vtable, 0x38, scene_actor_is_camera)
GUEST_TABLE_SLOT_UNKNOWN(scene_actor_vtable, 0x3C)
GUEST_TABLE_SLOT_UNKNOWN(scene_actor_vtable, 0x40)
GUEST_TABLE_SLOT_UNKNOWN(scene_actor_vtable, 0x44)
GUEST_TABLE_SLOT_UNKNOWN(scene_actor_vtable, 0x48)
GUEST_TABLE_SLOT_UNKNOWN(scene_actor_vtable, 0x4C)
GUEST_TABLE_SLOT_UNKNOWN(scene_actor_vtable, 0x50)
GUEST_TABLE_SLOT_UNKNOWN(scene_actor_vtable, 0x54)
GUEST_TABLE_SLOT_UNKNOWN(scene_actor_vtable, 0x58)
GUEST_TABLE_SLOT(scene_actor_vtable, 0x5C, actor_read_file)
GUEST_TABLE_SLOT(scene_actor_vtable, 0x60, actor_write)
GUEST_TABLE_SLOT(path_actor_vtable, 0x00, scene_actor_destroy)
GUEST_TABLE_SLOT(path_actor_vtable, 0x04, scene_actor_delete)
GUEST_TABLE_SLOT(path_actor_vtable, 0x08, scene_actor_method_none)
GUEST_TABLE_SLOT(path_actor_vtable, 0x0C, scene_actor_reset)
GUEST_TABLE_SLOT(path_actor_vtable, 0x10, scene_actor_method_none)
GUEST_TABLE_SLOT(path_actor_vtable, 0x14, scene_actor_release_body)
GUEST_TABLE_SLOT(path_actor_vtable, 0x18, scene_actor_update)
GUEST_TABLE_SLOT_UNKNOWN(path_actor_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(path_actor_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(path_actor_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(path_actor_vtable, 0x28)
GUEST_TABLE_SLOT_UNKNOWN(path_actor_vtable, 0x2C)
GUEST_TABLE_SLOT_UNKNOWN(path_actor_vtable, 0x30)
GUEST_TABLE_SLOT_UNKNOWN(path_actor_vtable, 0x34)
GUEST_TABLE_SLOT(path_actor_vtable, 0x38, scene_actor_is_camera)
GUEST_TABLE_SLOT_UNKNOWN(path_actor_vtable, 0x3C)
GUEST_TABLE_SLOT_UNKNOWN(path_actor_vtable, 0x40)
GUEST_TABLE_SLOT_UNKNOWN(path_actor_vtable, 0x44)
GUEST_TABLE_SLOT_UNKNOWN(path_actor_vtable, 0x48)
GUEST_TABLE_SLOT_UNKNOWN(path_actor_vtable, 0x4C)
GUEST_TABLE_SLOT_UNKNOWN(path_actor_vtable, 0x50)
GUEST_TABLE_SLOT_UNKNOWN(path_actor_vtable, 0x54)
GUEST_TABLE_SLOT_UNKNOWN(path_actor_vtable, 0x58)
GUEST_TABLE_SLOT(path_actor_vtable, 0x5C, actor_read_file)
GUEST_TABLE_SLOT(path_actor_vtable, 0x60, actor_write)
