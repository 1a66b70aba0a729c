// The class picker's preview: for the class at the picker's position, the four item slots with
// their icons and names, the class's texts, its model, clip and camera in the model-view widget,
// the item models hung on the class model, and the two eased camera values.
#include <algorithm>
#include <bit>
#include "game/frontend/class_picker/class_picker.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/entities/soldier/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/angles.h"
#include "game/platform/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/model_view.h"

namespace {
using namespace picker;

constexpr u32 CLASS_TABLE_GROUP = 0x1410F8A8u;
constexpr u32 ITEM_GROUP = 0xD0CDC21Cu;
// Class properties.
constexpr u32 EASE_B_TARGET = 0xB735025Cu, EASE_A_TARGET = 0xC783CC12u;
constexpr u32 CLASS_TABLE = 0x22F9E43Eu;
constexpr u32 TITLE_KEY = 0x00337A8Bu;
constexpr u32 SUBTITLE_GROUP = 0x8F1639D0u, SUBTITLE_KEY = 0xAA863F9Cu;
constexpr u32 MODEL = 0x0035E57Du;
constexpr u32 CLIP_SHARED = 0x1ACFB5C1u, CLIP_TEAM = 0xBD5A32C0u;
constexpr u32 SPIN_MIDDLE = 0xBD6268F1u;
constexpr u32 CAMERA_X = 0x774BBEE4u, CAMERA_Y = 0x774BBEE5u, CAMERA_Z = 0x774BBEE6u;
constexpr u32 ANGLE_FIRST = 0x22F6686Fu;
constexpr u32 CLIP_MODE = 0x10001u;
// Item properties.
constexpr u32 SECOND_ITEM = 0x57F921FAu;
constexpr u32 ICON = 0x4AE17DF0u;
constexpr u32 NAME = 0xE8B162CEu, NAME_GROUP = 0x0033155Fu;
constexpr u32 ITEM_MODEL = 0xE9772A8Du;
constexpr u32 PART_KEYS[2] = {0x3205F337u, 0x3205F338u};
// Class-table values that are never an item slot.
constexpr u32 NOT_ITEM_A = 0x08043D02u, NOT_ITEM_B = 0x060C91C3u;
// Slot keys that carry item models, and where those models go.
constexpr u32 SLOT_PAIRED = 0x1D54C69Eu, SLOT_SINGLE = 0xCC09B74Cu;
constexpr u32 PAIRED_MAIN_POINT = 102720, PAIRED_SECOND_POINT = 0x667604F6u, SINGLE_POINT = 0x7E779B80u;
// Sizes of what an attachment is made of.
constexpr u32 INSTANCE_SIZE = 320, NODE_SIZE = 88, PART_SIZE = 988;
constexpr VOff ATTACH = 0x0C_vb;             // (target, key, 1) on the node and the part
constexpr Field<u8, 984> part_player;         // the UI entry the part belongs to
constexpr u32 TABLE_LIMIT = 0xFFFF;
// The class-table entry: its key and its value list.
constexpr Field<u32, 0> entry_key;
constexpr Field<u16, 34> table_count;       // entries of a class table
constexpr Field<u32, 4> node_value;         // the value of a list node

bool mode_known(i32 m) { return m == MODE_TEAM || m == MODE_SHARED; }

u32 def_find(CpuContext& ctx, u32 key) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::class_def_find>(ctx, key, frame.at(0));
    return rd32(frame.at(0));
}

void retarget_from(CpuContext& ctx, u32 c, u32 property, u32 e) {
    float v;
    if (picker_property_float(c, property, v)) gcall<entry::eased_value_retarget>(ctx, e, v);
}

// The class table of a team-mode class, or 0.
u32 team_table(CpuContext& ctx, u32 c) {
    const u32 key = picker_property_word(c, CLASS_TABLE, 0);
    if (key == 0) return 0;
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    if (gcall<entry::registry_find>(ctx, CLASS_TABLE_GROUP, key, frame.at(0)) == 0) return 0;
    return rd32(frame.at(0));
}

