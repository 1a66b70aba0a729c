// Binding a channel to a device channel from the two device pools and starting it, and the
// occlusion test that casts a ray from each listener to the channel's emitter.
#include <cmath>
#include "game/engine/keyed_tree.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/sound/cues/channel_place.h"
#include "game/sound/cues/cues.h"
#include "game/sound/cues/entries.h"
#include "game/sound/device/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
constexpr i32 NONE = -1;
constexpr u8 CROWDED_SLOT = 6;  // playing channels from which a slot is noted (nothing is refused)
constexpr u32 RAY_BUDGET = 4;   // world and object hits the ray filter allows
namespace ray_filter {
constexpr Field<u32, 4> world_budget;
constexpr Field<u32, 8> object_budget;
}  // namespace ray_filter

// One take from a device pool (none before start-up): -1 when it is full.
i32 pool_take(u32 pool) { return pool != 0 ? index_pool_take(pool) : NONE; }

i32 device_alloc(bool prefer_a) {
    const u32 a = entry::sound_device_pool_low.get(), b = entry::sound_device_pool_high.get();
    if (prefer_a) {
        if (const i32 id = pool_take(a); id != NONE) return id;
    }
    const i32 high = pool_take(b);
    if (high != NONE) return high + entry::sound_device_split.get();
    return prefer_a ? NONE : pool_take(a);
}

float filter_of(float unit, float scale, float x) { return scale * (unit - x * x); }

void occlusion_test(CpuContext& ctx, i32 h) {
    const u32 c = sound_channel_record(h);
    if (c == 0) return;
    const float clear = entry::occlusion_clear.get(), one = entry::occlusion_unit.get();
    const u32 object_hook = entry::sound_occlusion_object_hook.get(), world_hook = entry::sound_occlusion_world_hook.get();
    // A hook word that is set is called through the dispatcher, which runs our routine or the
    // image's own code there, or stops naming the address: a word that names nothing is no
    // reason to take the hit as clear.
    const bool object_ok = object_hook != 0, world_ok = world_hook != 0;
    const u32 wanted = schan::F_OCCLUSION | schan::F_POSITIONED;
    if ((!object_ok && !world_ok) || (get(c, schan::flags) & wanted) != wanted) {
        if (get(c, schan::occlusion) == entry::occlusion_unset.get()) set(c, schan::occlusion, 0.0f);
        return;
    }
    const u32 filter = entry::sound_ray_filter;
    set(filter, ray_filter::object_budget, RAY_BUDGET);
    set(filter, ray_filter::world_budget, RAY_BUDGET);
    i32 best_listener = NONE;
    float best = clear;
    const Vec3 emitter = vec3_at(c + schan::position);
    GuestFrame frame(ctx, query::size + 24);
    const u32 q = frame.at(0), origin = frame.at(query::size), direction = frame.at(query::size + 12);
    const i32 n = sound_listeners_in_use();
    for (i32 i = 0; i < n; ++i) {
        render_view_select((u32)i);
        float product = clear;
        const u32 view = render_ctx_current();
        if (view == 0 || get(view, rctx::draw_world) == 0) continue;
        const Vec3 from = vec3_at(sound_listener_position(i));
        const Vec3 d = emitter - from;
        float length;
        const Vec3 dir = vec3_unit_or_zero(d, length, UnitScale::divide);
        vec3_put(origin, from);
        vec3_put(direction, dir);
        gcall<entry::query_init_a>(ctx, q, origin, direction, rd32(entry::sound_ray_masks + 4u * (u32)i), length);
        gcall<entry::raycast_multi>(ctx, q, filter);
        const i32 hits = entry::multihit_count.get();
        for (i32 j = 0; j < hits; ++j) {
            const u32 hit = gcall<entry::multihit_result_get>(ctx, (u32)j);
            if (hit == 0) continue;
            float o = clear;
            if (get(hit, qresult::world_hit) == 0) {
                if (get(hit, qresult::object_id) == 0) continue;
                if (object_ok) o = gcall_addr_f(ctx, object_hook, hit);
            } else if (world_ok) {
                o = gcall_addr_f(ctx, world_hook, hit);
            }
            if (o < clear) product = product == clear ? one - o : (one - o) * product;
        }
        if (product > one) continue;
        const float occluded = one - product;
        if (occluded < best) {
            best = occluded;
            best_listener = i;
        }
    }
    if (best > one) {
        best = 0.0f;
    } else if (best_listener != NONE && best != 0.0f) {
        render_view_select((u32)best_listener);
        set(c, schan::own_second_filter, u8{0});
    }
    set(c, schan::occlusion_target, best);
    if (get(c, schan::occlusion) == entry::occlusion_unset.get()) set(c, schan::occlusion, best);
}

