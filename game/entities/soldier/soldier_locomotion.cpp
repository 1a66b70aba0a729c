// The soldier's locomotion and visual methods: picking the movement animation each frame (with
// the idle fidgets that play after a random wait, and the sound when the run clip starts), the
// per-frame visual step that keeps the model's time and body turn current, and the target setter
// that remembers every target a locally steered soldier has had.
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include <cmath>
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/soldier/soldier_anim_table.h"
#include "game/entities/soldier/soldier_control.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameplay/entries.h"
#include "game/objects/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/idlist.h"
#include "game/sound/entries.h"

using namespace soldier;

namespace {
constexpr VOff ON_GROUND = 644_vb, HEADING_BLOCKED = 648_vb, PLAY = 692_vb, CHOOSE = 696_vb;
constexpr VOff USABLE = 116_vb, VELOCITY = 368_vb, BODY_TURN = 672_vb, LOCOMOTION = 676_vb, STANCE_SET = 500_vb;
constexpr u32 ANIM_FALLING = 18, FIDGET_A = 29, FIDGET_B = 30, NO_FIDGET = 999, NO_TARGET = 999;
constexpr u32 PLAY_FLAGS = 0x0141000Au;
constexpr u32 RUN_CLIP = FLAG_13, ALT_RUN_SET = 1u << 11, NO_AUTO_ANIM = IGNORE_805F, REBUILD_AIM = 1u << 20;
constexpr u32 RUN_ANIM_ALT = 5, RUN_ANIM = 9;
constexpr u32 RUN_SOUND_KEY = 0x55394C2Bu;
constexpr u32 REGISTRY_PARENT = 24;
constexpr Field<float, 20> clip_length;          // of a clip's record in the model registry
constexpr Field<float, MODEL_AT + 204> model_time_step;
constexpr Field<u16, 130> component_flags;       // of the active action component
constexpr u32 HISTORY_BOUND = 0x100000;

float dt() { return entry::game_delta.get(); }
bool local(u32 self) { return (get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0; }

// The clip record of `key` in the current model registry, looked up in its own tree first.
u32 clip_record(CpuContext& ctx, u32 key) {
    const u32 reg = entry::current_model_registry.get();
    if (reg == 0) return 0;
    if (const u32 n = tree_find(reg, key, ktree_left_link(112), false)) return ktree_value_of(n);
    const u32 parent = rd32(reg + REGISTRY_PARENT);
    return parent != 0 ? gcall<entry::keyed_tree_find_v112>(ctx, parent, key, 1u) : 0u;
}

// How far below zero the idle timer may run while fidget `anim` plays: its clip's length.
float fidget_limit(CpuContext& ctx, u32 self, u32 anim) {
    float lim = entry::soldier_fidget_limit.get();
    const u32 table = gcall_virtual(ctx, self, vslot::anim_table);
    if (table == 0) return lim;
    const u32 key = anim_table_key(table, gcall_virtual(ctx, self, vslot::anim_row), anim);
    if (const u32 rec = clip_record(ctx, key)) lim = -get(rec, clip_length);
    return lim;
}

// The idle choice: 0 while the soldier waits (or may not fidget), else the fidget to play.
u32 idle_anim(CpuContext& ctx, u32 self) {
    const u32 stance = gcall_virtual(ctx, self, vslot::anim_row);
    if (gcall<entry::stance_allows_idle>(ctx, self, stance) == 0) return 0;
    const float left = get(self, idle_timer) - dt();
    set(self, idle_timer, left);
    if (left >= 0.0f) return 0;
    if (get(self, idle_choice) >= 2) set(self, idle_choice, game_rng_draw(entry::rng_main) % 2);
    const u32 anim = get(self, idle_choice) == 0 ? FIDGET_A : FIDGET_B;
    if (left < fidget_limit(ctx, self, anim)) {
        // Played out: a fresh random wait before the next one.
        const float r = static_cast<float>(static_cast<i32>(game_rng_draw(entry::rng_main)));
        const float wait = (r * entry::scene_effect_fallback.get() + entry::soldier_fall_blend.get()) *
                           entry::soldier_idle_wait_unit.get();
        set(self, idle_timer, wait);
        set(self, idle_choice, NO_FIDGET);
    }
    return anim;
}

void play_run_sound(CpuContext& ctx, u32 self) {
    const u32 def = gcall<entry::ref_resolve>(ctx, self + REPLICATED_AT);
    const u32 sound = gcall<entry::param_get_ref>(ctx, def, RUN_SOUND_KEY, 0u);
    if (sound == 0) return;
    const u32 s = gcall<entry::sound_play_id>(ctx, sound, 1u);
    const float level = entry::soldier_run_sound_level.get();
    gcall<entry::sound_play_def>(ctx, s, 0u, gcall_virtual(ctx, self, controllable::vslot::position), level, level);
}
}  // namespace

// a0 soldier, a1 its velocity (three floats): the clip that fits its motion plays; off the ground
// the falling clip does. A soldier standing still in a stance that allows it fidgets now and then.
// clang-format off
GUEST_REGION(soldier_select_locomotion_anim, 0x08A2544C, 0x08A254E8, 0x08A255A0, 0x08A25600, 0x08A25804) {
    // clang-format on
    using L = soldier_select_locomotion_anim_label;
    switch (const L at = GUEST_LABEL(soldier_select_locomotion_anim)) {
    case L::at_08A2544C: break;
    case L::at_08A254E8:  // the return
        return;
    case L::at_08A255A0:
    case L::at_08A25600:
    case L::at_08A25804:  // inside the choice: what the registers hold there is not known
        label_fatal(ctx, at);
    }
    const u32 self = ctx.a0();
    const Vec3 v = vec3_at(ctx.a1());
    const u32 grounded = gcall_virtual(ctx, self, ON_GROUND);
    const bool was_running = (get(self, state_flags) & RUN_CLIP) != 0;
    set(self, state_flags, get(self, state_flags) & ~RUN_CLIP);
    if ((grounded & 0xFFu) != 1) {
        if (gcall_virtual(ctx, self, vslot::anim_table) != 0)
            gcall_virtual(ctx, self, PLAY, ANIM_FALLING, PLAY_FLAGS, 1u, entry::soldier_fall_blend.get());
        set(self, state_flags, get(self, state_flags) & ~RUN_CLIP);
        return;
    }
    const float speed = std::sqrt(v.x * v.x + v.z * v.z);
    u32 dir = 0;
    {
        GuestFrame frame(ctx, 16);
        vec3_put(frame.at(0), Vec3{v.x, 0.0f, v.z});
        if (gcall_virtual(ctx, self, HEADING_BLOCKED, frame.at(0)) != 0) dir = 2;
    }
    u32 anim = gcall_virtual(ctx, self, CHOOSE, dir, speed);
    if ((get(self, state_flags) & NO_AUTO_ANIM) == 0 && anim == 0) anim = idle_anim(ctx, self);
    gcall_virtual(ctx, self, PLAY, anim, PLAY_FLAGS, 1u, entry::soldier_move_blend.get());

    const u32 f = get(self, state_flags);
    const bool running = anim == ((f & ALT_RUN_SET) != 0 ? RUN_ANIM_ALT : RUN_ANIM);
    set(self, state_flags, running ? f | RUN_CLIP : f & ~RUN_CLIP);
    if (!was_running && running) play_run_sound(ctx, self);
    set(self, model_time_step, rdf(self + scales) * dt());
}

// a0 soldier, a1 force (low byte): while the soldier is drawn (or when forced) the model's time
// step, its body turn and its locomotion clip are brought up to date; the stance timer runs.
GUEST_REGION(soldier_update_visuals, 0x08A26490, 0x08A264BC, 0x08A264F8, 0x08A26548, 0x08A265BC) {
    using L = soldier_update_visuals_label;
    switch (const L at = GUEST_LABEL(soldier_update_visuals)) {
    case L::at_08A26490: break;
    case L::at_08A26548:  // the return
        return;
    case L::at_08A264BC:
    case L::at_08A264F8:
    case L::at_08A265BC:  // inside the steps: what the registers hold there is not known
        label_fatal(ctx, at);
    }
    const u32 self = ctx.a0();
    bool drawn = true;
    if ((ctx.a1() & 0xFFu) != 0) {
        entry::soldier_forced_visuals.set(entry::soldier_forced_visuals.get() + 1);
    } else {
        drawn = gcall<entry::view_lod_update_due>(ctx, self) != 0;
    }
    if (drawn) {
        set(self, model_time_step, entry::soldier_visual_time_step.get());
        if (gcall_virtual(ctx, self, USABLE) != 0 && !local(self) && gcall<entry::word432_set>(ctx, self) == 0) {
            GuestFrame frame(ctx, 16);
            const u32 u = frame.at(0);
            gcall_virtual(ctx, self, VELOCITY, u);
            const bool driven = gcall<entry::part64_active>(ctx, self) != 0;
            const u32 c = driven ? control::active_component(self) : 0u;
            if (!driven || c == 0 || (get(c, component_flags) & 1u) == 0) {
                if (!driven) gcall_virtual(ctx, self, BODY_TURN, u);
                gcall_virtual(ctx, self, LOCOMOTION, u);
            }
        }
        gcall<entry::soldier_late_visual_step>(ctx, self);
    }
    if (get(self, stance_timer) > 0.0f && (get(self, state_flags) & STANCE) != 0) {
        const float left = get(self, stance_timer) - dt();
        set(self, stance_timer, left);
        if (left <= 0.0f) gcall_virtual(ctx, self, STANCE_SET, 0u);
    }
}

// a0 soldier, a1 target object id (999: none). A soldier steered here remembers each target it
// has had, once; a change asks for the aim to be rebuilt and, for a real target, starts the
// cool-down.
GUEST_REGION(soldier_set_target, 0x08A252B0, 0x08A252F0, 0x08A25408) {
    using L = soldier_set_target_label;
    switch (const L at = GUEST_LABEL(soldier_set_target)) {
    case L::at_08A252B0: break;
    case L::at_08A252F0:
    case L::at_08A25408:  // inside the list step: what the registers hold there is not known
        label_fatal(ctx, at);
    }
    const u32 self = ctx.a0(), id = ctx.a1();
    const u32 before = gcall_virtual(ctx, self, controllable::vslot::target_id);
    set(self, interaction_id, before);
    set(self, controllable::id96, id);
    if (local(self)) {
        const u32 now = gcall_virtual(ctx, self, controllable::vslot::target_id);
        if (now != NO_TARGET) {
            const u32 list = self + controllable::target_history;
            LoopBound bound("soldier target history", HISTORY_BOUND);
            u32 n = get(list, idlist::head);
            while (n != 0 && get(n, idlist_node::value) != now) {
                bound.step();
                n = get(n, idlist_node::next);
            }
            if (n == 0) {
                GuestFrame frame(ctx, 16);
                wr32(frame.at(0), now);
                gcall<entry::nodelist_push_back>(ctx, list, frame.at(0));
            }
        }
    }
    if (id != before) {
        set(self, interaction_id, gcall_virtual(ctx, self, controllable::vslot::target_id));
        set(self, state_flags, get(self, state_flags) | REBUILD_AIM);
        if (local(self) && id != NO_TARGET) set(self, target_cooldown, entry::soldier_target_cooldown.get());
    }
}