// The s-th usable entry of a class table: its item and its key.
bool table_item(CpuContext& ctx, u32 t, u32 s, u32& item, u32& key) {
    const u32 n = std::min<u32>(get(t, table_count), TABLE_LIMIT);
    u32 seen = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 e = gcall<entry::table_entry_at>(ctx, t, i);
        if (e == 0) continue;
        const u32 node = gcall<entry::list_nth_node>(ctx, e, 0u);
        const u32 v = node != 0 ? get(node, node_value) : 0u;
        if (v == 0 || v == NOT_ITEM_A || v == NOT_ITEM_B) continue;
        if (seen++ != s) continue;
        item = v;
        key = get(e, entry_key);
        return true;
    }
    return false;
}

void slots_build(CpuContext& ctx, u32 r) {
    const i32 m = get(r, mode);
    const u32 c = get(r, current);
    u32 t = 0;
    if (m == MODE_SHARED) {
        retarget_from(ctx, c, EASE_B_TARGET, r + ease_b);
        retarget_from(ctx, c, EASE_A_TARGET, r + ease_a);
        t = c;
    } else if (m == MODE_TEAM) {
        t = team_table(ctx, c);
        if (t == 0) return;
    } else {
        return;
    }
    for (u32 s = 0; s < SLOTS; ++s) {
        u32 item = 0, key = 0;
        bool found = false;
        if (m == MODE_SHARED) {
            if (s < 2) {
                const PropertyFound f = t != 0 ? property_find(t, rd32(entry::class_slot_item_keys + 4 * s)) : PropertyFound{};
                found = f.found;
                item = f.word();
            }
        } else {
            found = table_item(ctx, t, s, item, key);
        }
        const u32 d = picker::slot_at(r, s);
        guest_fill(d, 0, slot::size);
        if (!found) continue;
        const u32 def = def_find(ctx, item);
        if (def == 0) continue;
        set(d, slot::icon, gcall<entry::class_item_bank_get>(ctx, def));
        set(d, slot::name, gcall<entry::class_item_name_get>(ctx, def));
        set(d, slot::key, key);
        set(d, slot::def, def);
        set(d, slot::valid, u8{1});
        if (const u32 second = picker_property_word(def, SECOND_ITEM, 0)) set(d, slot::second_def, def_find(ctx, second));
    }
}

void texts_set(CpuContext& ctx, u32 r) {
    const u32 c = get(r, current);
    if (c == 0) return;
    const bool shared = get(r, mode) == MODE_SHARED;
    const u32 group = shared ? entry::class_title_group_shared.get() : entry::class_title_group_team.get();
    set(r, title, gcall<entry::named_table_lookup>(ctx, group, picker_property_word(c, TITLE_KEY, 0)));
    if (shared) set(r, subtitle, gcall<entry::named_table_lookup>(ctx, SUBTITLE_GROUP, picker_property_word(c, SUBTITLE_KEY, 0)));
}

void scaled_from(u32 c, u32 property, u32 at) {
    float v;
    if (picker_property_float(c, property, v)) wrf(at, entry::class_property_scale.get() * v);
}
void plain_from(u32 c, u32 property, u32 at) {
    float v;
    if (picker_property_float(c, property, v)) wrf(at, v);
}

void view_set(CpuContext& ctx, u32 r) {
    const u32 c = get(r, current), w = get(r, view);
    if (c == 0 || w == 0) return;
    gcall<entry::model_view_set_model>(ctx, w, picker_property_word(c, MODEL, 0));
    gcall<entry::model_view_load_model>(ctx, w);
    const u32 clip = picker_property_word(c, get(r, mode) == MODE_SHARED ? CLIP_SHARED : CLIP_TEAM, 0);
    if (clip != get(w, model_view::anim_key)) gcall<entry::model_view_set_anim>(ctx, w, clip, CLIP_MODE);
    const u32 spin = w + model_view::spin, angles = w + model_view::angles, camera = w + model_view::camera_pos;
    scaled_from(c, SPIN_MIDDLE, spin + 4);
    if (rdf(spin) == 0.0f && rdf(spin + 4) == 0.0f && rdf(spin + 8) == 0.0f)
        for (u32 i = 0; i < 3; ++i) wrf(angles + 4 * i, rdf(entry::cone_slot_vector + 4 * i));
    plain_from(c, CAMERA_X, camera);
    plain_from(c, CAMERA_Y, camera + 4);
    plain_from(c, CAMERA_Z, camera + 8);
    scaled_from(c, ANGLE_FIRST, angles);
}

