// Cue playback: a stream's cue plays its elements one after another on sound channels, each with
// its optional subtitle line and mix key, nested cues on chained instances; notifications go to
// the ring that the stream handles drain, and the speaker and subtitle hooks hear of lines.
#include <utility>
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"
#include "game/sound/cueplay/cue_records.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/objects/objects.h"
#include "runtime/core/log.h"
#include "game/math/geometry.h"

namespace {
constexpr i32 NO_CHANNEL = -1;
constexpr u32 NET_KIND_CUE_ENDED = 138;
constexpr u32 LINE_FEED = 10;
// The element's class answers here whether it is a sound element (1) or a nested cue (0).
constexpr VOff IS_SOUND_ELEMENT = 0x08_vb;
// A found object answers here the address of its position (three floats) or 0.
constexpr VOff OBJECT_POSITION = 0x10_vb;

u32 stream_of(u32 s) { return get(s, cueinst::stream); }
float frame_step() { return entry::game_delta.get(); }

void copy3(u32 dst, u32 src) {
    set(dst, vec3f::x, get(src, vec3f::x));
    set(dst, vec3f::y, get(src, vec3f::y));
    set(dst, vec3f::z, get(src, vec3f::z));
}


// Word i of one of a definition's per-element arrays; an index past that array's own count
// reads 0 rather than beyond the loaded array.
u32 def_word(u32 d, u32 count_off, u32 data_off, u32 i) {
    if (i >= rd32(d + count_off)) return 0;
    return rd32(rd32(d + data_off) + 4 * i);
}
u32 start_event_of(u32 d, u32 i) { return def_word(d, cuedef::start_event_count.offset, cuedef::start_events.offset, i); }
u32 end_event_of(u32 d, u32 i) { return def_word(d, cuedef::end_event_count.offset, cuedef::end_events.offset, i); }
float delay_of(u32 d, u32 i) { return u2f(def_word(d, cuedef::delay_count.offset, cuedef::delays.offset, i)); }

void notify(CpuContext& ctx, u32 source, u32 word, u32 object, u32 rec) {
    gcall<entry::cue_notify>(ctx, source, word, object, rec);
}

// The chance byte of a nested cue: 100 passes without a draw, otherwise one draw decides.
bool chance_passes(u8 chance) {
    if (chance == 100) return true;
    return game_rng_draw(entry::rng_main) % 100u + 1u <= chance;
}

// The mix key an element pushes: its parameters' key, or the image's default without them.
u32 mix_key_of(u32 element) {
    const u32 sub = get(element, cueelem::params);
    return sub != 0 ? get(sub, elparams::mix_key) : entry::cue_default_mix_key.get();
}

float params_level(CpuContext& ctx, u32 sub) {
    const u32 c = gcall<entry::element_params_category>(ctx, sub);
    const float category = gcall_f<entry::sound_category_level>(ctx, c);
    return category * get(sub, elparams::volume);
}

bool positional(u32 sub) { return sub != 0 && get(sub, elparams::not_positional) == 0; }

void play(CpuContext& ctx, u32 s, u32 w) {
    const u32 sub = get(w, cueelem::params);
    const u32 key = gcall<entry::sound_element_sound_entry>(ctx, w);
    if (const u32 d = get(s, cueinst::definition)) set(s, cueinst::delay, delay_of(d, get(s, cueinst::index)));
    GuestFrame frame(ctx, 12);
    const u32 pos = frame.at(0);
    const bool has = gcall<entry::cue_element_position>(ctx, s, pos) != 0;
    if (positional(sub) && !has) {
        set(s, cueinst::lost, 1);
        return;
    }
    const i32 ch = (i32)gcall<entry::sound_channel_alloc>(ctx, key, get(w, cueelem::sound_registry));
    set(s, cueinst::channel, ch);
    if (ch != NO_CHANNEL) {
        float level = get(s, cueinst::volume);
        if (sub != 0) {
            const u32 c = gcall<entry::element_params_category>(ctx, sub);
            const float category = gcall_f<entry::sound_category_level>(ctx, c);
            level = category * get(sub, elparams::volume);
            if (gcall<entry::sound_category_switch_0>(ctx, c) != 0)
                gcall<entry::sound_channel_set_global_scale>(ctx, (u32)ch, 0u, entry::cue_global_scale_level.get());
            if (gcall<entry::sound_category_switch_1>(ctx, c) == 0) gcall<entry::sound_channel_set_switch_22>(ctx, (u32)ch, 0u);
            if (gcall<entry::sound_category_switch_2>(ctx, c) == 0) gcall<entry::sound_channel_set_switch_23>(ctx, (u32)ch, 0u);
            if (gcall<entry::sound_category_switch_3>(ctx, c) == 0) gcall<entry::sound_channel_set_switch_24>(ctx, (u32)ch, 0u);
            if (gcall<entry::sound_category_switch_4>(ctx, c) == 0) gcall<entry::sound_channel_set_switch_25>(ctx, (u32)ch, 0u);
        }
        gcall<entry::sound_channel_set_direct_level>(ctx, (u32)ch, level);
        if (positional(sub) && has) {
            gcall<entry::sound_channel_set_position>(ctx, (u32)ch, pos, (u32)entry::effect_channel_position_flag.get());
            gcall<entry::sound_channel_set_distances>(ctx, (u32)ch, get(sub, elparams::distance_a), get(sub, elparams::distance_b));
        }
    }
    if (get(s, cueinst::delay) == 0.0f) gcall<entry::cue_element_begin>(ctx, s);
}

void begin(CpuContext& ctx, u32 s) {
    const i32 ch = get(s, cueinst::channel);
    if (ch != NO_CHANNEL && gcall<entry::sound_channel_start>(ctx, (u32)ch, 0u) != 1) return;
    const u32 w = get(s, cueinst::element);
    if (w == 0) return;
    const u32 sub = get(w, cueelem::params);
    const u32 text = get(w, cueelem::subtitle);
    if ((sub == 0 || get(sub, elparams::no_subtitle) == 0) && entry::subtitles_enabled.get() != 0 && text != 0 && rd16(text) != 0) {
        const float t = gcall_f<entry::subtitle_time>(ctx, w, text);
        gcall<entry::subtitle_show>(ctx, w, get(s, cueinst::object), t);
        if (ch == NO_CHANNEL) set(s, cueinst::hold, t);
    }
    const u32 key = mix_key_of(w);
    if (key != 0 && get(s, cueinst::key_pushed) == 0)
        set(s, cueinst::key_pushed, (u8)gcall<entry::sound_mix_push>(ctx, key, entry::cue_mix_push_level.get()));
}

bool busy(CpuContext& ctx, u32 s) {
    if (const u32 child = get(s, cueinst::child)) return get(child, cueinst::active) != 0;
    if (get(s, cueinst::lost) == 1) return false;
    if (get(s, cueinst::hold) > 0.0f) return true;
    return gcall<entry::sound_channel_is_playing>(ctx, (u32)get(s, cueinst::channel)) != 0;
}

void element_update(CpuContext& ctx, u32 s) {
    const i32 ch = get(s, cueinst::channel);
    if (ch != NO_CHANNEL) {
        const u32 w = get(s, cueinst::element);
        const u32 sub = w != 0 ? get(w, cueelem::params) : 0u;
        float level = get(s, cueinst::volume);
        if (sub != 0) level = params_level(ctx, sub) * level;
        gcall<entry::sound_channel_set_direct_level>(ctx, (u32)ch, level);
        if (positional(sub)) {
            GuestFrame frame(ctx, 12);
            if (gcall<entry::cue_element_position>(ctx, s, frame.at(0)) != 0)
                gcall<entry::sound_channel_set_position>(ctx, (u32)ch, frame.at(0), (u32)entry::effect_channel_position_flag.get());
            else
                set(s, cueinst::lost, 1);
        }
    }
    set(s, cueinst::hold, get(s, cueinst::hold) - frame_step());
}

u8 instance_update(CpuContext& ctx, u32 s) {
    if (const u32 child = get(s, cueinst::child)) gcall<entry::cue_instance_update>(ctx, child);
    if (get(s, cueinst::active) == 0) return 0;
    if (busy(ctx, s)) {
        gcall<entry::cue_element_update>(ctx, s);
        return get(s, cueinst::active);
    }
    if (get(s, cueinst::delay) != 0.0f) {
        const float left = get(s, cueinst::delay) - frame_step();
        set(s, cueinst::delay, left);
        if (left <= 0.0f) {
            set(s, cueinst::delay, 0.0f);
            gcall<entry::cue_element_begin>(ctx, s);
        }
        return get(s, cueinst::active);
    }
    gcall<entry::cue_element_stop>(ctx, s);
    const u32 d = get(s, cueinst::definition);
    if (d == 0) {
        set(s, cueinst::active, 0);
        return 0;
    }
    if (const u32 e = get(s, cueinst::end_event)) notify(ctx, d, e, get(s, cueinst::object), stream_of(s));
    if (get(d, cuedef::mode) != 0) {
        set(s, cueinst::active, 0);
    } else {
        const u32 i = get(s, cueinst::index) + 1;
        if (i < get(d, cuedef::element_count)) {
            set(s, cueinst::index, i);
            gcall<entry::cue_start_element>(ctx, s, i, d, stream_of(s));
        } else
            set(s, cueinst::active, 0);
    }
    if (get(s, cueinst::active) == 0) {
        notify(ctx, d, get(d, cuedef::end_event), CUE_NO_OBJECT, stream_of(s));
        return 0;
    }
    return get(s, cueinst::active);
}

void start_element(CpuContext& ctx, u32 s, i32 i, u32 d, u32 rec) {
    if (i < 0) return;
    const u32 n = get(d, cuedef::element_count);
    const u32 w = (u32)i < n ? rd32(get(d, cuedef::elements) + 4 * (u32)i) : 0u;
    set(s, cueinst::end_event, end_event_of(d, (u32)i));
    set(s, cueinst::definition, d);
    set(s, cueinst::volume, entry::cue_step_volume.get());
    set(s, cueinst::stream, rec);
    set(s, cueinst::lost, 0);
    // The index word is not written here: the per-frame step stores it before it moves on, and a
    // cue's first element plays with the index its instance was set up with (0), so a picked
    // element of a one-element mode waits the delay of element 0.
    const u32 e = start_event_of(d, (u32)i);
    if (w != 0 && gcall_virtual(ctx, w, IS_SOUND_ELEMENT) != 0) {
        const u32 object = gcall<entry::sound_stream_role_object>(ctx, rec, get(w, cueelem::role));
        set(s, cueinst::object, object);
        if (e != 0) notify(ctx, d, e, object, rec);
        if (object != CUE_NO_OBJECT && get(w, cueelem::speaker) != 0)
            gcall<entry::cue_speaker_call>(ctx, object, get(w, cueelem::speaker));
        set(s, cueinst::element, w);
        gcall<entry::cue_element_play>(ctx, s, w);
        set(s, cueinst::active, 1);
        return;
    }
    // A nested cue (or no element at all, which plays nothing and lets the next update move on).
    // The instance then plays no sound element of its own: the word would still name the one
    // before, and the stop at this step's end would stop that element a second time.
    set(s, cueinst::element, 0u);
    if (w != 0 && chance_passes(get(w, cuedef::play_chance))) {
        if (gcall<entry::cue_instance_acquire>(ctx, cueinst::child.at(s)) != 0) {
            if (e != 0) notify(ctx, d, e, get(s, cueinst::object), rec);
            notify(ctx, w, get(w, cuedef::start_event), CUE_NO_OBJECT, rec);
            const i32 first = (i32)gcall<entry::cue_def_pick_element>(ctx, w);
            gcall<entry::cue_start_element>(ctx, get(s, cueinst::child), (u32)first, w, rec);
        }
    } else if (w != 0) {
        set(s, cueinst::end_event, 0u);
    }
    set(s, cueinst::active, 1);
}

void element_stop(CpuContext& ctx, u32 s) {
    if (get(s, cueinst::child) != 0) gcall<entry::cue_instance_release>(ctx, cueinst::child.at(s));
    if (get(s, cueinst::channel) != NO_CHANNEL) gcall<entry::sound_channel_release>(ctx, cueinst::channel.at(s));
    if (const u32 w = get(s, cueinst::element)) {
        const u32 object = get(s, cueinst::object);
        if (object != CUE_NO_OBJECT && get(w, cueelem::speaker) != 0) gcall<entry::cue_speaker_call>(ctx, object, 0u);
        gcall<entry::sound_element_forget_subtitle>(ctx, w);
        // The key that begin pushed goes again: the parameters' key, or the default one for an
        // element without parameters (which would otherwise stay pushed for good).
        const u32 key = mix_key_of(w);
        if (get(s, cueinst::key_pushed) == 1 && key != 0) {
            gcall<entry::sound_mix_pop>(ctx, key, entry::cue_mix_pop_level.get());
            set(s, cueinst::key_pushed, 0);
        }
    }
    set(s, cueinst::hold, 0.0f);
    set(s, cueinst::volume, entry::cue_stopped_volume.get());
    set(s, cueinst::active, 0);
}

u32 find_object(CpuContext& ctx, u32 s) {
    const u32 id = get(s, cueinst::object);
    if (id == CUE_NO_OBJECT) return 0;
    // Both sets file objects whose single virtual base (offset 12 bytes before the table's
    // address point) carries the id: the cue player searches them itself.
    const u32 o = id_table_find(entry::shared_objects_by_id, id, true, Flavour::shared);
    if (o == 0) return 0;
    const u32 model = id_table_find(entry::fx_model_objects, id, true, Flavour::shared);
    if (model != 0 && get(model, cue_model_object::presence) <= 0.0f) return 0;
    return o;
}

bool element_position(CpuContext& ctx, u32 s, u32 out) {
    const u32 rec = stream_of(s);
    if (get(s, cueinst::object) == CUE_NO_OBJECT) {
        if (rec == 0 || get(rec, sstream::has_position) == 0) return false;
        copy3(out, sstream::pos_x.at(rec));
        return true;
    }
    bool found = false;
    if (const u32 o = gcall<entry::cue_find_object>(ctx, s)) {
        if (const u32 p = gcall_virtual(ctx, o, OBJECT_POSITION)) {
            copy3(out, p);
            found = true;
        }
    }
    if (!found) {
        if (const u32 m = gcall<entry::cue_find_marker>(ctx, s)) {
            copy3(out, cue_marker::x.at(m));
            found = true;
        }
    }
    if (!found) return false;
    if (rec != 0 && get(rec, sstream::has_position) != 0) copy3(out, sstream::pos_x.at(rec));
    return true;
}

void stream_update(CpuContext& ctx, u32 rec) {
    if (get(rec, sstream::fading) != 0) {
        const float elapsed = entry::game_time.get() - get(rec, sstream::fade_start);
        const float length = get(rec, sstream::fade_length);
        // A fade without length (0 or less, or no number) is already over: its ratio would be
        // 0 / 0. This test on the divisor is ours; the step itself tests only the elapsed time.
        if (elapsed > length || !(length > 0.0f))
            gcall<entry::sound_stream_reset>(ctx, rec);
        else if (const u32 inst = get(rec, sstream::instance))
            set(inst, cueinst::volume, entry::cue_fade_full_volume.get() - elapsed / length);
    }
    set(rec, sstream::playing, 0);
    if (const u32 inst = get(rec, sstream::instance)) set(rec, sstream::playing, (u8)gcall<entry::cue_instance_update>(ctx, inst));
    if (get(rec, sstream::playing) != 0) return;
    const u32 target = get(rec, sstream::end_target);
    if (target != CUE_NO_OBJECT && entry::net_host_handler.get() != 0) {
        const u32 m = gcall<entry::netmsg_acquire>(ctx, NET_KIND_CUE_ENDED, 0u, 0u, 0u);
        // An exhausted message pool gives no message: the end goes unannounced.
        if (m != 0) {
            set(m, netmsg::route, target);
            set(m, netmsg::id, CUE_NO_OBJECT);
            gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
        }
    }
    gcall<entry::sound_stream_reset>(ctx, rec);
}

bool instance_uses_registry(CpuContext& ctx, u32 s) {
    const u32 reg = entry::cue_registry_current.get();
    const u32 d = get(s, cueinst::definition), w = get(s, cueinst::element);
    if (d != 0 && gcall<entry::cue_registry_has_def>(ctx, reg, d) != 0) return true;
    if (w != 0 && gcall<entry::cue_registry_has_element>(ctx, reg, w) != 0) return true;
    const u32 child = get(s, cueinst::child);
    return child != 0 && gcall<entry::cue_instance_uses_registry>(ctx, child) != 0;
}
}  // namespace

