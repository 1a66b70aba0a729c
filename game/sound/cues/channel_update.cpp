// Per-frame placement of the sound channels: each channel's loudness over all listeners, its
// left/right balance and front weight, occlusion smoothing and filter, and the hand-over to the
// device. Channels that stay silent lose their device channel; looping ones get
// a new one once they can be heard again.
#include <algorithm>
#include <cmath>
#include "game/engine/entries.h"
#include "game/libc/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/sound/containers/entries.h"
#include "game/sound/cues/channel_place.h"
#include "game/sound/cues/cues.h"
#include "game/sound/cues/entries.h"
#include "game/sound/device/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"
#include "game/math/transform.h"

namespace {
constexpr i32 NONE = -1;
// The pool's give-back operation sits in the third word of its class table.
constexpr VOff POOL_GIVE_BACK = 0x08_vb;

bool device_playing(CpuContext& ctx, i32 device) {
    return device != NONE && gcall<entry::snd_channel_is_active>(ctx, (u32)device) != 0;
}

// The falloff between the near and the far distance.
float linear_falloff(float near_d, float far_d, float dist) {
    const float unit = entry::falloff_unit.get();
    if (dist < near_d) return unit;
    if (dist < far_d) return (far_d - dist) * (unit / (far_d - near_d));
    return 0.0f;
}

// Inner half extents at box[0..2], outer ones at box[3..5]; the weakest axis decides.
float box_falloff(u32 box, Vec3 v) {
    const float unit = entry::falloff_unit.get();
    float result = 0.0f;
    for (u32 i = 0; i < 3; ++i) {
        const float a = std::fabs(v[i]);
        const float inner = rdf(box + 4 * i), outer = rdf(box + 12 + 4 * i);
        if (outer < a) return 0.0f;
        float r = 0.0f;
        if (a < inner)
            r = unit;
        else if (a < outer)
            r = (unit / (outer - inner)) * (outer - a);
        result = i == 0 ? r : std::min(result, r);
    }
    return result;
}

// The heading of listener i from two of its orientation terms. Every channel asks it of every
// listener each frame while the table changes once a frame at most, so the last answer per
// listener is kept with the two terms it came from.
float facing(CpuContext& ctx, i32 i, float third, float ninth) {
    struct Kept {
        u32 third, ninth;
        float angle;
        bool valid;
    };
    static Kept kept[SOUND_LISTENERS_MAX];
    Kept& k = kept[i];
    if (!k.valid || k.third != f2u(third) || k.ninth != f2u(ninth)) {
        k = Kept{f2u(third), f2u(ninth), gcall_f<entry::libc_atan2f>(ctx, third, ninth), true};
    }
    return k.angle;
}

// v rotated by the unit quaternion (q, w).
Vec3 rotate(Vec3 q, float w, Vec3 d) {
    return q * (2.0f * dot3(q, d)) + cross3(q, d) * (2.0f * w) + d * (w * w - dot3(q, q));
}

void device_free(CpuContext& ctx, i32 id) {
    if (id < 0) return;
    const i32 split = entry::sound_device_split.get();
    if (id < split)
        gcall_virtual(ctx, entry::sound_device_pool_low.get(), POOL_GIVE_BACK, (u32)id);
    else
        gcall_virtual(ctx, entry::sound_device_pool_high.get(), POOL_GIVE_BACK, (u32)(id - split));
}

// The update of one channel; the three values travel through the guest frame because the
// glue hook reads them there.
void channel_update(CpuContext& ctx, i32 h) {
    if (h == NONE) return;
    const u32 c = sound_channel_record(h);
    if (c == 0) return;
    if (get(c, schan::flags) & schan::F_RELEASE_WHEN_DONE) {
        if (!device_playing(ctx, get(c, schan::device))) {
            GuestFrame copy(ctx, 4);
            wr32(copy.at(0), (u32)h);
            gcall<entry::sound_channel_release>(ctx, copy.at(0));
            return;
        }
    }
    const u32 flags = get(c, schan::flags);
    const bool looping = (flags & schan::F_LOOPING) != 0;
    if (!looping && get(c, schan::device) == NONE) return;

    GuestFrame values(ctx, 12);
    const u32 v_volume = values.at(0), v_pan = values.at(4), v_front = values.at(8);
    wrf(v_volume, entry::place_start_volume.get());
    wrf(v_pan, entry::place_start_pan.get());
    wrf(v_front, entry::place_start_volume.get());
    bool audible;
    if (flags & schan::F_POSITIONED) {
        const bool placed = gcall<entry::sound_channel_3d_eval>(ctx, (u32)h, v_volume, v_pan, v_front) != 0;
        const bool kept = gcall<entry::sound_cull_check_3d>(ctx, (u32)h, v_volume, v_pan, v_front) != 0;
        audible = placed && kept;
    } else {
        if (flags & schan::F_VIEW_PAN)
            wrf(v_pan, gcall_f<entry::sound_view_pan>(ctx, (flags >> schan::VIEW_SHIFT) & 3u));
        float volume = get(c, schan::base_volume);
        if (const u32 region = get(c, schan::region)) {
            const u32 inverted = (flags >> schan::REGION_INVERTED_BIT) & 1u;
            const i32 n = sound_listeners_in_use();
            bool heard = false;
            for (i32 i = 0; i < n && !heard; ++i)
                heard = gcall<entry::renderdata_holder_contains_point>(ctx, region, sound_listener_position(i)) !=
                        inverted;
            if (!heard) volume = 0.0f;
        }
        wrf(v_volume, volume);
        audible = gcall<entry::sound_cull_check_direct>(ctx, (u32)h, volume) != 0;
    }
    if (flags & schan::F_FIXED_PAN) {
        wrf(v_pan, get(c, schan::fixed_pan));
        wrf(v_front, get(c, schan::fixed_front));
    }
    const float volume = rdf(v_volume), pan = rdf(v_pan), front = rdf(v_front);

    // Occlusion: tested within the frame's time budget, then smoothed towards its target.
    i32 device = get(c, schan::device);
    if (audible && (flags & schan::F_OCCLUSION) && device_playing(ctx, device)) {
        if (get(c, schan::occlusion_pass) != entry::sound_occlusion_pass.get() &&
            entry::sound_occlusion_spent.get() < entry::sound_occlusion_budget.get()) {
            const u32 started = gcall<entry::clock_now_us>(ctx);
            gcall<entry::sound_channel_occlusion_test>(ctx, (u32)h);
            const u32 spent = gcall<entry::clock_elapsed_since_us>(ctx, started);
            entry::sound_occlusion_spent.set(entry::sound_occlusion_spent.get() + spent);
            set(c, schan::occlusion_pass, entry::sound_occlusion_pass.get());
        }
        const float step = entry::frame_time.get();
        float current = get(c, schan::occlusion);
        const float target = get(c, schan::occlusion_target);
        if (std::fabs(current - target) < step)
            current = target;
        else if (current < target)
            current += step;
        else
            current -= step;
        set(c, schan::occlusion, current);
        const float unit = entry::filter_unit.get(), scale = entry::place_start_volume.get();
        const float first = (unit - current * current) * scale;
        float second = get(c, schan::filter_first);
        if (get(c, schan::own_second_filter) != 0) {
            const float k = entry::place_start_pan.get() * current;
            second = (unit - k * k) * scale;
        }
        gcall<entry::sound_channel_set_filter>(ctx, (u32)h, second, first);
        gcall<entry::snd_channel_set_float_c>(ctx, (u32)device, current);
    }

    // Output, and the count of frames without sound.
    const auto apply = [&](i32 dev) {
        if (entry::sound_hw3d_enabled.get() != 0)
            gcall<entry::sound_device_apply_alt>(ctx, (u32)dev, volume);
        else
            gcall<entry::sound_device_apply>(ctx, (u32)dev, volume, pan, front);
    };
    u8 silent = (u8)(get(c, schan::flags) & schan::COUNTER_MASK);
    if (!looping) {
        if (audible && !device_playing(ctx, device)) {
            ++silent;
        } else {
            apply(device);
            silent = 0;
        }
    } else if (!audible) {
        ++silent;
    } else {
        silent = 0;
        if (device == NONE)
            gcall<entry::sound_channel_device_start>(ctx, (u32)h, volume, pan, front);
        else
            apply(device);
    }
    set(c, schan::flags, (get(c, schan::flags) & ~schan::COUNTER_MASK) | silent);

    const u32 now = get(c, schan::flags);
    if (audible && (now & (schan::F_FRAME_HOOK | schan::F_POSITIONED)) == (schan::F_FRAME_HOOK | schan::F_POSITIONED))
        gcall<entry::sound_hook_empty>(ctx);
    device = get(c, schan::device);
    if (device != NONE && (now & (schan::F_FAR_BLEND | schan::F_POSITIONED)) == (schan::F_FAR_BLEND | schan::F_POSITIONED))
        gcall<entry::snd_channel_set_float_b>(ctx, (u32)device, gcall_f<entry::sound_far_blend>(ctx, (u32)h));
    if (device != NONE && silent >= schan::SILENT_FRAMES_LIMIT) {
        gcall<entry::snd_channel_stop>(ctx, (u32)device);
        device_free(ctx, device);
        set(c, schan::device, NONE);
        sound_slot_playing_add(get(c, schan::slot), -1);
    }
}
}  // namespace