void attachment_add(CpuContext& ctx, u32 r, u32 d, u32 key) {
    const u32 w = get(r, view);
    const u32 m0 = w != 0 ? get(w, model_view::model) : 0u;
    if (m0 == 0 || d == 0 || key == 0) return;
    const u32 res = picker_property_word(d, ITEM_MODEL, 0);
    if (res == 0) return;
    const u32 m = gcall<entry::cxx_operator_new>(ctx, INSTANCE_SIZE);
    gcall<entry::model_instance_construct>(ctx, m, res);
    const u32 node = gcall<entry::cxx_operator_new>(ctx, NODE_SIZE);
    gcall<entry::anim_node_sub_ctor>(ctx, node, m, 1u);
    gcall_virtual(ctx, node, ATTACH, m0, key, 1u);
    gcall<entry::animnode_set_key>(ctx, node, key);
    for (const u32 part_key : PART_KEYS) {
        const u32 v = picker_property_word(d, part_key, 0);
        if (v == 0) continue;
        const u32 p = gcall<entry::cxx_operator_new>(ctx, PART_SIZE);
        gcall<entry::trail_beam_ctor_from_props>(ctx, p, d, key);
        if (gcall_virtual(ctx, p, ATTACH, m, v, 1u) == 0) continue;
        gcall<entry::trail_beam_switch_on>(ctx, p, 1u);
        set(p, part_player, (u8)entry::ui_entry_index.get());
    }
}

void attachments_build(CpuContext& ctx, u32 r) {
    const u32 c = get(r, current), w = get(r, view);
    if (get(r, mode) != MODE_TEAM || c == 0 || w == 0) return;
    const u32 model = get(w, model_view::model);
    if (model == 0) return;
    if (const u32 n = gcall<entry::soldier_attach_definition_model>(ctx, c, model)) gcall<entry::attached_node_setup>(ctx, n);
    for (u32 s = 0; s < SLOTS; ++s) {
        const u32 d = picker::slot_at(r, s);
        if (get(d, slot::valid) == 0) break;
        const u32 key = get(d, slot::key);
        if (key == SLOT_PAIRED) {
            gcall<entry::class_picker_attachment_add>(ctx, r, get(d, slot::def), PAIRED_MAIN_POINT);
            gcall<entry::class_picker_attachment_add>(ctx, r, get(d, slot::second_def), PAIRED_SECOND_POINT);
        } else if (key == SLOT_SINGLE) {
            gcall<entry::class_picker_attachment_add>(ctx, r, get(d, slot::def), SINGLE_POINT);
        }
    }
}

void ease_step(u32 e, float dt) {
    const float duration = entry::class_ease_duration.get();
    const float elapsed = get(e, eased::elapsed);
    if (!(elapsed < duration)) return;
    const float t = std::min(elapsed + dt, duration);
    set(e, eased::elapsed, t);
    const float start = get(e, eased::start);
    const float wave = 1.0f - vq::cos_q(entry::class_ease_angle.get() * t * vq::TURNS_PER_RADIAN);
    set(e, eased::current, start + (get(e, eased::target) - start) * entry::class_ease_amplitude.get() * wave);
}
}  // namespace

