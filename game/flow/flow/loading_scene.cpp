// The loading scene of level kind 1: a scene object of the handler registry, keyed by the level's
// parameter, shown in place of the overlay and progress bar while the zone files load. Preparing
// it picks one of up to five variants at random, gives the chosen child its model and effects
// from the definition's properties and hands that child to a follow object.
//
// Nothing says what the registers hold at the routines' inner labels: entering there is fatal.
#include "game/toolkit/toolkit.h"
#include "game/flow/level/level.h"
#include "game/animation/skeletal/entries.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/models/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/players/entries.h"
#include "game/sound/entries.h"
#include "game/sound/service/entries.h"
#include "game/text/entries.h"
#include "game/text/text.h"

namespace {
constexpr u32 VARIANTS = 5;
constexpr u32 VARIANT_NAME_BYTES = 30;
constexpr u32 SCENE_DEF_TYPE = 0x05D04860u;
constexpr u32 PROP_MODEL_KEY = 0x0035E57Du;
constexpr u32 PROP_TARGET = 0x1ACFB5C1u;
constexpr u32 PROP_POINT_COUNT = 0x659B700Du;
constexpr u32 PROP_POINT_EFFECT = 0x23CD77C0u;
constexpr u32 PROP_CONDITIONAL = 0x8719383Eu;
constexpr u32 PROP_EFFECT_A = 0xF3ABBD73u;
constexpr u32 PROP_POINT_A = 0x392D4E69u;
constexpr u32 PROP_EFFECT_B = 0xCD5E874Cu;
constexpr u32 PROP_POINT_B = 0x05FC89F0u;
constexpr u32 FOLLOW_HOLDER = 0x590E1643u;
constexpr u32 FOLLOW_OBJECT_BYTES = 72;
constexpr u32 EFFECT_NODE_BYTES = 76;
constexpr u32 CHILD_MARK_BIT = 0x20;
// Bound on the child and list walks: a scene has a handful of children.
constexpr u32 CHILD_LIMIT = 1u << 16;
constexpr VOff NODE_DESTROY = 4_vb;
constexpr VOff SCENE_APPLY = 12_vb;
constexpr VOff SCENE_DRAW = 36_vb;
constexpr VOff CHILD_TEST = 52_vb;
constexpr VOff CHILD_MODEL = 112_vb;
constexpr VOff CHILD_TARGET = 128_vb;
constexpr VOff EFFECT_NODE_ATTACH = 12_vb;

namespace scene {
constexpr Field<u32, 28> child_count;
constexpr Field<u32, 32> children;
constexpr Field<float, 68> position;
constexpr Field<u8, 76> applied;
constexpr Field<u8, 156> active;
constexpr Field<float, 160> target;
constexpr Field<u8, 225> settled;
}  // namespace scene
namespace child {
constexpr Field<u32, 20> flags;
}
namespace holder {
constexpr Field<u32, 32> count;
constexpr Field<u32, 36> items;
}  // namespace holder
namespace listed {
constexpr Field<u32, 12> owner;
constexpr Field<u32, 32> type;
constexpr Field<u32, 36> key;
constexpr Field<float, 40> level;
}  // namespace listed
namespace model {
constexpr Field<u32, 20> source;
}
namespace modelsrc {
constexpr Field<u32, 60> key;
}
namespace view {
constexpr Field<float, 60> scale_x;
constexpr Field<float, 64> scale_y;
}  // namespace view

u32 registry() { return entry::handler_registry.get(); }
u32 find_scene(CpuContext& ctx) {
    return gcall<entry::keyed_tree_find_d>(ctx, registry(), entry::flow_display_gate.get());
}

void purge_marked(CpuContext& ctx, u32 table) { gcall<entry::id_table_purge_deleted_anon2>(ctx, table); }

// Walks the live objects of the scene object table under its iteration counter; `act` returns
// false to stop. The image's purge runs when the counter drops to 0.
template <typename Act>
void scene_objects_walk(CpuContext& ctx, Act&& act) {
    level::id_table_walk_with(ctx, entry::scene_object_table, purge_marked, [&](u32 obj) { return !act(obj); });
}

u32 first_scene_object(CpuContext& ctx) {
    u32 first = 0;
    scene_objects_walk(ctx, [&](u32 obj) {
        first = obj;
        return false;
    });
    return first;
}

bool unsettled(float position, float target) { return !(position == target); }
}  // namespace