// ---- Notifications, the speaker and subtitle lines ---------------------------------------------

// a0 = source definition, a1 = event word, a2 = object id, a3 = stream record. A word of 0 and a
// full ring queue nothing.
GUEST_FUNCTION(cue_notify, 0x0890B8A4) {
    const u32 source = ctx.a0(), word = ctx.a1(), object = ctx.a2(), rec = ctx.a3();
    const u32 count = entry::cue_events_count.get();
    if (word == 0 || count >= cue_event::SLOTS) return;
    const u32 k = (entry::cue_events_oldest.get() + count) & (cue_event::SLOTS - 1);
    entry::cue_events_count.set(count + 1);
    const u32 e = entry::cue_events + cue_event::size * k;
    set(e, cue_event::source, source);
    set(e, cue_event::word, word);
    set(e, cue_event::object, object);
    set(e, cue_event::tag, (u16)get(rec, sstream::tag));
    set(e, cue_event::user, get(rec, sstream::user));
}

// a0 = object id, a1 = speaker word (0 when the object stops speaking).
GUEST_FUNCTION(cue_speaker_call, 0x0890B870) {
    if (const u32 hook = entry::cue_speaker_hook.get()) gcall_addr(ctx, hook, ctx.a0(), ctx.a1());
}

// a0 = element, a1 = its text; f0 = seconds: the element's own time, else one per-unit time for
// each unit of the text but never below the minimum.
GUEST_FUNCTION(subtitle_time, 0x0890A204) {
    float t = get(ctx.a0(), cueelem::subtitle_time);
    if (t == 0.0f) {
        const float by_length = u32_to_f32(gcall<entry::wstr_len>(ctx, ctx.a1())) * entry::subtitle_time_per_unit.get();
        const float minimum = entry::subtitle_time_minimum.get();
        t = by_length > minimum ? by_length : minimum;
    }
    ctx.setf(0, t);
}

