// The world side every emplacement shares: it joins the emplacements' and the active objects'
// tables, turns its model about the vertical axis, replays its idle animation, shows the intact
// model or the wreck as the logic side's state says, starts its destruction effect, and measures
// distances and sight toward other objects.
#include <cmath>

#include "game/animation/skeletal/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/effects/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/angles.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/render/model_instance.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/members/entries.h"
#include "game/replicated/objectives/emplacement.h"
#include "game/replicated/objectives/emplacement_sight.h"
#include "game/replicated/objectives/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace emplace;

namespace {
constexpr u32 TABLE_EXPONENT = 3;  // 8 buckets
constexpr u32 BONE_IN_WORLD = 1, BONE_ANY_NODE = 0xFFFFFFFFu;
constexpr u32 EFFECT_FLAGS = 15;
// The serve effect and animation both world classes show (the definition's names), the effect's
// parameter and where a spawn record keeps the definition's two words.
constexpr u32 SERVE_EFFECT = supply::P_SERVE_EFFECT, SERVE_ANIM = supply::P_SERVE_ANIM, SERVE_EFFECT_PARAM = 15;
constexpr Field<u32, 0> SPAWN_NAME;
constexpr Field<u32, 4> SPAWN_TYPE;
// More rounds than this of the folding loops mean a yaw far outside one turn: it is folded at once.
constexpr u32 FOLD_ROUNDS = 4;

u32 model_of(u32 obj) { return wobj::model_of(obj); }
u32 component_of(u32 obj) { return model_of(obj) + mobj::model; }
bool wrecked(CpuContext& ctx, u32 obj) { return gcall<entry::is_destroyed>(ctx, obj) != 0; }
u32 definition_of(CpuContext& ctx, u32 obj) { return gcall<entry::ref_resolve>(ctx, wobj::root_of(obj)); }
u32 ref_of(CpuContext& ctx, u32 def, u32 name) { return def != 0 ? gcall<entry::param_get_ref>(ctx, def, name, 0u) : 0u; }

void install(u32 obj, u32 ct) {
    set(obj, wobj::vtable, rd32(ct + 4 * CT_OWN));
    set(model_of(obj), mobj::vtable, rd32(ct + 4 * CT_MODEL));
    set(wobj::root_of(obj), oroot::vtable, rd32(ct + 4 * CT_ROOT));
}

void build(CpuContext& ctx, u32 obj, u32 ct) {
    gcall<entry::world_object_ctor>(ctx, obj, ct + 4 * CT_WORLD);
    install(obj, ct);
    set(obj, yaw, 0.0f);
    set(obj, first_pose, u8{1});
    set(obj, destroyed, u8{0});
    set(obj, timer_a, 0.0f);
    set(obj, timer_b, 0.0f);
    id_table_insert(ctx, entry::emplacement_table, obj, wobj::ROOT_PART);
    id_table_insert(ctx, entry::active_object_table, obj, wobj::ROOT_PART);
}

void teardown(CpuContext& ctx, u32 obj, u32 ct) {
    install(obj, ct);
    id_table_remove(ctx, entry::emplacement_table, obj, wobj::ROOT_PART);
    id_table_remove(ctx, entry::active_object_table, obj, wobj::ROOT_PART);
    gcall<entry::world_object_dtor>(ctx, obj, ct + 4 * CT_WORLD);
}

void build_complete(CpuContext& ctx, u32 obj) {
    gcall<entry::replicated_base_ctor>(ctx, obj + own_end + mobj::size, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, obj + own_end, u32{entry::emplacement_model_vtt});
    build(ctx, obj, entry::emplacement_ctable);
}

void destroy_complete(CpuContext& ctx, u32 obj) {
    teardown(ctx, obj, entry::emplacement_ctable);
    gcall<entry::model_object_dtor>(ctx, obj + own_end, u32{entry::emplacement_model_vtt});
    replicated_base_teardown(ctx, obj + own_end + mobj::size);
}

void show(CpuContext& ctx, u32 obj, u32 model_key, u32 anim, u32 mode) {
    gcall<entry::modelcomp_create_instance>(ctx, component_of(obj), model_key, anim, mode, 0.0f);
}

void step(CpuContext& ctx, u32 obj) {
    gcall<entry::world_object_flush_flag80>(ctx, obj);
    if (wrecked(ctx, obj)) return;
    const u32 inst = mobj::instance_of(model_of(obj));
    // The instance's own playing handle, asked about its current track (key 0): done, or none left.
    if (inst == 0 || gcall<entry::anim_handle_finished>(ctx, minst::self.at(inst), 0u) == 0) return;
    const u32 comp = component_of(obj);
    show(ctx, obj, gcall<entry::modelcomp_get_key>(ctx, comp), P_IDLE, PLAY_LOOP);
}

void body_rebuild(CpuContext& ctx, u32 obj) {
    gcall<entry::world_object_body_rebuild>(ctx, obj);
    const u32 h = get(obj, wobj::body);
    if (h == 0) return;
    const u32 def = definition_of(ctx, obj);
    const bool keep = def != 0 && (gcall<entry::param_get_bool>(ctx, def, P_KEEP_BODY_WORD, 0u) & 0xFFu) != 0;
    if (!keep) gcall<entry::simbody_set_word392>(ctx, h, BODY_WORD);
}

// Back into [0, full turn]. A delta that is not a number keeps the old heading; a heading many
// turns away is folded with one remainder before the loops, so they stay short.
float fold(float old, float delta, float full) {
    if (!std::isfinite(delta) || !(full > 0.0f)) return old;
    float y = old + delta;
    if (!std::isfinite(y)) return old;
    if (y < -full * static_cast<float>(FOLD_ROUNDS) || y > full * static_cast<float>(FOLD_ROUNDS)) {
        y = std::fmod(y, full);
        if (y < 0.0f) y += full;
    }
    for (u32 i = 0; y < 0.0f && i <= FOLD_ROUNDS + 1; ++i) y += full;
    for (u32 i = 0; y > full && i <= FOLD_ROUNDS + 1; ++i) y -= full;
    return y;
}

void rotate(CpuContext& ctx, u32 obj, float delta) {
    const float y = fold(get(obj, yaw), delta, entry::emplacement_full_turn.get());
    set(obj, yaw, y);
    const float q = y * vq::TURNS_PER_RADIAN;
    const float s = vq::sin_q(q), c = vq::cos_q(q), m = entry::emplacement_matrix_middle.get();
    GuestFrame frame(ctx, 36 + 16);
    const u32 rot = frame.at(0), quat = frame.at(36);
    const float rows[9] = {c, 0.0f, -s, 0.0f, m, 0.0f, s, 0.0f, c};
    for (u32 i = 0; i < 9; ++i) wrf(rot + 4 * i, rows[i]);
    gcall<entry::quat_from_matrix>(ctx, quat, rot);
    const u32 model = model_of(obj);
    const u32 pos = gcall_virtual(ctx, model, mobj::vslot::position);
    gcall<entry::object_set_transform>(ctx, model, pos, quat, entry::game_time.get());
}

float distance_sq(CpuContext& ctx, u32 obj, u32 other) {
    const u32 a = gcall_virtual(ctx, model_of(obj), mobj::vslot::position);
    const u32 b = gcall_virtual(ctx, other, controllable::vslot::position);
    float s = 0.0f;
    for (u32 i = 0; i < 3; ++i) {
        const float d = rdf(b + 4 * i) - rdf(a + 4 * i);
        s += d * d;
    }
    return s;
}

// Each side looks through the body that drives it (its own, or on a networked machine the logic
// side's of its id).
bool line_of_sight(u32 obj, u32 other, CpuContext& ctx) {
    if (other == 0) return false;
    const u32 b = gcall<entry::world_object_body_handle>(ctx, other);
    if (b == 0) return false;
    const u32 a = gcall<entry::world_object_body_handle>(ctx, obj);
    if (a == 0) return false;
    return emplacement_bodies_see(ctx, a, b, wobj::id_of(obj));
}

void on_destroyed(CpuContext& ctx, u32 obj) {
    const u32 model = model_of(obj);
    gcall<entry::model_object_play_model_sound>(ctx, model);
    const u32 def = definition_of(ctx, obj);
    if (const u32 effect = ref_of(ctx, def, P_DESTROY_EFFECT)) {
        GuestFrame frame(ctx, 24);
        const u32 at = frame.at(0), dir = frame.at(12);
        const u32 pos = gcall_virtual(ctx, model, mobj::vslot::position);
        for (u32 i = 0; i < 12; i += 4) wr32(at + i, rd32(pos + i));
        gcall<entry::modelcomp_query_bone>(ctx, component_of(obj), EFFECT_POINT, at, 0u, BONE_IN_WORLD, BONE_ANY_NODE);
        wrf(dir, entry::emplacement_effect_length.get());
        wrf(dir + 4, 0.0f);
        wrf(dir + 8, 0.0f);
        gcall<entry::effect_create_along_direction>(ctx, at, dir, effect, 0u, EFFECT_FLAGS);
    }
    show(ctx, obj, ref_of(ctx, def, P_WRECK), 0u, PLAY_LOOP);
}

void reset_model(CpuContext& ctx, u32 obj, u32 def) {
    // The intact model, then the idle animation.
    const u32 model = ref_of(ctx, def, P_MODEL);
    const u32 idle = ref_of(ctx, def, P_IDLE);
    gcall<entry::model_object_model_create_timed>(ctx, model_of(obj), model, idle, PLAY_LOOP, 0.0f, 0.0f);
}

bool accepts_hit(CpuContext& ctx, u32 obj, u32 other) {
    if (const u32 rel = gcall<entry::related_object>(ctx, other))
        if (gcall<entry::related_object_type_hash>(ctx, rel) == HIT_TYPE) return true;
    return gcall<entry::world_object_accepts_hit>(ctx, obj, other) != 0;
}

void apply_state(CpuContext& ctx, u32 obj, u32 rec, u32 first, float stamp) {
    const bool was = wrecked(ctx, obj);
    gcall<entry::world_object_apply_state>(ctx, rec, obj, first, stamp);
    set(obj, destroyed, get(rec, emlogic::rec_destroyed));
    const u32 def = definition_of(ctx, obj);
    const bool now = wrecked(ctx, obj);
    if (was && !now) {
        const u32 model = ref_of(ctx, def, P_MODEL);
        const u32 idle = ref_of(ctx, def, P_IDLE);
        gcall<entry::model_object_model_create_timed>(ctx, model_of(obj), model, idle, PLAY_LOOP, entry::emplacement_blend_start.get(), stamp);
    }
    if (!was && now) show(ctx, obj, ref_of(ctx, def, P_WRECK), 0u, PLAY_LOOP);
}
}  // namespace