GUEST_REGION(level_kind_param_apply, 0x089E6F94, 0x089E6FB4, 0x089E6FB8) {
    using L = level_kind_param_apply_label;
    switch (const L at = GUEST_LABEL(level_kind_param_apply)) {
    case L::at_089E6F94:
        break;
    case L::at_089E6FB4:
    case L::at_089E6FB8:
        label_fatal(ctx, at);
    }
    if (entry::flow_display_gate.get() != 0) {
        const u32 s = find_scene(ctx);
        if (s != 0) {
            set(s, scene::settled, (u8)0);
            gcall_virtual(ctx, s, SCENE_APPLY);
            set(s, scene::applied, (u8)1);
            gcall<entry::scene_children_mark>(ctx, s);
            GuestFrame chosen(ctx, 4);
            wr32(chosen.at(0), gcall<entry::node_find_child_by_name>(ctx, s, entry::scene_default_child_name));
            gcall<entry::scene_variant_pick>(ctx, s, chosen.at(0));
            const u32 c = rd32(chosen.at(0));
            gcall<entry::scene_model_attach>(ctx, s, c);
            gcall<entry::scene_follow_set>(ctx, s, c);
        } else {
            entry::flow_display_gate.set(0);
        }
    }
    entry::scene_state_word.set(0);
}

// a0 = scene: every child whose test slot answers yes gets bit 0x20 in its flags.
GUEST_FUNCTION(scene_children_mark, 0x089E7054) {
    const u32 s = ctx.a0();
    const u32 n = get(s, scene::child_count);
    LoopBound bound("loading scene: children", CHILD_LIMIT);
    for (u32 i = 0; i < n; ++i) {
        bound.step();
        const u32 c = rd32(get(s, scene::children) + 4 * i);
        if (gcall_virtual(ctx, c, CHILD_TEST) != 0) set(c, child::flags, get(c, child::flags) | CHILD_MARK_BIT);
    }
}

// a0 = scene, a1 = the chosen-child word. Only variants that name two existing children count;
// with none, neither the generator nor the word changes.
GUEST_REGION(scene_variant_pick, 0x089E70E0, 0x089E71A4, 0x089E725C, 0x089E72B0, 0x089E72E8) {
    using L = scene_variant_pick_label;
    switch (const L at = GUEST_LABEL(scene_variant_pick)) {
    case L::at_089E70E0:
        break;
    case L::at_089E71A4:
    case L::at_089E725C:
    case L::at_089E72B0:
    case L::at_089E72E8:
        label_fatal(ctx, at);
    }
    const u32 s = ctx.a0(), out = ctx.a1();
    const u32 def = first_scene_object(ctx);
    const u32 props = def != 0 ? registry_entry_find(get(def, listed::type), get(def, listed::key)) : 0u;
    if (props == 0) return;
    u32 cand_a[VARIANTS] = {}, cand_b[VARIANTS] = {};
    u32 n = 0;
    {
        GuestFrame frame(ctx, VARIANT_NAME_BYTES + 2 + value_node::size);
        const u32 name = frame.at(0), value = frame.at(VARIANT_NAME_BYTES + 2);
        auto child_of = [&](u32 format, u32 i, u32& v) -> bool {
            gcall<entry::text_printf>(ctx, name, format, VARIANT_NAME_BYTES, 1u, i);
            const u32 h = gcall<entry::hash_path>(ctx, name);
            if (gcall<entry::table_find>(ctx, props, h, value) == 0) return false;
            v = get(value, typed_value::word);
            return gcall<entry::node_find_child_by_hash>(ctx, s, v) != 0;
        };
        for (u32 i = 0; i < VARIANTS; ++i) {
            u32 va = 0, vb = 0;
            const bool a = child_of(entry::scene_variant_format_a, i, va);
            const bool b = child_of(entry::scene_variant_format_b, i, vb);
            if (a && b) {
                cand_a[n] = va;
                cand_b[n] = vb;
                ++n;
            }
        }
    }
    if (n == 0) return;
    const u32 r = game_rng_below(entry::rng_main, n);
    gcall<entry::node_activate_child>(ctx, s, cand_a[r]);
    const u32 c = gcall<entry::node_find_child_by_hash>(ctx, s, cand_b[r]);
    wr32(out, c);
    if (c != 0) gcall<entry::node_flag_set>(ctx, c, 0u);
}