// a0 = element, a1 = speaking object, f12 = seconds: the element's line becomes the shown one.
GUEST_FUNCTION(subtitle_show, 0x0890B4D0) {
    const u32 w = ctx.a0(), object = ctx.a1();
    const float t = ctx.getf(12);
    entry::subtitle_element_shown.set(w);
    entry::subtitle_speaking_object.set(object);
    entry::subtitle_elapsed.set(0.0f);
    entry::subtitle_display_time.set(t);
    entry::subtitle_length.set(0);
    entry::subtitle_has_line_feed.set(0);
    if (entry::subtitle_time_floor.get() > t) entry::subtitle_display_time.set(entry::subtitle_time_floor.get());
    const u32 text = w != 0 ? get(w, cueelem::subtitle) : 0u;
    if (text != 0) {
        entry::subtitle_length.set(gcall<entry::wstr_len>(ctx, text));
        entry::subtitle_has_line_feed.set(gcall<entry::wstr_chr>(ctx, text, LINE_FEED) != 0 ? 1 : 0);
        gcall<entry::wstr_ncopy>(ctx, entry::subtitle_text, text, SUBTITLE_UNITS);
        // The copy stops at the limit without a terminator; the buffer's last unit is it.
        wr16(entry::subtitle_text + 2 * SUBTITLE_UNITS, 0);
    }
    if (const u32 hook = entry::subtitle_shown_hook.get()) gcall_addr(ctx, hook, w, object);
}

