// What the appearance screen shows of the edited character: the selector's model in a model-view
// widget, its palette tinted by the player's colour picks, the variant model and the loadout's
// weapons attached at their bones, a stance matching the weapon in hand, a separate view of one
// item, and the two colour swatches.
#include <cmath>
#include "game/frontend/loadout/entries.h"
#include "game/frontend/appearance/entries.h"
#include "game/frontend/appearance/screen/appearance_screen.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/flow/save/entries.h"
#include "game/frontend/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/models/entries.h"
#include "game/render/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/model_view.h"
#include "game/weapons/entries.h"

namespace {
using namespace appear;

constexpr u32 PREVIEW_WIDGET = 0x7D21F223u;
constexpr u32 SWATCH_A = 0x9EC55B53u, SWATCH_B = 0x28BA4332u;
constexpr u32 ITEM_VIEW = 0x2C12F010u;
constexpr u32 OFFSET_KEYS[3] = {0xD382599Fu, 0xD38259A0u, 0xD38259A1u};
constexpr u32 ITEM_MODEL = 0xE9772A8Du, ITEM_KIND = 0xD0A0EA22u;
constexpr u32 POSE_FLAGS = 0x10001u;
constexpr u32 KIND_A = 0xC51C7177u, POSE_A = 0x59AF9518u;
constexpr u32 KIND_B = 0xEC9419D1u, POSE_B = 0xCEAE421Cu;
constexpr u32 POSE_OTHER = 0x3647070Du;
constexpr u32 NO_TEXTURE = 0xFFFFFFFFu;
constexpr u32 LOADOUT_ENTRY_SIZE = 52, LOADOUT_ENTRIES = 11;
// The loadout entry's item words.
constexpr Field<u32, 8> item_1;
constexpr Field<u32, 12> item_2;
constexpr Field<u32, 16> item_3;
constexpr Field<u32, 20> item_4;
// An attached child: its binding (whose +20 is the model it hangs on) and its bone index.
constexpr Field<u32, 4> child_binding;
constexpr Field<u32, 20> binding_model;
constexpr Field<i32, 12> child_bone;
constexpr VOff CHILD_SET_RESOURCE = 0x54_vb, CHILD_MODEL = 0x28_vb, CHILD_DESTROY = 0x10_vb;
constexpr VOff DELETE = 0x04_vb, NODE_ATTACH = 0x0C_vb;
constexpr u32 INSTANCE_SIZE = 320, NODE_SIZE = 88;

// The resource key the instance is bound to, 0 without one.
u32 bound_key(u32 mi) {
    const u32 def = get(mi, minst::def);
    return def != 0 ? get(def, mdef::name_hash) : 0u;
}

// The item definition of `item` as the selector's side sees it.
u32 item_def(CpuContext& ctx, u32 p, u32 item) {
    const u32 k = gcall<entry::kind_variant_for_team>(ctx, item, (u32)get(p, profile::selector));
    return appear::definition_find(ctx, ITEM_TYPE, k);
}

u32 round_half_away(float v, float half) { return (u32)(i32)std::trunc(v > 0.0f ? v + half : v - half); }

void palette_set(CpuContext& ctx, u32 mi, i32 s) {
    u32 pal = 0;
    if (const u32 def = get(mi, minst::def)) {
        const u32 t = gcall<entry::texture_find_by_key>(ctx, def);
        if (t != NO_TEXTURE) {
            const u32 r = record_of(gcall<entry::ui_current_entry_get>(ctx));
            const u32 c1 = appear::preview_palette_colour(gcall<entry::choice_slot_value_a>(ctx, r, (u32)s));
            const u32 c2 = appear::preview_palette_colour(gcall<entry::choice_slot_value_b>(ctx, r, (u32)s));
            if (get(mi, minst::callback_word) != 0) gcall<entry::model_instance_drop_callback>(ctx, mi);
            pal = gcall<entry::texture_palette_make_adjusted>(ctx, c1, c2, t);
        }
    }
    set(mi, minst::callback_word, pal);
    set(mi, minst::callback_release, guest_entry_address(entry::palette_variant_release));
}

void model_update(CpuContext& ctx, u32 p, u32 loadout) {
    const u32 e = gcall<entry::ui_current_entry_get>(ctx);
    if (const u32 w = gcall<entry::preview_widget_find>(ctx)) {
        u32 mi = get(w, model_view::model);
        if (mi == 0) {
            gcall<entry::model_view_load_model>(ctx, w);
            mi = get(w, model_view::model);
            if (mi == 0) return;
            gcall<entry::preview_offset_load>(ctx, p, w, bound_key(mi), MODEL_TYPE);
        }
        const i32 s = get(p, profile::selector);
        if (s == NO_SELECTOR) return;
        const u32 k = gcall<entry::choice_slot_key>(ctx, u32{entry::save_record}, (u32)s, e);
        const u32 v = gcall<entry::choice_slot_property>(ctx, u32{entry::save_record}, (u32)s, e);
        u32 r1 = 0, r2 = 0, r3 = 0, r4 = 0;
        if (loadout != 0) {
            r3 = gcall<entry::item_model_resolve>(ctx, p, get(loadout, item_3));
            r1 = gcall<entry::item_model_resolve>(ctx, p, get(loadout, item_1));
            r4 = gcall<entry::item_model_resolve>(ctx, p, get(loadout, item_4));
            r2 = gcall<entry::item_model_resolve>(ctx, p, get(loadout, item_2));
        }
        if (bound_key(mi) != k) {
            gcall<entry::model_instance_set_resource>(ctx, mi, k, 0u, 0u);
            if (get(mi, minst::callback_word) != 0) gcall<entry::model_instance_drop_callback>(ctx, mi);
            gcall<entry::preview_offset_load>(ctx, p, w, k, MODEL_TYPE);
        }
        palette_set(ctx, mi, s);
        // Without a loadout entry (a second local player) there is no held item to pose for or
        // hang on the model.
        if (loadout == 0) return;
        const u32 held = get(loadout, item_1) != 0 ? get(loadout, item_1) : get(loadout, item_2);
        gcall<entry::preview_pose_set>(ctx, p, w, held);
        const u32 rows[4][3] = {{0x0030CDE0u, 0x0030CDE0u, v},
                                {0xD0CDC21Cu, 0x00019140u, r1 != 0 ? r1 : r2},
                                {0x13E433E5u, 0x002E150Bu, r3},
                                {0x7E779B80u, 0x7E779B80u, r4}};
        for (const auto& row : rows) gcall<entry::preview_attachment_set>(ctx, p, mi, row[0], row[1], row[2]);
    }
    if (loadout == 0) return;
    if (const u32 w2 = gcall<entry::ui_widget_find_by_id>(ctx, ITEM_VIEW)) {
        gcall<entry::model_view_set_model>(ctx, w2, gcall<entry::item_model_resolve>(ctx, p, get(loadout, item_2)));
        if (get(w2, model_view::model) == 0) gcall<entry::model_view_load_model>(ctx, w2);
        gcall<entry::preview_offset_load>(ctx, p, w2, get(loadout, item_2), ITEM_TYPE);
    }
}

// The key of the bone the child hangs on, 0 when its index is outside the model's points.
u32 child_bone_key(u32 model, i32 i) {
    if (i < 0 || i >= get(model, mdef::point_count)) return 0;
    return rd32(get(model, mdef::points) + mdef::point_stride * (u32)i + mdef::point_key);
}

void child_remove(CpuContext& ctx, u32 child) {
    const u32 m = gcall_virtual(ctx, child, CHILD_MODEL);
    gcall_virtual(ctx, child, CHILD_DESTROY);
    if (m != 0) gcall_virtual(ctx, m, DELETE);
}

void attachment_set(CpuContext& ctx, u32 mi, u32 attach, u32 bone, u32 resource) {
    u32 child = gcall<entry::model_instance_find_child>(ctx, mi, attach);
    if (child != 0) {
        bool keep = false;
        if (resource != 0) {
            gcall_virtual(ctx, child, CHILD_SET_RESOURCE, resource);
            const u32 b = get(child, child_binding);
            const u32 model = b != 0 ? get(b, binding_model) : 0u;
            keep = model == 0 || child_bone_key(model, get(child, child_bone)) == bone;
        }
        if (!keep) {
            child_remove(ctx, child);
            child = 0;
        }
    }
    if (child != 0 || resource == 0) return;
    const u32 m = gcall<entry::cxx_operator_new>(ctx, INSTANCE_SIZE);
    gcall<entry::model_instance_construct>(ctx, m, resource);
    const u32 node = gcall<entry::cxx_operator_new>(ctx, NODE_SIZE);
    gcall<entry::anim_node_sub_ctor>(ctx, node, m, 1u);
    if (gcall_virtual(ctx, node, NODE_ATTACH, mi, bone, 1u) != 0) {
        gcall<entry::animnode_set_key>(ctx, node, attach);
    } else {
        gcall_virtual(ctx, m, DELETE);
    }
}
}  // namespace