// a0 = scene, a1 = chosen child: the child gets the model named by the scene definitions, its
// target and the definition's effects.
GUEST_REGION(scene_model_attach, 0x089E73B8, 0x089E7448, 0x089E7490, 0x089E74E0, 0x089E7500, 0x089E7508, 0x089E75F8) {
    using L = scene_model_attach_label;
    switch (const L at = GUEST_LABEL(scene_model_attach)) {
    case L::at_089E73B8:
        break;
    case L::at_089E7448:
    case L::at_089E7490:
    case L::at_089E74E0:
    case L::at_089E7500:
    case L::at_089E7508:
    case L::at_089E75F8:
        label_fatal(ctx, at);
    }
    const u32 chosen = ctx.a1();
    u32 model_key = 0, target = 0, first_key = 0;
    scene_objects_walk(ctx, [&](u32 obj) {
        if (get(obj, listed::type) == SCENE_DEF_TYPE) {
            const u32 props = registry_entry_find(SCENE_DEF_TYPE, get(obj, listed::key));
            if (props != 0) {
                model_key = gcall<entry::param_get_ref>(ctx, props, PROP_MODEL_KEY, 0u);
                target = gcall<entry::param_get_ref>(ctx, props, PROP_TARGET, 0u);
                if (first_key == 0) first_key = get(obj, listed::key);
            }
        }
        return model_key == 0;
    });
    if (model_key == 0) model_key = first_key;
    if (chosen == 0 || gcall_virtual(ctx, chosen, CHILD_TEST) == 0 || model_key == 0) return;
    ctx.setf(12, 0.0f);
    ctx.setf(13, 0.0f);
    gcall_virtual(ctx, chosen, CHILD_TARGET, target, 0u);
    const u32 m = gcall_virtual(ctx, chosen, CHILD_MODEL);
    gcall<entry::model_instance_set_resource>(ctx, m, model_key, 0u, 0u);
    const u32 first = first_scene_object(ctx);
    if (first != 0) gcall<entry::item_team_tint>(ctx, chosen, get(first, listed::owner));
    gcall<entry::scene_effects_attach>(ctx, gcall_virtual(ctx, chosen, CHILD_MODEL));
}

// a0 = scene, a1 = chosen child: the follow holder's list becomes one follow object on the child.
GUEST_REGION(scene_follow_set, 0x089E7690, 0x089E76C0, 0x089E771C, 0x089E7728) {
    using L = scene_follow_set_label;
    switch (const L at = GUEST_LABEL(scene_follow_set)) {
    case L::at_089E7690:
        break;
    case L::at_089E76C0:
    case L::at_089E771C:
    case L::at_089E7728:
        label_fatal(ctx, at);
    }
    const u32 s = ctx.a0(), chosen = ctx.a1();
    if (s == 0 || chosen == 0) return;
    const u32 h = gcall<entry::node_find_child_by_hash>(ctx, s, FOLLOW_HOLDER);
    if (h == 0) return;
    const u32 n = get(h, holder::count);
    LoopBound bound("loading scene: follow list", CHILD_LIMIT);
    for (u32 i = 0; i < n; ++i) {
        bound.step();
        const u32 slot = get(h, holder::items) + 4 * i;
        const u32 item = rd32(slot);
        if (item != 0) gcall_virtual(ctx, item, NODE_DESTROY);
        wr32(slot, 0);
    }
    // operator new never comes back empty (a failed allocation is fatal).
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, FOLLOW_OBJECT_BYTES);
    gcall<entry::follow_object_ctor>(ctx, obj, chosen, 0u);
    wr32(get(h, holder::items), obj);
    set(h, holder::count, 1u);
}

// a0 = model object: the effects its definition asks for, at its attach points.
GUEST_REGION(scene_effects_attach, 0x089E7780, 0x089E77D0, 0x089E7820, 0x089E787C, 0x089E7888, 0x089E78A0, 0x089E78AC) {
    using L = scene_effects_attach_label;
    switch (const L at = GUEST_LABEL(scene_effects_attach)) {
    case L::at_089E7780:
        break;
    case L::at_089E77D0:
    case L::at_089E7820:
    case L::at_089E787C:
    case L::at_089E7888:
    case L::at_089E78A0:
    case L::at_089E78AC:
        label_fatal(ctx, at);
    }
    const u32 m = ctx.a0();
    const u32 src = get(m, model::source);
    const u32 key = src != 0 ? get(src, modelsrc::key) : 0u;
    const u32 props = registry_entry_find(SCENE_DEF_TYPE, key);
    if (props == 0) return;
    const u32 count = gcall<entry::param_get_word>(ctx, props, PROP_POINT_COUNT, 0u);
    const u32 effect = gcall<entry::param_get_ref>(ctx, props, PROP_POINT_EFFECT, 0u);
    // A signed count as the guest loop compares it: a negative one attaches nothing.
    LoopBound bound("loading scene: attach points", CHILD_LIMIT);
    for (i32 i = 0; i < (i32)count; ++i) {
        bound.step();
        gcall<entry::scene_effect_add>(ctx, m, gcall<entry::attach_point_key>(ctx, (u32)i), effect);
    }
    if (gcall<entry::param_get_bool>(ctx, props, PROP_CONDITIONAL, 0u) == 0) return;
    const u32 first = first_scene_object(ctx);
    const float v = first != 0 ? get(first, listed::level) : entry::scene_effect_fallback.get();
    if (v < entry::scene_effect_limit_a.get()) {
        const u32 point = gcall<entry::param_get_ref>(ctx, props, PROP_POINT_A, 0u);
        gcall<entry::scene_effect_add>(ctx, m, point, gcall<entry::param_get_ref>(ctx, props, PROP_EFFECT_A, 0u));
    }
    if (v < entry::scene_effect_limit_b.get()) {
        const u32 point = gcall<entry::param_get_ref>(ctx, props, PROP_POINT_B, 0u);
        gcall<entry::scene_effect_add>(ctx, m, point, gcall<entry::param_get_ref>(ctx, props, PROP_EFFECT_B, 0u));
    }
}