// ---- Starting a cue -------------------------------------------------------------------------------

// a0 = stream record, a1 = definition, a2 = role source or 0, a3 = object id, t0 = position or
// 0, t1 = tag, t2 = end target, t3 = user word.
GUEST_FUNCTION(sound_stream_start, 0x089094F4) {
    const u32 rec = ctx.a0(), d = ctx.a1(), roles = ctx.a2(), object = ctx.a3();
    const u32 position = ctx.t0(), tag = ctx.r[R_T1], target = ctx.r[R_T2], user = ctx.r[R_T3];
    set(rec, sstream::end_target, target);
    set(rec, sstream::user, user);
    set(rec, sstream::tag, (i16)(u16)tag);
    set(rec, sstream::object, object);
    if (roles != 0) {
        gcall<entry::stream_roles_create>(ctx, sstream::roles.at(rec));
        const u32 n = get(roles, sroles::count);
        if (n > 0) {
            const u32 list = get(rec, sstream::roles);
            const u32 pairs = gcall<entry::cxx_operator_new_array>(ctx, (u32)guest_mul_i32(n, sroles::PAIR));
            const u32 from = get(roles, sroles::pairs);
            for (u32 i = 0; i < n; ++i) {
                wr32(pairs + sroles::PAIR * i, rd32(from + sroles::PAIR * i));
                wr32(pairs + sroles::PAIR * i + 4, rd32(from + sroles::PAIR * i + 4));
            }
            set(list, sroles::pairs, pairs);
            set(list, sroles::count, n);
        }
    }
    if (position != 0) gcall<entry::sound_stream_set_position>(ctx, rec, position);
    set(rec, sstream::playing, 1);
    if (gcall<entry::cue_instance_acquire>(ctx, sstream::instance.at(rec)) == 0) return;
    notify(ctx, d, get(d, cuedef::start_event), CUE_NO_OBJECT, rec);
    const i32 first = (i32)gcall<entry::cue_def_pick_element>(ctx, d);
    gcall<entry::cue_start_element>(ctx, get(rec, sstream::instance), (u32)first, d, rec);
}