// ---- Shared helpers of the channel placement ---------------------------------------------------
u32 sound_channel_record(i32 h) {
    const u32 table = entry::sound_channel_table.get();
    if (h < 0 || h >= schan::COUNT || table == 0) return 0;
    return table + schan::size * (u32)h;
}

i32 sound_listeners_in_use() { return std::clamp(entry::sound_listener_count.get(), 0, SOUND_LISTENERS_MAX); }

u32 sound_listener_position(i32 i) { return entry::sound_listener_positions + 12u * (u32)i; }

// Slot -1 (a channel without a slot) and anything outside the slot table have no count byte.
void sound_slot_playing_add(i32 slot, i32 delta) {
    const u32 bytes = entry::sound_group_device_counts.get();
    if (bytes == 0 || slot < 0 || slot >= schan::GROUP_LIMIT) return;
    const u32 at = bytes + (u32)slot;
    wr8(at, (u8)(rd8(at) + (u32)delta));
}

u8 sound_slot_playing_count(i32 slot) {
    const u32 bytes = entry::sound_group_device_counts.get();
    if (bytes == 0 || slot < 0 || slot >= schan::GROUP_LIMIT) return 0;
    return rd8(bytes + (u32)slot);
}

// ---- The update and the 3D placement ---------------------------------------------------------
// a0 channel handle.
GUEST_FUNCTION_DIRECT(sound_channel_update) { channel_update(ctx, (i32)ctx.a0()); }

