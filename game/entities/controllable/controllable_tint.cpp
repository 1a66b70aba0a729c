// The entity's model and its two team colours: switching or creating the model, deriving the
// colours from the entity's team, storing them, and recolouring the model's texture palette.
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/save/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/held_model_nodes.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/render/entries.h"
#include "game/toolkit/toolkit.h"

using namespace controllable;

namespace {
// Entity slots these routines call (byte offsets of the primary table).
constexpr VOff TEAM = 88_vb;              // () -> team code, 4 = none
constexpr VOff SIM_PLACED = 172_vb;       // after a model change while a body exists
constexpr VOff TINT_LOCAL = 272_vb;       // () -> non-zero: colours derived here, not replicated
constexpr VOff START_ANIM = 332_vb;       // () -> key of the start animation
constexpr VOff INSTANCE_FLOAT = 460_vb;   // () -> f0, stored at the new instance's +284
constexpr VOff CREATE_INSTANCE = 620_vb;  // (key) -> a new ModelInstance
constexpr VOff MODEL_CHANGED = 640_vb;

constexpr u32 NO_TEAM = 4;
constexpr u32 NO_TEXTURE = 0xFFFFFFFFu;
constexpr u32 TEAM_PROPERTY = 0xBEEB1A1Cu;
constexpr u32 TINT_ENABLED = 0x6286EA98u;
constexpr u32 BANKED_REF = 0xAB7DD51Bu;
constexpr u32 START_TRACK_FLAGS = 0x00010003u, START_TRACK_PRIORITY = 0x00FFFFFFu;
constexpr u32 TRACK_RUNNING = 1;

u32 instance_of(u32 self) { return mobj::instance_of(model_base_of(self)); }

u32 definition_of(CpuContext& ctx, u32 self) { return gcall<entry::ref_resolve>(ctx, id_base_of(self)); }

// A fresh instance for `key`: owner, the entity's float, its start animation, then the component
// takes it over.
void create_instance(CpuContext& ctx, u32 self, u32 key) {
    const u32 m = gcall_virtual(ctx, self, CREATE_INSTANCE, key);
    set(m, minst::owner_id, (i32)id_of(self));
    set(m, minst::zone_radius_sq, gcall_virtual_f(ctx, self, INSTANCE_FLOAT));
    const u32 n = gcall_virtual(ctx, self, START_ANIM);
    const u32 slot = gcall<entry::keyed_tree_find_e>(ctx, m + minst::tracks, n, 1u);
    if ((slot == 0 || rd32(slot) == 0) && n != 0) {
        // The start animation is asked again for each of the two arguments that name it.
        const u32 anim = gcall_virtual(ctx, self, START_ANIM);
        const u32 anim_again = gcall_virtual(ctx, self, START_ANIM);
        const u32 track = gcall<entry::anim_track_start>(ctx, m, anim, START_TRACK_FLAGS, START_TRACK_PRIORITY,
                                                         anim_again, 0u, 0u);
        if (track != 0) gcall<entry::anim_track_request_state>(ctx, track, TRACK_RUNNING);
    }
    gcall<entry::modelcomp_set_instance>(ctx, model_base_of(self) + mobj::model, m);
    gcall_virtual(ctx, self, MODEL_CHANGED);
}
}  // namespace

// a0 = entity, a1 = model key.
GUEST_FUNCTION(controllable_set_model, 0x08A83E38) {
    const u32 self = ctx.a0(), key = ctx.a1();
    const u32 comp = model_base_of(self) + mobj::model;
    if (gcall<entry::modelcomp_get_key>(ctx, comp) == key) return;
    if (const u32 inst = instance_of(self)) {
        const u32 res = get(inst, minst::def);
        if (res == 0 || get(res, mdef::name_hash) != key) {
            gcall<entry::model_instance_set_resource>(ctx, inst, key, 0u, 0u);
            gcall_virtual(ctx, self, MODEL_CHANGED);
        }
    } else if (key != 0) {
        create_instance(ctx, self, key);
    }
    if (get(id_base_of(self), oroot::ref_category) != 0) {
        const u32 def = definition_of(ctx, self);
        if (const u32 inst = instance_of(self)) {
            const u32 r = gcall<entry::param_get_ref>(ctx, def, BANKED_REF, 0u);
            if (r != 0) set(inst, minst::pass_word, (i32)gcall<entry::idmap_lookup_banked>(ctx, r));
        }
    }
    gcall<entry::controllable_apply_tint>(ctx, self);
    if (get(self, world_obj::sim_handle) != 0) gcall_virtual(ctx, self, SIM_PLACED);
}

// a0 = entity: the colours of its team (or of the team its definition names when it has none).
GUEST_FUNCTION(controllable_team_tint_update, 0x08A82E48) {
    const u32 self = ctx.a0();
    if (gcall_virtual(ctx, self, TINT_LOCAL) == 0) return;
    u32 team = gcall_virtual(ctx, self, TEAM);
    if (team == NO_TEAM) {
        GuestFrame frame(ctx, 4);
        const u32 found = frame.at(0);
        wr32(found, 0);
        const u32 root = id_base_of(self);
        gcall<entry::registry_find>(ctx, get(root, oroot::ref_category), get(root, oroot::ref_name), found);
        team = gcall<entry::param_get_int>(ctx, rd32(found), TEAM_PROPERTY, NO_TEAM);
        if (team == NO_TEAM) return;
    }
    const u32 a = gcall<entry::choice_slot_value_a>(ctx, u32{entry::team_appearance}, team);
    const u32 b = gcall<entry::choice_slot_value_b>(ctx, u32{entry::team_appearance}, team);
    gcall<entry::controllable_set_tint>(ctx, self, a, b);
}

// a0 = entity, a1 = colour A, a2 = colour B.
GUEST_FUNCTION(controllable_set_tint, 0x08A86664) {
    const u32 self = ctx.a0(), a = ctx.a1(), b = ctx.a2();
    const bool changed = a != get(self, tint_a) || b != get(self, tint_b);
    set(self, tint_a, a);
    set(self, tint_b, b);
    if (changed && instance_of(self) != 0) gcall<entry::controllable_apply_tint>(ctx, self);
}

// a0 = entity: the model's palette in the entity's two colours.
GUEST_FUNCTION(controllable_apply_tint, 0x08A840B8) {
    const u32 self = ctx.a0();
    if (gcall<entry::param_get_bool>(ctx, definition_of(ctx, self), TINT_ENABLED, 1u) == 0) return;
    const u32 inst = instance_of(self);
    if (inst == 0) return;
    if (get(inst, minst::callback_word) != 0) gcall<entry::model_instance_drop_callback>(ctx, inst);
    u32 palette = 0;
    if (const u32 res = get(inst, minst::def)) {
        const u32 tex = gcall<entry::texture_find_by_key>(ctx, res);
        if (tex != NO_TEXTURE) {
            const float s = entry::ctrl_tint_scale.get(), u = entry::ctrl_tint_unscale.get(),
                        half = entry::ctrl_tint_half.get();
            palette = gcall<entry::texture_palette_make_adjusted>(ctx, tint_palette_colour(get(self, tint_a), s, u, half),
                                                                  tint_palette_colour(get(self, tint_b), s, u, half), tex);
        }
    }
    set(inst, minst::callback_release, guest_entry_address(entry::palette_variant_release));
    set(inst, minst::callback_word, palette);
}