// a0 = stream record, a1 = element, a2 = object id: one element without a definition.
GUEST_FUNCTION(sound_stream_start_element, 0x0890963C) {
    const u32 rec = ctx.a0(), w = ctx.a1(), object = ctx.a2();
    set(rec, sstream::playing, 1);
    if (gcall<entry::cue_instance_acquire>(ctx, sstream::instance.at(rec)) == 0) return;
    gcall<entry::cue_instance_start_element>(ctx, get(rec, sstream::instance), w, object, rec);
}

// a0 = instance, a1 = element, a2 = object id, a3 = stream record.
GUEST_FUNCTION(cue_instance_start_element, 0x08909A94) {
    const u32 s = ctx.a0(), w = ctx.a1();
    if (w == 0) return;
    set(s, cueinst::stream, ctx.a3());
    set(s, cueinst::object, ctx.a2());
    set(s, cueinst::element, w);
    set(s, cueinst::volume, entry::cue_single_volume.get());
    gcall<entry::cue_element_play>(ctx, s, w);
    set(s, cueinst::active, 1);
}

// a0 = instance, a1 = element index (nothing below 0), a2 = definition, a3 = stream record.
GUEST_FUNCTION(cue_start_element, 0x089098B0) { start_element(ctx, ctx.a0(), (i32)ctx.a1(), ctx.a2(), ctx.a3()); }