// a0 channel handle, a1..a3 addresses of volume, pan and front weight. v0 = 1 when the volume is
// not 0. Listeners nearer than the near limit count fully and centred; the others add the
// channel's falloff and, with panning on, the pan and front weight of their direction.
GUEST_FUNCTION(sound_channel_3d_eval, 0x08913D84) {
    const i32 h = (i32)ctx.a0();
    const u32 out_volume = ctx.a1(), out_pan = ctx.a2(), out_front = ctx.a3();
    const u32 c = sound_channel_record(h);
    if (c == 0) return void(ctx.v0() = 0);
    const u32 flags = get(c, schan::flags);
    const float unit = entry::place_unit.get(), centre = entry::place_centre.get();
    const Vec3 emitter = vec3_at(c + schan::position);
    const u32 region = get(c, schan::region);
    const u32 inverted = (flags >> schan::REGION_INVERTED_BIT) & 1u;
    const bool rotated = (flags & (schan::F_BOX | schan::F_ORIENTED_BOX)) == (schan::F_BOX | schan::F_ORIENTED_BOX);
    const bool flat = entry::sound_output_mode.get() == 1 || (flags & schan::F_PAN) == 0 ||
                      entry::sound_hw3d_enabled.get() != 0;
    const i32 n = sound_listeners_in_use();
    float sum_volume = 0.0f, sum_front = 0.0f, sum_pan = 0.0f;
    for (i32 i = 0; i < n; ++i) {
        const u32 lp = sound_listener_position(i);
        const Vec3 d = emitter - vec3_at(lp);
        const float dist = std::sqrt(std::fabs(dot3(d, d)));
        if (region != 0 && gcall<entry::renderdata_holder_contains_point>(ctx, region, lp) == inverted) continue;
        if (dist < entry::place_near_limit.get()) {
            sum_volume += unit;
            sum_front += centre;
            sum_pan += centre;
            continue;
        }
        if (flags & schan::F_BOX) {
            const Vec3 q{get(c, schan::orient_x), get(c, schan::orient_y), get(c, schan::orient_z)};
            const Vec3 v = rotated ? rotate(q, get(c, schan::orient_w), d) : d;
            GuestFrame frame(ctx, 12);
            wrf(frame.at(0), v.x);
            wrf(frame.at(4), v.y);
            wrf(frame.at(8), v.z);
            sum_volume += gcall_f<entry::sound_box_falloff>(ctx, c + schan::box, frame.at(0));
        } else {
            sum_volume += linear_falloff(get(c, schan::near_distance), get(c, schan::far_distance), dist);
        }
        if (flat) {
            sum_front += unit;
            sum_pan += centre;
            continue;
        }
        float theta = gcall_f<entry::libc_atan2f>(ctx, d.x, d.z);
        const u32 o = entry::sound_listener_orientations + 36u * (u32)i;
        const Mat3 r = mat3_at(o);
        const float third = r.m[2], ninth = r.m[8];
        if (third != 0.0f || ninth != 0.0f) theta -= facing(ctx, i, third, ninth);
        if (theta < 0.0f) theta += entry::place_full_turn.get();
        const float high = entry::place_angle_high.get(), mid = entry::place_angle_mid.get(),
                    low = entry::place_angle_low.get();
        float side, fore;
        if (theta > high) {
            side = theta - entry::place_full_turn.get();
            fore = theta - high;
        } else if (theta > mid) {
            side = mid - theta;
            fore = theta - high;
        } else if (theta > low) {
            side = mid - theta;
            fore = low - theta;
        } else {
            side = theta;
            fore = low - theta;
        }
        float narrow = entry::sound_pan_narrowing.get();
        if (narrow < 0.0f) narrow = get(c, schan::near_distance);
        if (dist <= narrow) {
            const float m = dist * (unit / narrow);
            side = m * side + low;
            fore = m * fore;
        } else {
            side = side + low;
        }
        const float k = entry::place_pan_scale.get();
        sum_pan += k * side;
        sum_front += k * (low + fore);
    }
    float volume = get(c, schan::base_volume) * sum_volume;
    if (n != 0) {
        const float share = unit / i32_to_f32(n);
        volume *= share;
        sum_front *= share;
        sum_pan *= share;
    }
    volume = std::max(volume, get(c, schan::min_volume));
    const auto clamp_unit = [unit](float x) { return x < 0.0f ? 0.0f : (x > unit ? unit : x); };
    volume = clamp_unit(volume);
    wrf(out_volume, volume);
    wrf(out_pan, clamp_unit(sum_pan));
    wrf(out_front, clamp_unit(sum_front));
    ctx.v0() = volume != 0.0f ? 1u : 0u;
}

