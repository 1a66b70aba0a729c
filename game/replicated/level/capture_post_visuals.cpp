// What a capturable post shows each frame in every local view: two effects at points of its
// model and a model of its own, both in the colour of the viewer's relation to the owner, the
// post's animation following the hold, and the capture sound whose pitch follows the hold while
// the post is drained or refilled and which fades once it is full again. The beam to the ground
// is in capture_post_beams.cpp.
#include "game/animation/skeletal/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/render/model_instance.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/curves/entries.h"
#include "game/replicated/level/capture_post.h"
#include "game/replicated/level/capture_post_views.h"
#include "game/replicated/level/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/service/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace cpw;

namespace {
constexpr u32 CAPTURE_SOUND = 0x6E926355u;
constexpr u32 HOLD_CLIP = 0xCB236B5Fu;
constexpr u32 VIEW_MODEL_ANIMATION = 0x8417BC1Au;
constexpr u32 VIEW_MODEL_POINT = 0x0032C5ABu;
constexpr u32 VIEW_MODEL_PLACEMENT = 0x44000000u;
constexpr u32 TRACK_PLAYING = 1;
// The model instance's size, and its trees of layers and of tracks (as the skeletal records lay
// them out; that header cannot sit beside the model object's).
constexpr u32 INSTANCE_SIZE = 320, INSTANCE_TRACKS = 80;
constexpr u32 KEY_ENEMY = 0, KEY_FRIENDLY = 4, KEY_BASE = 8;
constexpr u32 POINT_PASSES = 2;
// A live effect instance's definition (the effect records' header cannot sit beside the model
// object's).
constexpr Field<u32, 136> effect_def_of;
constexpr u32 EFFECT_DEF_SIZE = 72;  // as the effect definitions' loader makes them

// The game's frame step, 0 while the game is paused.
float frame_time() { return entry::game_delta.get(); }

// The effect key table of a pass: the first point's, or the second's while owned or neutral.
u32 key_table(u32 post, u32 pass) {
    if (pass == 0) return entry::capture_post_keys_a;
    return get(post, owner) == OWNER_NONE ? u32{entry::capture_post_keys_b_neutral} : u32{entry::capture_post_keys_b};
}

void step_effects(CpuContext& ctx, u32 post) {
    const u32 views = get(post, view_count);
    const u32 comp = wobj::model_of(post) + mobj::model;
    GuestFrame frame(ctx, 48);
    const u32 pos = frame.at(0), rot = frame.at(12);
    for (u32 pass = 0; pass < POINT_PASSES; ++pass) {
        const u32 serials = pass == 0 ? get(post, effects_a) : get(post, effects_b);
        cpv::default_place(pos, rot);
        const u32 point = pass == 0 ? entry::capture_post_point_a.get() : entry::capture_post_point_b.get();
        if (gcall<entry::modelcomp_query_bone>(ctx, comp, point, pos, rot, 1u, 0u) == 0 || views == 0 || serials == 0) continue;
        const u32 table = key_table(post, pass);
        for (u32 s = 0; s < views; ++s) {
            const u32 base = rd32(table + KEY_BASE);
            u32 key = base;
            const cpv::Relation r = cpv::relation(ctx, post, s);
            if (r != cpv::Relation::neutral) {
                const bool friendly = r == cpv::Relation::friendly;
                key = rd32(table + (friendly ? KEY_FRIENDLY : KEY_ENEMY));
                if (gcall<entry::effect_table_find>(ctx, key) == 0)
                    gcall<entry::effect_clone_tinted>(ctx, base, key, cpv::colour(r));
            }
            const u32 slot = serials + 4 * s;
            if (const u32 e = gcall<entry::keyed_table_get>(ctx, u32{entry::effect_table}, rd32(slot))) {
                // The posts' effects are effect instances: their own move is the instance's.
                // The instance's definition, then the one the key names.
                const u32 def = get(e, effect_def_of);
                const u32 found = gcall<entry::effect_table_find>(ctx, key);
                if (def == found) gcall<entry::effect_set_transform>(ctx, e, pos, rot, 1u);
                else gcall<entry::keyed_table_mark_stop>(ctx, u32{entry::effect_table}, slot);
            }
            if (rd32(slot) == 0)
                wr32(slot, gcall<entry::effect_create>(ctx, pos, rot, key, 0u, u32{static_cast<u16>(1u << s)}));
        }
    }
}

void step_sound(CpuContext& ctx, u32 post) {
    const u32 where = gcall_virtual(ctx, wobj::model_of(post), mobj::vslot::position);
    const u32 handle = sound.at(post);
    if (get(post, sound) != -1) {
        const float reach = gcall_f<entry::sound_voice_audible_radius>(ctx, static_cast<u32>(get(post, sound)));
        if (gcall<entry::sound_in_listener_range>(ctx, where, reach) == 0) gcall<entry::sound_stop>(ctx, handle, 0.0f);
    }
    const float max = get(post, hold_max), value = get(post, hold);
    if (value < max) {
        const float full = entry::capture_sound_full.get();  // read only where a level is set
        if (get(post, sound) == -1) {
            const u32 def = gcall<entry::sound_play_id>(ctx, CAPTURE_SOUND, 0u);
            if (def != 0 && gcall<entry::sound_in_listener_range>(ctx, where, get(def, sdef::audible)) != 0)
                gcall<entry::sound_play_def>(ctx, def, handle, where, full, full);
        }
        if (get(post, sound) != -1) {
            float r = max == 0.0f ? full : cpv::clamp(value / max, 0.0f, full);
            if (get(post, owner) == OWNER_NONE) r = full - r;
            const u32 voice = static_cast<u32>(get(post, sound));
            const float pitch = entry::capture_sound_pitch_scale.get();
            gcall<entry::sound_voice_set_volume>(ctx, voice, full);
            gcall<entry::sound_voice_set_pitch_factor>(ctx, voice, pitch * r + pitch);
        }
        return;
    }
    if (get(post, sound) == -1) return;
    const u32 voice = static_cast<u32>(get(post, sound));
    const float level = gcall_f<entry::sound_voice_get_volume>(ctx, voice);
    if (level > 0.0f) {
        const float lower =
            cpv::clamp(level - entry::capture_sound_fade_rate.get() * frame_time(), 0.0f, entry::capture_sound_full.get());
        gcall<entry::sound_voice_set_volume>(ctx, voice, lower);
    } else {
        gcall<entry::sound_stop>(ctx, handle, 0.0f);
    }
}

void step_models(CpuContext& ctx, u32 post) {
    const u32 inst = mobj::instance_of(wobj::model_of(post));
    if (inst == 0) return;
    const float g = cpv::shown_value(post, entry::capture_models_full.get());
    u32 track = 0;
    if (const u32 value = gcall<entry::keyed_tree_find>(ctx, inst + INSTANCE_TRACKS, HOLD_CLIP, 1u)) track = rd32(value);
    if (track == 0) {
        track = gcall<entry::anim_track_start>(ctx, inst, HOLD_CLIP, 1u, 0u, HOLD_CLIP, 0u, 0u);
        if (track != 0) gcall<entry::anim_track_request_state>(ctx, track, TRACK_PLAYING);
    }
    if (track != 0) gcall<entry::anim_track_set_phase>(ctx, track, g, 1u);
    const u32 o = get(post, owner);
    if (o == OWNER_UNSET) return;
    const u32 models_at = get(post, models);
    if (models_at == 0) return;
    const u32 resource = rd32(entry::capture_post_team_models + 4 * (o < OWNER_UNSET ? o : OWNER_NONE));
    for (u32 s = 0, views = get(post, view_count); s < views; ++s) {
        const u32 slot = models_at + 4 * s;
        if (resource == 0) {
            if (const u32 m = rd32(slot)) gcall_virtual(ctx, m, VT_DESTROY);
            wr32(slot, 0);
            continue;
        }
        if (rd32(slot) == 0) {
            const u32 m = gcall<entry::cxx_operator_new>(ctx, INSTANCE_SIZE);
            gcall<entry::model_instance_construct>(ctx, m, resource);
            wr32(slot, m);
            gcall<entry::anim_play>(ctx, minst::self.at(m), VIEW_MODEL_ANIMATION, 1u, 0u, 0.0f, 0.0f);  // looped, forwards, no blend
        }
        const u32 c = cpv::colour(cpv::relation(ctx, post, s));
        gcall<entry::model_instance_set_vec140>(ctx, rd32(slot), 1u, rdf(c), rdf(c + 4), rdf(c + 8));
    }
}

void frame_step(CpuContext& ctx, u32 post) {
    gcall<entry::world_object_update>(ctx, post);
    const u32 model = wobj::model_of(post);
    GuestFrame frame(ctx, 48);
    const u32 pos = frame.at(0), rot = frame.at(12);
    cpv::copy(pos, gcall_virtual(ctx, model, mobj::vslot::position), 12);
    cpv::copy(rot, gcall_virtual(ctx, model, mobj::vslot::rotation), 36);
    if (gcall<entry::modelcomp_query_bone>(ctx, model + mobj::model, VIEW_MODEL_POINT, pos, rot, 1u, 0u) == 0) return;
    const u32 models_at = get(post, models);
    if (models_at == 0) return;
    for (u32 i = 0, views = get(post, view_count); i < views; ++i) {
        const u32 m = rd32(models_at + 4 * i);
        if (m == 0) continue;
        render_view_select(i);
        entry::draw_current_view_only.set(1);
        gcall<entry::model_instance_set_transform>(ctx, m, pos, rot, VIEW_MODEL_PLACEMENT, entry::capture_view_model_scale.get());
        entry::draw_current_view_only.set(0);
    }
}

// The definition under `key` made from the one under `base` with every emitter colour times
// `colour`, made once: a key already taken hands back what it holds.
u32 clone_tinted(CpuContext& ctx, u32 base_key, u32 key, u32 colour) {
    const u32 base = gcall<entry::effect_table_find>(ctx, base_key);
    if (key == 0 || base == 0) return 0;
    if (const u32 have = gcall<entry::effect_table_find>(ctx, key)) return have;
    const u32 copy = gcall<entry::cxx_operator_new>(ctx, EFFECT_DEF_SIZE);
    gcall<entry::effect_def_copy>(ctx, copy, base);
    gcall<entry::fxet_registry_add>(ctx, key, copy);
    // Each element's two records are copied under key + i, the colour applied to the copies.
    gcall<entry::effect_def_tint_copies>(ctx, copy, key, colour);
    return copy;
}

void late_step(CpuContext& ctx, u32 post) {
    gcall<entry::world_object_flush_flag80>(ctx, post);
    if (frame_time() == 0.0f) {
        if (get(post, sound) != -1) gcall<entry::sound_stop>(ctx, sound.at(post), 0.0f);
        return;
    }
    if ((get(post, flags) & F_HIDDEN) != 0) return;
    gcall<entry::capture_post_effects_update>(ctx, post);
    gcall<entry::capture_post_sound_update>(ctx, post);
    gcall<entry::capture_post_models_update>(ctx, post);
    gcall<entry::capture_post_beams_update>(ctx, post);
}
}  // namespace

// a0 post: the world object's frame step, then each view's model placed at the post's point.
GUEST_ENTRY_RULE(capture_post_frame_step, passes modelcomp_query_bone a1 0x0032C5AB)
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_frame_step) { frame_step(ctx, ctx.a0()); }
// a0 post: the world object's late step, then (unless paused or hidden) the four visual steps.
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_late_step) { late_step(ctx, ctx.a0()); }
// a0 post.
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_effects_update) { step_effects(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(capture_post_sound_update, passes sound_play_id a0 0x6E926355)
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_sound_update) { step_sound(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_models_update) { step_models(ctx, ctx.a0()); }

// a0 base key, a1 new key, a2 colour (four floats); v0 the definition filed under the new key, 0
// without a new key or a base.
GUEST_FUNCTION(effect_clone_tinted, 0x08AAB3E8) { ctx.v0() = clone_tinted(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