// a0 = instance, a1 = element: its channel set up; its start actions now or after its delay.
GUEST_FUNCTION(cue_element_play, 0x08909F70) { play(ctx, ctx.a0(), ctx.a1()); }

// a0 = instance: the device start, the subtitle line and the mix key of its element.
GUEST_FUNCTION(cue_element_begin, 0x08909CAC) { begin(ctx, ctx.a0()); }

// ---- Per-frame update -----------------------------------------------------------------------------

// a0 = stream record: the fade, the cue's step, and at its end the end message and the reset.
GUEST_FUNCTION(sound_stream_update, 0x08909400) { stream_update(ctx, ctx.a0()); }

// a0 = instance; v0 = whether it is still active after this frame.
GUEST_FUNCTION(cue_instance_update, 0x08909ADC) { ctx.v0() = instance_update(ctx, ctx.a0()); }

// a0 = instance; v0 = whether its element still runs (child, hold time or sound).
GUEST_FUNCTION(cue_element_busy, 0x08909C34) { ctx.v0() = busy(ctx, ctx.a0()) ? 1u : 0u; }

// a0 = instance: level and position of its channel follow, and the hold time runs down.
GUEST_FUNCTION(cue_element_update, 0x08909E98) { element_update(ctx, ctx.a0()); }

