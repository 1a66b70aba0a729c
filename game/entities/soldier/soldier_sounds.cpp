// The soldier's sounds: the movement loop, whose volume and second parameter follow the soldier's
// speed and which a soldier steered elsewhere gives up when sound channels run short, and the
// one-shot sounds its animation clips ask for through their event bits.
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/effects/impacts/entries.h"
#include "game/gameplay/entries.h"
#include "game/sound/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameobjects/model/model_object.h"
#include "game/math/geometry.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/play.h"
#include "game/sound/service/entries.h"

using namespace soldier;

namespace {
constexpr VOff VELOCITY = 368_vb;        // (self, three floats to fill)
constexpr VOff EVENT_SOUNDS_ON = 644_vb; // () -> 0: the gated event plays nothing
constexpr VOff SOUND_TABLE = 664_vb;     // () -> index of the soldier's sound table
// Channels a soldier steered elsewhere needs free to start its loop, and to keep it.
constexpr i32 REMOTE_START_CHANNELS = 7;
constexpr i32 REMOTE_KEEP_CHANNELS = 6;
constexpr i32 NO_VOICE = -1;

bool steered_here(u32 s) { return (get(s, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0; }
u32 position(CpuContext& ctx, u32 s) { return gcall_virtual(ctx, s, controllable::vslot::position); }

struct Curve {
    const GuestVar<float>& top;
    const GuestVar<float>& least_top;
    const GuestVar<float>& one;
    u32 base_at, factor_at;  // the soldier's pair of curve floats
};
const Curve VOLUME{entry::soldier_loop_volume_top, entry::soldier_loop_volume_least_top, entry::soldier_loop_volume_one,
                   loop_curve, loop_curve + 4};
const Curve PARAM{entry::soldier_loop_param_top, entry::soldier_loop_param_least_top, entry::soldier_loop_param_one,
                  loop_curve + 8, loop_curve + 12};

// From the base at rest to base times factor at the top speed, held there above it.
float curve_target(CpuContext& ctx, u32 s, const Curve& c) {
    GuestFrame frame(ctx, 12);
    gcall_virtual(ctx, s, VELOCITY, frame.base());
    const Vec3 v = vec3_at(frame.base());
    const float speed = std::sqrt(std::fabs(v.x * v.x + v.y * v.y + v.z * v.z));
    const float top = c.top.get();
    float t = speed < top ? speed : top;
    if (t < 0.0f) t = 0.0f;
    float b = c.one.get();
    if (top > c.least_top.get()) b = t / top;
    const float a = rdf(s + c.base_at), k = rdf(s + c.factor_at);
    return (c.one.get() - b) * a + (a * k) * b;
}

// One step of at most `step` from `cur` towards `target`, never past it.
float slew(float cur, float target, float step) {
    if (target > cur) return cur + step < target ? cur + step : target;
    if (cur > target) return cur - step > target ? cur - step : target;
    return cur;
}
}  // namespace

// a0 soldier, a1 one float for the answer.
GUEST_FUNCTION(soldier_move_sound_volume_target, 0x08A2F1AC) {
    const u32 out = ctx.a1();
    wrf(out, curve_target(ctx, ctx.a0(), VOLUME));
}
GUEST_FUNCTION(soldier_move_sound_param_target, 0x08A2F298) {
    const u32 out = ctx.a1();
    wrf(out, curve_target(ctx, ctx.a0(), PARAM));
}

// a0 soldier: switches the loop on and starts it when the class names one, a listener can hear
// it and (for a soldier steered elsewhere) enough channels are free.
GUEST_FUNCTION(soldier_move_sound_start, 0x08A2F394) {
    const u32 s = ctx.a0();
    set(s, loop_wanted, u8{1});
    const u32 ref = gcall<entry::soldier_class_ref>(ctx, s);
    if (ref == 0) return set(s, loop_voice, NO_VOICE);
    const u32 def = gcall<entry::sound_play_id>(ctx, ref);
    if (def == 0) return;
    const u32 at = position(ctx, s);
    if (gcall<entry::sound_in_listener_range>(ctx, at, get(def, sdef::far_distance)) == 0) return;
    if (get(s, loop_playing) == 1) return;
    if (!steered_here(s) && sound_free_channels() < REMOTE_START_CHANNELS) return;
    set(s, loop_playing, u8{1});
    gcall<entry::sound_play_def>(ctx, def, s + loop_voice.offset, at, 0.0f, entry::soldier_loop_start_argument.get());
    gcall<entry::soldier_loop_sound_step>(ctx, s);
}

// a0 soldier: once a frame. A loop out of every listener's reach, or short of channels, stops
// but stays switched on, so it starts again when it can.
GUEST_FUNCTION(soldier_loop_sound_step, 0x08A2F4A4) {
    const u32 s = ctx.a0();
    if (get(s, loop_wanted) == 0) return;
    if (get(s, loop_playing) == 0) gcall<entry::soldier_move_sound_start>(ctx, s);
    const i32 voice = get(s, loop_voice);
    if (voice == NO_VOICE) return;
    const u32 at = position(ctx, s);
    const float reach = gcall_f<entry::sound_voice_audible_radius>(ctx, (u32)voice);
    if (gcall<entry::sound_in_listener_range>(ctx, at, reach) == 0 ||
        (!steered_here(s) && sound_free_channels() < REMOTE_KEEP_CHANNELS)) {
        if (get(s, loop_playing) == 1) {
            gcall<entry::soldier_loop_sound_stop>(ctx, s);
            set(s, loop_wanted, u8{1});
        }
        return;
    }
    if (gcall<entry::sound_voice_status>(ctx, (u32)voice) == 0) {
        // The voice ended by itself. Only its handle word still names it, and the restart on a
        // later frame writes a new handle there: stop it now so it goes back to the voice pool.
        set(s, loop_playing, u8{0});
        gcall<entry::sound_stop>(ctx, s + loop_voice.offset, 0.0f);
        return;
    }
    GuestFrame frame(ctx, 8);
    gcall<entry::soldier_move_sound_volume_target>(ctx, s, frame.at(0));
    gcall<entry::soldier_move_sound_param_target>(ctx, s, frame.at(4));
    gcall<entry::sound_voice_set_position>(ctx, (u32)voice, at);
    const float step = entry::soldier_loop_slew_rate.get() * entry::game_delta.get();
    const float volume = gcall_f<entry::sound_voice_get_volume>(ctx, (u32)voice);
    gcall<entry::sound_voice_set_volume>(ctx, (u32)voice, slew(volume, rdf(frame.at(0)), step));
    const float param = gcall_f<entry::sound_voice_get_f20>(ctx, (u32)voice);
    gcall<entry::sound_voice_set_pitch_factor>(ctx, (u32)voice, slew(param, rdf(frame.at(4)), step));
}

// a0 soldier: the loop is switched off and its voice, if any, stopped at once.
GUEST_FUNCTION(soldier_loop_sound_stop, 0x08A2F6F0) {
    const u32 s = ctx.a0();
    set(s, loop_wanted, u8{0});
    set(s, loop_playing, u8{0});
    if (get(s, loop_voice) != NO_VOICE) gcall<entry::sound_stop>(ctx, s + loop_voice.offset, 0.0f);
}

namespace {
constexpr u32 LAST_CODE = 16;       // the jump table has a word for each code 0..16
constexpr u32 END_OF_CODES = 0xFFFFFFFFu;
constexpr u32 MOST_CODES = 64;      // the image's list is far shorter; an unended one stops here
constexpr u32 GATED_SOUND = 0x0F132B51u;
constexpr u32 SOUND_A = 0x875E6712u, SOUND_B = 0x55CD9F2Eu, SOUND_C = 0xDC2AAB8Eu;

// The sound the soldier's definition names under `name`, through the soldier's sound table.
void play_named(CpuContext& ctx, u32 s, u32 name) {
    const u32 base = controllable::id_base_of(s);
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), 0);
    gcall<entry::registry_find>(ctx, get(base, oroot::ref_category), get(base, oroot::ref_name), frame.base());
    const u32 key = gcall<entry::param_get_ref>(ctx, rd32(frame.base()), name, 0u);
    const u32 table = gcall<entry::indexed_definition_lookup>(ctx, gcall_virtual(ctx, s, SOUND_TABLE));
    const u32 id = gcall<entry::param_get_ref>(ctx, table, key, 0u);
    if (const u32 sound = gcall<entry::sound_play_id>(ctx, id)) {
        const float level = entry::soldier_event_sound_level.get();
        gcall<entry::sound_play_def>(ctx, sound, 0u, position(ctx, s), level, level);
    }
}

// The gated event sounds only while the soldier allows it and enough channels are free (a
// soldier steered here and any other have thresholds of their own).
void play_gated(CpuContext& ctx, u32 s) {
    if (gcall_virtual(ctx, s, EVENT_SOUNDS_ON) == 0) return;
    const i32 least = steered_here(s) ? entry::soldier_local_voices.get() : entry::soldier_remote_voices.get();
    if (sound_free_channels() < least) return;
    play_named(ctx, s, GATED_SOUND);
}
}  // namespace