u32 appear::definition_find(CpuContext& ctx, u32 type, u32 key) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::registry_find>(ctx, type, key, frame.at(0));
    return rd32(frame.at(0));
}

// Each channel scaled by the image's two factors and rounded half away from zero.
u32 appear::preview_palette_colour(u32 c) {
    const float k = entry::preview_colour_scale.get(), k2 = entry::preview_colour_scale_b.get();
    const float half = entry::preview_colour_round.get();
    const auto channel = [&](u32 i) { return round_half_away((float)((c >> (8 * i)) & 0xFFu) * k * k2, half); };
    u32 sum = channel(3);
    for (const u32 i : {0u, 1u, 2u}) sum = (sum << 8) + channel(i);
    return sum;
}

// v0 the preview's model-view widget: in the current screen, else in the preview object.
GUEST_ENTRY_RULE(preview_widget_find, call fe_customize_open 2, call preview_model_update 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(preview_widget_find) {
    const u32 screen = gcall<entry::screen_current_get>(ctx);
    u32 w = screen != 0 ? gcall<entry::widget_find_by_key>(ctx, screen, PREVIEW_WIDGET) : 0u;
    if (w == 0) w = gcall<entry::ui_widget_find_in_page>(ctx, PREVIEW_OBJECT, PREVIEW_WIDGET);
    ctx.v0() = w;
}

// a0 selector, a1 key of the object holding the swatches: each takes its chosen colour.
GUEST_ENTRY_RULE(profile_swatches_update, call fe_selector_set -2, call fe_customize_open -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(profile_swatches_update) {
    const u32 s = ctx.a0();
    const u32 o = gcall<entry::ui_object_find>(ctx, ctx.a1(), 1u);
    if (o == 0) return;
    const u32 r = record_of(gcall<entry::ui_current_entry_get>(ctx));
    if (const u32 w = gcall<entry::widget_find_by_key>(ctx, o, SWATCH_A))
        gcall<entry::widget_colour_set_packed>(ctx, w, gcall<entry::choice_slot_value_a>(ctx, r, s));
    if (const u32 w = gcall<entry::widget_find_by_key>(ctx, o, SWATCH_B))
        gcall<entry::widget_colour_set_packed>(ctx, w, gcall<entry::choice_slot_value_b>(ctx, r, s));
}

// a0 profile: the preview with the entry's chosen loadout, then the profile's modified flag.
GUEST_ENTRY_RULE(local_profile_preview_refresh, call fe_selector_set -1, call fe_customize_open -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(local_profile_preview_refresh) {
    const u32 p = ctx.a0();
    const u32 e = gcall<entry::ui_current_entry_get>(ctx);
    const u32 table = gcall<entry::mode_table_get>(ctx, u32{entry::save_record}, e);
    u32 loadout = 0;
    if (table != 0) {
        // The selection comes from the save data: one past the table's entries names none.
        const u32 i = gcall<entry::loadout_selection_get>(ctx);
        if (i < LOADOUT_ENTRIES) loadout = table + LOADOUT_ENTRY_SIZE * i;
    }
    gcall<entry::preview_model_update>(ctx, p, loadout);
    gcall<entry::local_profile_modified_update>(ctx, p);
}

// a0 profile, a1 loadout entry or 0 (then only the character itself is shown).
GUEST_ENTRY_RULE(preview_model_update, call local_profile_preview_refresh -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(preview_model_update) { model_update(ctx, ctx.a0(), ctx.a1()); }

// a0 profile (not read), a1 widget, a2 definition key, a3 registry type: the widget's camera
// position from the definition, each coordinate kept where the definition has none.
// No other routine reads the first of the three offsets by its key.
GUEST_ENTRY_RULE(preview_offset_load, passes param_get_float a1 0xD382599F)
GUEST_FUNCTION_ENTRY_UNKNOWN(preview_offset_load) {
    const u32 w = ctx.a1();
    const u32 d = appear::definition_find(ctx, ctx.a3(), ctx.a2());
    for (u32 i = 0; i < 3; ++i) {
        const u32 at = w + model_view::camera_pos + 4 * i;
        wrf(at, gcall_f<entry::param_get_float>(ctx, d, OFFSET_KEYS[i], rdf(at)));
    }
}

// a0 profile, a1 item key: v0 the model resource of the item as the profile's side has it, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_model_resolve) {
    const u32 def = item_def(ctx, ctx.a0(), ctx.a1());
    ctx.v0() = def != 0 ? gcall<entry::param_get_ref>(ctx, def, ITEM_MODEL, 0u) : 0u;
}

// a0 profile, a1 widget, a2 item key: the pose that suits holding the item. The one routine that
// asks an item definition for its kind reference by name.
GUEST_ENTRY_RULE(preview_pose_set, passes param_get_ref a1 0xD0A0EA22)
GUEST_FUNCTION_ENTRY_UNKNOWN(preview_pose_set) {
    // The widget is taken before the lookups: their calls leave the argument registers changed.
    const u32 w = ctx.a1();
    const u32 def = item_def(ctx, ctx.a0(), ctx.a2());
    const u32 kind = def != 0 ? gcall<entry::param_get_ref>(ctx, def, ITEM_KIND, 0u) : 0u;
    const u32 pose = kind == KIND_A ? POSE_A : kind == KIND_B ? POSE_B : POSE_OTHER;
    gcall<entry::model_view_set_anim>(ctx, w, pose, POSE_FLAGS);
}

// a0 profile (not read), a1 model instance, a2 attach key, a3 bone key, t0 resource (0: none).
GUEST_FUNCTION_ENTRY_UNKNOWN(preview_attachment_set) { attachment_set(ctx, ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0()); }