// ---- Stopping -------------------------------------------------------------------------------------

// a0 = instance: its child chain, channel, speaker, subtitle and mix key go; it is inactive.
GUEST_FUNCTION(cue_element_stop, 0x08909DBC) { element_stop(ctx, ctx.a0()); }

// a0 = stream record, a1 = definition.
GUEST_FUNCTION(sound_stream_stop_definition, 0x089096CC) {
    if (const u32 inst = get(ctx.a0(), sstream::instance)) gcall<entry::cue_instance_stop_definition>(ctx, inst, ctx.a1());
}

// a0 = instance, a1 = definition: every instance of the chain playing it stops, deepest first.
GUEST_FUNCTION(cue_instance_stop_definition, 0x0890A1A0) {
    const u32 s = ctx.a0(), d = ctx.a1();
    if (const u32 child = get(s, cueinst::child)) gcall<entry::cue_instance_stop_definition>(ctx, child, d);
    if (get(s, cueinst::definition) == d) gcall<entry::cue_element_stop>(ctx, s);
}

// a0 = stream record; v0 = whether its cue plays something of the current registry.
GUEST_FUNCTION(sound_stream_uses_registry, 0x089097E8) {
    const u32 inst = get(ctx.a0(), sstream::instance);
    ctx.v0() = inst != 0 && gcall<entry::cue_instance_uses_registry>(ctx, inst) != 0 ? 1u : 0u;
}

// a0 = instance; v0 = whether it or a child plays a definition or element of the current registry.
GUEST_FUNCTION(cue_instance_uses_registry, 0x0890A270) { ctx.v0() = instance_uses_registry(ctx, ctx.a0()) ? 1u : 0u; }

// ---- Where an element plays -----------------------------------------------------------------------

// a0 = instance, a1 = three floats out; v0 = whether a position was found.
GUEST_FUNCTION(cue_element_position, 0x0890A474) { ctx.v0() = element_position(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 = instance; v0 = the identified object it follows, or 0 (none, gone, or a hidden model).
GUEST_FUNCTION(cue_find_object, 0x0890A30C) { ctx.v0() = find_object(ctx, ctx.a0()); }

// a0 = instance; v0 = the placed record of its object id, or 0.
GUEST_FUNCTION(cue_find_marker, 0x0890A450) {
    ctx.v0() = gcall<entry::keyed_tree_search_entries>(ctx, entry::handler_registry.get(), get(ctx.a0(), cueinst::object));
}

// ---- What the element's class answers -----------------------------------------------------------

// The class query of sound elements and of definitions used as nested cues.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_element_is_sound) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(cue_def_is_sound) { ctx.v0() = 0; }

GUEST_IMAGE_SLOT(sound_element_vtable, 0x08, sound_element_is_sound)
GUEST_IMAGE_SLOT(cue_def_vtable, 0x08, cue_def_is_sound)