GUEST_ENTRY_RULE(class_picker_slots_build, call class_picker_refresh 1, call class_picker_refresh -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(class_picker_slots_build) {
    if (mode_known(get(ctx.a0(), mode))) slots_build(ctx, ctx.a0());
}
GUEST_ENTRY_RULE(class_picker_texts_set, call class_picker_refresh 2, call class_picker_refresh -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(class_picker_texts_set) {
    if (mode_known(get(ctx.a0(), mode))) texts_set(ctx, ctx.a0());
}
GUEST_ENTRY_RULE(class_picker_view_set, call class_picker_refresh 3, call class_picker_refresh -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(class_picker_view_set) {
    if (mode_known(get(ctx.a0(), mode))) view_set(ctx, ctx.a0());
}
GUEST_ENTRY_RULE(class_picker_attachments_build, call class_picker_refresh 4, call class_picker_refresh -1)
// The model the class definition hangs on the view's model, then (when there is one) the set-up
// pass on it: the build's first two calls, before the slots' attachments.
GUEST_ENTRY_RULE(attached_node_setup, call class_picker_attachments_build 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(class_picker_attachments_build) { attachments_build(ctx, ctx.a0()); }
// a0 record, a1 item definition, a2 the point of the class model it hangs on.
GUEST_FUNCTION_ENTRY_UNKNOWN(class_picker_attachment_add) { attachment_add(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 key, a1 result word: v0 as the typed registry search among the item definitions.
GUEST_FUNCTION_ENTRY_UNKNOWN(class_def_find) { ctx.v0() = gcall<entry::registry_find_typed>(ctx, ITEM_GROUP, ctx.a0(), ctx.a1()); }
// a0 item definition: v0 the bank record of its icon, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(class_item_bank_get) {
    const u32 key = picker_property_word(ctx.a0(), ICON, 0);
    ctx.v0() = key != 0 ? gcall<entry::bank_find>(ctx, key) : 0u;
}
// a0 item definition: v0 its name text, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(class_item_name_get) {
    const u32 key = picker_property_word(ctx.a0(), NAME, 0);
    ctx.v0() = key != 0 ? gcall<entry::named_table_lookup>(ctx, NAME_GROUP, key) : 0u;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(class_picker_ease_limits_set) {
    const u32 r = ctx.a0();
    gcall<entry::eased_value_limit_set>(ctx, r + ease_b, entry::class_ease_limit_b.get());
    gcall<entry::eased_value_limit_set>(ctx, r + ease_a, entry::class_ease_limit_a.get());
}
// a0 record: both eased values a frame further. Its command's second and last call.
GUEST_ENTRY_RULE(class_picker_ease_step, call cmd_class_picker_ease 2, call cmd_class_picker_ease -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(class_picker_ease_step) {
    const float dt = entry::game_delta.get();
    gcall<entry::eased_value_step>(ctx, ctx.a0() + ease_a, dt);
    gcall<entry::eased_value_step>(ctx, ctx.a0() + ease_b, dt);
}
// a0 eased value, f12 limit.
GUEST_FUNCTION_ENTRY_UNKNOWN(eased_value_limit_set) { set(ctx.a0(), eased::limit, ctx.getf(12)); }
// a0 eased value, f12 target: a new move from where it stands, to the limit at most.
GUEST_FUNCTION_ENTRY_UNKNOWN(eased_value_retarget) {
    const u32 e = ctx.a0();
    const float x = ctx.getf(12), limit = get(e, eased::limit);
    set(e, eased::start, get(e, eased::current));
    set(e, eased::target, limit <= x ? limit : x);
    set(e, eased::elapsed, 0.0f);
}
// a0 eased value, f12 time step in seconds. The record's ease step steps its two values with it
// and makes no other call.
GUEST_ENTRY_RULE(eased_value_step, call class_picker_ease_step 1, call class_picker_ease_step -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(eased_value_step) { ease_step(ctx.a0(), ctx.getf(12)); }
// a0 eased value: at rest at 0, the limit kept.
GUEST_FUNCTION_ENTRY_UNKNOWN(eased_value_reset) {
    const u32 e = ctx.a0();
    set(e, eased::current, 0.0f);
    set(e, eased::start, 0.0f);
    set(e, eased::target, 0.0f);
    set(e, eased::elapsed, 0.0f);
}