// Arguments: model, point key, effect definition. Puts one effect on a node at that point.
GUEST_REGION(scene_effect_add, 0x089E7998, 0x089E79E0) {
    using L = scene_effect_add_label;
    switch (const L at = GUEST_LABEL(scene_effect_add)) {
    case L::at_089E7998:
        break;
    case L::at_089E79E0:
        label_fatal(ctx, at);
    }
    const u32 m = ctx.a0(), point = ctx.a1(), effect = ctx.a2();
    if (point == 0 || effect == 0) return;
    const u32 e = gcall<entry::effect_create>(ctx, entry::vec3_zero, entry::mat3_identity, effect, 0u,
                                              (u32)entry::effect_owner_id.get());
    // operator new never comes back empty (a failed allocation is fatal).
    const u32 node = gcall<entry::cxx_operator_new>(ctx, EFFECT_NODE_BYTES);
    gcall<entry::animnode_construct_b>(ctx, node, e, 1u);
    gcall_virtual(ctx, node, EFFECT_NODE_ATTACH, m, point, 1u);
}

// Per frame while loading: the registry's handlers run while the scene still moves.
GUEST_FUNCTION(level_kind_param_step, 0x089E7BD8) {
    const u8 busy = entry::place_skip_tests.get();
    entry::place_skip_tests.set(1);
    const u32 s = find_scene(ctx);
    if (s != 0) {
        const float pos = get(s, scene::position);
        if (pos == 0.0f || unsettled(pos, get(s, scene::target))) gcall<entry::handler_tree_walk_all>(ctx);
    }
    gcall<entry::sound_service>(ctx);
    gcall<entry::fx_pool_noop>(ctx);
    gcall<entry::effects_update>(ctx);
    entry::place_skip_tests.set(busy);
}

GUEST_REGION(loading_screen_draw, 0x089E7B10, 0x089E7BC0) {
    using L = loading_screen_draw_label;
    switch (const L at = GUEST_LABEL(loading_screen_draw)) {
    case L::at_089E7B10:
        break;
    case L::at_089E7BC0:
        label_fatal(ctx, at);
    }
    gcall<entry::loading_background_clear>(ctx);
    gcall<entry::fx_draw_sorted_pass>(ctx);
    gcall<entry::render_list_begin>(ctx);
    const u32 s = find_scene(ctx);
    if (s != 0) {
        const bool moving = get(s, scene::active) != 0 && unsettled(get(s, scene::target), get(s, scene::position));
        entry::load_hold_flag.set(moving ? 1 : 0);
        gcall_virtual(ctx, s, SCENE_DRAW, moving ? 1u : 0u);
    }
    gcall<entry::render_list_flush>(ctx);
    gcall<entry::fx_pool_draw_if_enabled>(ctx);
    gcall<entry::effects_draw_layer>(ctx, 0u);
    gcall<entry::fx_draw_pass3>(ctx);
    if (gcall<entry::handler_tree_draw_walk>(ctx) != 0) gcall<entry::handler_tree_overlay_draw>(ctx);
}

// An opaque black quad over the current view.
GUEST_FUNCTION(loading_background_clear, 0x089E7A48) {
    const u32 s = entry::backdrop_quad;
    set(s, spr::first_colour, 0xFF000000u);
    set(s, spr::draw_mode, 0u);
    const float uv = entry::loading_clear_uv.get();
    gcall<entry::sprite2d_set_uv_rect>(ctx, s, 0.0f, 0.0f, uv, uv);
    const u32 v = entry::view_current.get();
    gcall<entry::sprite2d_set_rect>(ctx, s, 0.0f, 0.0f, get(v, view::scale_x) * i32_to_f32(entry::screen_width.get()),
                                    get(v, view::scale_y) * i32_to_f32(entry::screen_height.get()));
    set(s, spr::texture, -1);
    gcall<entry::sprite2d_draw>(ctx, s, 1u);
    gcall<entry::gfx_reset_render_mode>(ctx);
}