// a0 box (inner x, y, z, outer x, y, z), a1 vector; f0 = the falloff.
GUEST_FUNCTION_DIRECT(sound_box_falloff) { ctx.setf(0, box_falloff(ctx.a0(), vec3_at(ctx.a1()))); }

// a0 view index; f0 = the pan of a channel bound to that split-screen view.
GUEST_FUNCTION(sound_view_pan, 0x08914500) {
    const u32 index = ctx.a0();
    if (entry::sound_output_mode.get() == 1) return ctx.setf(0, entry::view_pan_default.get());
    render_view_select(index);
    const u32 view = render_ctx_current();
    // Until the game chooses a view the current-view word is 0 (with view 0 counted as current,
    // so the selection above changes nothing): there is no rectangle to read yet.
    if (view == 0) return ctx.setf(0, entry::view_pan_default.get());
    const float base = entry::view_pan_base.get();
    const float x = base - get(view, rctx::rect_w);
    ctx.setf(0, x == 0.0f ? entry::view_pan_default.get() : (base / x) * get(view, rctx::rect_x));
}

// a0 channel handle; f0 = the far blend measured against listener 0.
GUEST_FUNCTION_DIRECT(sound_far_blend) {
    const u32 c = sound_channel_record((i32)ctx.a0());
    if (c == 0) return ctx.setf(0, 0.0f);
    const Vec3 d = vec3_at(c + schan::position) - vec3_at(sound_listener_position(0));
    float base = get(c, schan::near_distance);
    if (get(c, schan::flags) & schan::F_BOX) {
        const u32 b = c + schan::box;
        const Vec3 e = vec3_at(b);
        base = std::max(std::max(e.x, e.y), e.z);

    }
    const float hi = entry::far_blend_high.get() + base, lo = entry::far_blend_low.get() + base;
    const float dist = std::sqrt(dot3(d, d));
    const float top = entry::far_blend_top.get();
    float r;
    if (hi <= lo || dist <= lo)
        r = 0.0f;
    else if (dist >= hi)
        r = top;
    else
        r = top - (hi - dist) * (entry::falloff_unit.get() / (hi - lo));
    ctx.setf(0, r);
}