void emplacement_serve_show(CpuContext& ctx, u32 obj, u32 soldier) {
    const u32 def = definition_of(ctx, obj);
    gcall<entry::effect_spawn_on_object>(ctx, soldier, ref_of(ctx, def, SERVE_EFFECT), 0u, 0u, SERVE_EFFECT_PARAM);
    const u32 comp = component_of(obj);
    // The component's current model, then the serve animation.
    const u32 model = gcall<entry::modelcomp_get_key>(ctx, comp);
    const u32 anim = ref_of(ctx, def, SERVE_ANIM);
    gcall<entry::modelcomp_create_instance>(ctx, comp, model, anim, PLAY_ONCE, 0.0f);
}

void emplacement_spawn_head(CpuContext& ctx, u32 rec, u32 state, u32 obj) {
    gcall_virtual_at(ctx, obj, entry::world_object_apply_health_slot.get(), get(state, pose::health), 0.0f);
    set(obj, wobj::max_health, get(state, pose::health_max));
    const u32 root = wobj::root_of(obj);
    set(root, oroot::ref_name, get(rec, SPAWN_NAME));
    set(root, oroot::ref_category, get(rec, SPAWN_TYPE));
    gcall<entry::ref_resolve_call>(ctx, root);
}

// a0 object, a1 construction table (six words): the virtual bases are built already.
GUEST_ENTRY_RULE(emplacement_ctor, call healing_emplacement_ctor 3, call supply_emplacement_ctor 3)
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_ctor) { build(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_dtor) { teardown(ctx, ctx.a0(), ctx.a1()); }
// a0 a plain emplacement's storage: the root, the model object, then the own part.
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_complete_ctor) { build_complete(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_complete_dtor) { destroy_complete(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::emplacement_complete_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
// a0 object: the late step.
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_step) { step(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_body_rebuild) { body_rebuild(ctx, ctx.a0()); }
// a0 object, f12 the turn in radians (either way).
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_rotate) { rotate(ctx, ctx.a0(), ctx.getf(12)); }
// a0 object, a1 other; f0 the squared distance.
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_distance_sq) { ctx.setf(0, distance_sq(ctx, ctx.a0(), ctx.a1())); }
// a0 object, a1 other or 0; v0 1 when nothing of the world stands between their bodies.
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_line_of_sight) { ctx.v0() = line_of_sight(ctx.a0(), ctx.a1(), ctx) ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_on_destroyed) { on_destroyed(ctx, ctx.a0()); }
// a0 object, a1 definition: the supply emplacement's definition step starts with it.
GUEST_ENTRY_RULE(emplacement_reset_model, call supply_load_properties 1, call supply_load_properties -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_reset_model) { reset_model(ctx, ctx.a0(), ctx.a1()); }
// a0 object, a1 other; v0 1 when the other may hit it.
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_accepts_hit) { ctx.v0() = accepts_hit(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }
// a0 object, a1 state record (104 bytes), a2 pose mode, f12 time stamp.
GUEST_FUNCTION_ENTRY_UNKNOWN(emplacement_apply_state) { apply_state(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.getf(12)); }

// The file's statics: the colours and the table of every world-side emplacement (8 buckets).
GUEST_STATIC_INIT(emplacement_statics) {
    if (!construct) {
        id_table_destroy(ctx, entry::emplacement_table);
        return;
    }
    store_scaled_colours(entry::emplacement_colours, entry::emplacement_colour_scale);
    id_table_init(ctx, entry::emplacement_table, TABLE_EXPONENT);
}