u32 device_start(CpuContext& ctx, i32 h, float volume, float pan, float front) {
    const u32 c = sound_channel_record(h);
    if (c == 0 || get(c, schan::device) != NONE) return 0;
    const i32 slot = get(c, schan::slot);
    if (sound_slot_playing_count(slot) >= CROWDED_SLOT) entry::sound_slot_limit_slot.set(slot);
    u32 flags = get(c, schan::flags);
    if (gcall<entry::sound_device_channel_alloc>(ctx, schan::device.at(c), (flags & schan::F_PREFER_POOL_A) ? 1u : 0u) == 0)
        return 0;
    sound_slot_playing_add(slot, 1);
    // An alias slot plays its target's sample (one step only).
    i32 sample = slot;
    if (slot >= 0 && slot < schan::GROUP_LIMIT && entry::sound_group_table.get() != 0) {
        const i32 alias = get(entry::sound_group_table.get() + sslot::size * (u32)slot, sslot::alias);
        if (alias != NONE) sample = alias;
    }
    const bool alt = entry::sound_hw3d_enabled.get() != 0;
    const bool alternate = (flags & (schan::F_POSITIONED | schan::F_PAN)) == (schan::F_POSITIONED | schan::F_PAN) && alt;
    u32 device = (u32)get(c, schan::device);
    if (sample == NONE ||
        gcall<entry::snd_channel_play>(ctx, (u32)sample, device, (flags >> 20) & 1u, alternate ? 1u : 0u) == 0) {
        gcall<entry::sound_device_channel_free>(ctx, device);
        set(c, schan::device, NONE);
        sound_slot_playing_add(get(c, schan::slot), -1);
        return 0;
    }
    bool ok;
    if (alt && (flags & schan::F_FIXED_PAN)) {
        ok = gcall<entry::snd_channel_set_pair_b>(ctx, device, get(c, schan::fixed_pan), get(c, schan::fixed_front)) != 0 &&
             gcall<entry::sound_device_apply_alt>(ctx, device, volume) != 0;
    } else if (alternate) {
        ok = gcall<entry::snd_channel_set_position>(ctx, device, c + schan::position) != 0 &&
             gcall<entry::snd_channel_set_pair_a>(ctx, device, get(c, schan::near_distance),
                                                  get(c, schan::far_distance)) != 0 &&
             gcall<entry::sound_device_apply_alt>(ctx, device, volume) != 0;
        gcall<entry::snd_channel_set_flag_a>(ctx, device, (flags >> 10) & 1u);
    } else {
        ok = gcall<entry::sound_device_apply>(ctx, device, volume, pan, front) != 0;
    }
    // The device channel stays with the channel; later updates apply the values again.
    if (!ok) return 0;
    float pitch = get(c, schan::pitch);
    if (flags & schan::F_FOLLOW_TIME_SCALE) pitch *= entry::sound_global_level_scale.get();
    gcall<entry::snd_channel_set_pitch>(ctx, device, pitch * get(c, schan::voice_pitch));
    gcall<entry::snd_channel_set_flag_b>(ctx, device, (flags >> 22) & 1u);
    gcall<entry::snd_channel_set_flag_c>(ctx, device, (flags >> 23) & 1u);
    set(c, schan::occlusion, 0.0f);
    if (flags & schan::F_POSITIONED) {
        if (flags & schan::F_FAR_BLEND)
            gcall<entry::snd_channel_set_float_b>(ctx, device, gcall_f<entry::sound_far_blend>(ctx, (u32)h));
        if (flags & schan::F_OCCLUSION) {
            set(c, schan::occlusion, entry::occlusion_start_value.get());
            gcall<entry::sound_channel_occlusion_test>(ctx, (u32)h);
            const float occ = get(c, schan::occlusion), unit = entry::filter_unit.get();
            const float scale = entry::occlusion_filter_scale.get();
            set(c, schan::filter_first, filter_of(unit, scale, occ));
            set(c, schan::filter_second, get(c, schan::own_second_filter) != 0
                                             ? filter_of(unit, scale, entry::occlusion_filter_factor.get() * occ)
                                             : get(c, schan::filter_first));
        }
    }
    gcall<entry::snd_channel_set_pair_c>(ctx, device, get(c, schan::filter_second), get(c, schan::filter_first));
    gcall<entry::snd_channel_set_float_c>(ctx, device, get(c, schan::occlusion));
    flags = get(c, schan::flags);
    return gcall<entry::snd_channel_start>(ctx, device, (flags >> 8) & 1u);
}
}  // namespace

// a0 address of the id word, a1 prefer pool A; v0 = 1 with the id stored, else 0 with -1 stored.
GUEST_FUNCTION_DIRECT(sound_device_channel_alloc) {
    const u32 out = ctx.a0();
    const i32 id = device_alloc(ctx.a1() != 0);
    wr32(out, (u32)id);
    ctx.v0() = id != NONE ? 1u : 0u;
}

// a0 channel handle, f12 volume, f13 pan, f14 front weight (the older caller also leaves the
// address of its values and a byte in a1 and a2; they are not read). v0 = 1 when it started.
GUEST_FUNCTION(sound_channel_device_start, 0x08912CD8) {
    ctx.v0() = device_start(ctx, (i32)ctx.a0(), ctx.getf(12), ctx.getf(13), ctx.getf(14));
}

// a0 channel handle: sets the occlusion target (and the current value while it is unset).
GUEST_FUNCTION_DIRECT(sound_channel_occlusion_test) { occlusion_test(ctx, (i32)ctx.a0()); }