// a0 channel handle, f12 second value, f13 first value.
GUEST_FUNCTION_DIRECT(sound_channel_set_filter) {
    const u32 c = sound_channel_record((i32)ctx.a0());
    const float second = ctx.getf(12), first = ctx.getf(13);
    if (c == 0) return;
    set(c, schan::filter_first, first);
    set(c, schan::filter_second, second);
    const i32 device = get(c, schan::device);
    if (device_playing(ctx, device)) gcall<entry::snd_channel_set_pair_c>(ctx, (u32)device, second, first);
}

// a0 device channel, f12 volume, f13 pan, f14 front weight; v0 = the device's answer.
GUEST_FUNCTION_DIRECT(sound_device_apply) {
    const u32 device = ctx.a0();
    const float volume = ctx.getf(12), pan = ctx.getf(13), front = ctx.getf(14);
    float v = volume * entry::channel_device_scale.get();
    if (v < 0.0f) v = 0.0f;
    if (v > entry::channel_device_max.get()) v = entry::channel_device_max.get();
    ctx.v0() = gcall<entry::snd_channel_set_volume_pan>(ctx, device, v, pan, front);
}

// a0 device channel, f12 volume: the alternate volume path.
GUEST_FUNCTION_DIRECT(sound_device_apply_alt) {
    const u32 device = ctx.a0();
    float v = ctx.getf(12) * entry::alt_device_scale.get();
    if (v < 0.0f) v = 0.0f;
    if (v > entry::alt_device_max.get()) v = entry::alt_device_max.get();
    ctx.v0() = gcall<entry::snd_channel_set_float_a>(ctx, device, v);
}

// ---- Routines the image reaches through its data ---------------------------------------------
// f12 near, f13 far, f14 distance.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_linear_falloff) {
    ctx.setf(0, linear_falloff(ctx.getf(12), ctx.getf(13), ctx.getf(14)));
}
// f12 scale, f13 x.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_filter_value) {
    const float scale = ctx.getf(12), x = ctx.getf(13);
    ctx.setf(0, (entry::filter_unit.get() - x * x) * scale);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_hook_true) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_hook_empty) {}

// a0 device channel id; negative ids are ignored.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_device_channel_free) { device_free(ctx, (i32)ctx.a0()); }