// a0 soldier: each code of the image's list whose bit the model raised this frame runs the
// handler its jump-table word names, in list order.
GUEST_REGION(soldier_late_visual_step, 0x08A290E8, 0x08A29180, 0x08A291B0, 0x08A29238, 0x08A292E4, 0x08A292F0, 0x08A292FC, 0x08A291F0) {
    using L = soldier_late_visual_step_label;
    switch (const L at = GUEST_LABEL(soldier_late_visual_step)) {
    case L::at_08A290E8: break;
    case L::at_08A29180:
    case L::at_08A291B0:
    case L::at_08A29238:
    case L::at_08A292E4:
    case L::at_08A292F0:
    case L::at_08A292FC:
    case L::at_08A291F0:  // inside the walk: which code, model and soldier the registers hold is not known
        label_fatal(ctx, at);
    }
    const u32 s = ctx.a0();
    const u32 model = mobj::instance_of(controllable::model_base_of(s));
    if (model == 0) return;
    const u32 events = gcall<entry::model_instance_visit_entries>(ctx, model);
    for (u32 i = 0; i < MOST_CODES; ++i) {
        const u32 code = rd32(entry::soldier_event_codes + 4 * i);
        if (code == END_OF_CODES) break;
        if ((events & code) == 0 || code > LAST_CODE) continue;
        switch (const L h = GUEST_LABEL_AT(soldier_late_visual_step, entry::soldier_event_handlers, code)) {
        case L::at_08A29180: play_gated(ctx, s); break;
        case L::at_08A292E4: play_named(ctx, s, SOUND_A); break;
        case L::at_08A292F0: play_named(ctx, s, SOUND_B); break;
        case L::at_08A292FC: play_named(ctx, s, SOUND_C); break;
        case L::at_08A291F0: break;  // this code plays nothing
        // Entered straight at the channel test or at the play step, the guest would use whatever
        // threshold or sound name the previous code left behind: such a word plays nothing.
        case L::at_08A291B0:
        case L::at_08A29238: break;
        case L::at_08A290E8: label_fatal(ctx, h);
        }
    }
}
