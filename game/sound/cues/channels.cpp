// Sound channels: taking a channel for a sound key, giving it back, its levels, position and
// distances, its switches, and starting it on a device channel in 3D or direct placement.
// Every operation takes the channel id first and ignores -1.
#include <cassert>
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/sound/cues/cues.h"
#include "game/sound/containers/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/device/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"
#include "game/math/geometry.h"

namespace {
constexpr i32 NONE = -1;
// The pool's give-back operation sits in the third word of its class table.
constexpr VOff POOL_GIVE_BACK = 0x08_vb;

// Ids only ever come from sound_channel_alloc, which hands out 0 .. 127.
u32 record_of(i32 id) {
    assert(id >= 0 && id < schan::COUNT);
    return entry::sound_channel_table.get() + schan::size * (u32)id;
}

// The group's record, or 0 for no group (or no table yet).
u32 group_record(i32 group) {
    const u32 table = entry::sound_group_table.get();
    if (group == NONE || table == 0) return 0;
    return table + sgroup::size * (u32)group;
}

void give_back(CpuContext& ctx, u32 pool, i32 id) { gcall_virtual(ctx, pool, POOL_GIVE_BACK, (u32)id); }

bool device_playing(CpuContext& ctx, i32 device) {
    return gcall<entry::snd_channel_is_active>(ctx, (u32)device) != 0;
}

void set_flag(u32 rec, u32 mask, bool on) {
    const u32 f = get(rec, schan::flags);
    set(rec, schan::flags, on ? f | mask : f & ~mask);
}

void set_switch(CpuContext& ctx, u32 mask) {
    const i32 id = (i32)ctx.a0();
    if (id == NONE) return;
    set_flag(record_of(id), mask, (ctx.a1() & 1u) != 0);
}

float view_pan(CpuContext& ctx, u32 flags) {
    return gcall_f<entry::sound_view_pan>(ctx, (flags >> schan::VIEW_SHIFT) & 3u);
}
}  // namespace

namespace {
i32 channel_alloc(CpuContext& ctx, u32 key, u32 tree) {
    if (tree == 0) tree = entry::sound_current_registry.get();
    if (tree == 0) return NONE;
    const u32 found = gcall<entry::sound_keyed_tree_find>(ctx, tree, key, 1u);
    if (found == 0) return NONE;
    // The group comes from loaded sound data: one outside the group table would index the group
    // records and the device-count bytes out of their bounds.
    const i32 group = (i32)rd32(found);
    if (group != NONE && (group < 0 || group >= schan::GROUP_LIMIT)) {
        log_printf("sound: key 0x%08X names group %d, outside the group table; no channel", key, group);
        return NONE;
    }
    const u32 pool = entry::sound_channel_pool.get();
    if (pool == 0) return NONE;
    const i32 id = index_pool_take(pool);
    if (id == NONE) return NONE;
    gcall<entry::sound_channel_reset>(ctx, record_of(id), key, (u32)group);
    return id;
}
}  // namespace

// a0 = sound key, a1 = keyed tree or 0 (the current sound-key tree). v0 = channel id or -1.
// The key's entry in the tree names the group the channel belongs to.
GUEST_FUNCTION(sound_channel_alloc, 0x08912954) { ctx.v0() = (u32)channel_alloc(ctx, ctx.a0(), ctx.a1()); }

// a0 = address of a channel id. Stops and unbinds the device channel, resets the record, gives
// the id back and sets the caller's word to -1.
GUEST_FUNCTION(sound_channel_release, 0x08912AB8) {
    const u32 holder = ctx.a0();
    const i32 id = (i32)rd32(holder);
    if (id == NONE) return;
    const u32 rec = record_of(id);
    const i32 device = get(rec, schan::device);
    if (device != NONE) {
        gcall<entry::snd_channel_stop>(ctx, (u32)device);
        if (device >= 0) {
            const i32 split = entry::sound_device_split.get();
            if (device < split)
                give_back(ctx, entry::sound_device_pool_low.get(), device);
            else
                give_back(ctx, entry::sound_device_pool_high.get(), device - split);
            // A channel without group has no count byte (allocation admits only -1 and the
            // table's indexes).
            const i32 group = get(rec, schan::group);
            if (group >= 0 && group < schan::GROUP_LIMIT) {
                const u32 count = entry::sound_group_device_counts.get() + (u32)group;
                wr8(count, (u8)(rd8(count) - 1u));
            }
        }
    }
    gcall<entry::sound_channel_reset>(ctx, rec, 0u, (u32)NONE);
    give_back(ctx, entry::sound_channel_pool.get(), id);
    wr32(holder, (u32)NONE);
}

// a0 = channel id: released when its group is the one the group stop stored; the caller's copy
// of the id stays as it is.
GUEST_FUNCTION(sound_channel_release_if_group, 0x08912A5C) {
    const i32 id = (i32)ctx.a0();
    if (id == NONE || get(record_of(id), schan::group) != entry::sound_release_group.get()) return;
    GuestFrame copy(ctx, 4);
    wr32(copy.at(0), (u32)id);
    gcall<entry::sound_channel_release>(ctx, copy.at(0));
}

// a0 = channel id; v0 = 1 while its device channel plays.
GUEST_FUNCTION(sound_channel_is_playing, 0x089135CC) {
    const i32 id = (i32)ctx.a0();
    bool playing = false;
    if (id != NONE) {
        const i32 device = get(record_of(id), schan::device);
        playing = device != NONE && device_playing(ctx, device);
    }
    ctx.v0() = playing ? 1u : 0u;
}

// a0 = channel id, f12 = level. Stores the direct level (scaled by the group) and, for a playing
// channel without position, sends it to the device, clamped to the device's range.
GUEST_FUNCTION(sound_channel_set_direct_level, 0x08913068) {
    const i32 id = (i32)ctx.a0();
    const float level = ctx.getf(12);
    if (id == NONE) return;
    const u32 rec = record_of(id);
    const u32 grp = group_record(get(rec, schan::group));
    set(rec, schan::direct_level, grp != 0 ? level * get(grp, sgroup::direct_factor) : level);
    if (gcall<entry::sound_channel_is_playing>(ctx, (u32)id) == 0) return;
    const u32 flags = get(rec, schan::flags);
    if (flags & schan::F_POSITIONED) return;
    const float pan = (flags & schan::F_VIEW_PAN) ? view_pan(ctx, flags) : entry::channel_direct_pan.get();
    float value = get(rec, schan::direct_level) * entry::channel_device_scale.get();
    if (value < 0.0f) value = 0.0f;
    if (value > entry::channel_device_max.get()) value = entry::channel_device_max.get();
    gcall<entry::snd_channel_set_volume_pan>(ctx, (u32)get(rec, schan::device), value, pan,
                                               entry::channel_direct_third.get());
}

// a0 = channel id, a1 = three floats, a2 = byte flag. Once a channel has a position, each new one
// sets the velocity: the step scaled by the frame time (the plain step when no time passed).
GUEST_FUNCTION(sound_channel_set_position, 0x0891322C) {
    const i32 id = (i32)ctx.a0();
    const u32 p = ctx.a1();
    const u32 flag = ctx.a2();
    if (id == NONE) return;
    const u32 rec = record_of(id);
    const Vec3 at = vec3_at(p);
    const float x = at.x, y = at.y, z = at.z;

    if (get(rec, schan::flags) & schan::F_POSITIONED) {
        float dx = x - get(rec, schan::pos_x), dy = y - get(rec, schan::pos_y), dz = z - get(rec, schan::pos_z);
        const float dt = entry::game_delta.get();
        if (dt > 0.0f) {
            const float per_time = entry::channel_velocity_scale.get() / dt;
            dx *= per_time;
            dy *= per_time;
            dz *= per_time;
        }
        set(rec, schan::vel_x, dx);
        set(rec, schan::vel_y, dy);
        set(rec, schan::vel_z, dz);
    }
    set_flag(rec, schan::F_POSITIONED, true);
    set(rec, schan::pos_x, x);
    set(rec, schan::pos_y, y);
    set(rec, schan::pos_z, z);
    set_flag(rec, schan::F_LAST_POSITION_FLAG, (flag & 1u) != 0);
    const i32 device = get(rec, schan::device);
    if (device != NONE && entry::sound_hw3d_enabled.get() != 0 &&
        (get(rec, schan::flags) & schan::F_DEVICE_HOLDS_POSITION) == 0)
        gcall<entry::snd_channel_set_position>(ctx, (u32)device, p);
}

// a0 = channel id, f12 = distance A, f13 = distance B. The sentinel value stands for the group's
// default (or the built-in one without a group).
GUEST_FUNCTION(sound_channel_set_distances, 0x0891335C) {
    const i32 id = (i32)ctx.a0();
    float a = ctx.getf(12), b = ctx.getf(13);
    if (id == NONE) return;
    const u32 rec = record_of(id);
    const u32 grp = group_record(get(rec, schan::group));
    const float sentinel = entry::channel_distance_default.get();
    if (a == sentinel) a = grp != 0 ? get(grp, sgroup::distance_a) : entry::channel_distance_a_fallback.get();
    if (b == sentinel) b = grp != 0 ? get(grp, sgroup::distance_b) : entry::channel_distance_b_fallback.get();
    set(rec, schan::distance_a, a);
    set(rec, schan::distance_b, b);
    const i32 device = get(rec, schan::device);
    if (entry::sound_hw3d_enabled.get() != 0 && device != NONE)
        gcall<entry::snd_channel_set_pair_a>(ctx, (u32)device, a, b);
}

// a0 = channel id, a1 = byte: whether the global level scale applies, f12 = level. Turning it
// off sets the channel's volume again from the level.
GUEST_FUNCTION(sound_channel_set_global_scale, 0x0891371C) {
    const i32 id = (i32)ctx.a0();
    const u32 on = ctx.a1() & 0xFFu;
    const float level = ctx.getf(12);
    if (id == NONE) return;
    set_flag(record_of(id), schan::F_GLOBAL_SCALE, (on & 1u) != 0);
    if (on == 0) gcall<entry::sound_channel_set_volume>(ctx, (u32)id, level);
}

// a0 = channel id, a1 = byte: one switch bit of the flag word each.
GUEST_FUNCTION(sound_channel_set_switch_25, 0x089138A0) { set_switch(ctx, 0x02000000u); }
GUEST_FUNCTION(sound_channel_set_switch_24, 0x08913868) { set_switch(ctx, 0x01000000u); }
GUEST_FUNCTION(sound_channel_set_switch_23, 0x08913830) { set_switch(ctx, 0x00800000u); }
GUEST_FUNCTION(sound_channel_set_switch_22, 0x08913774) { set_switch(ctx, 0x00400000u); }

// a0 = category or 0; f0 = its level, or the settings' default level without a category.
GUEST_FUNCTION(sound_category_level, 0x08919CF4) {
    const u32 category = ctx.a0();
    const u32 settings = entry::sound_mixer.get();
    float level = 0.0f;
    if (category != 0)
        level = get(category, mix_group::effective);
    else if (settings != 0)
        level = get(settings, mix_mixer::master);
    ctx.setf(0, level);
}

// a0 = category or 0; v0 = the answer of the matching switch query on the settings object.
GUEST_FUNCTION(sound_category_switch_0, 0x08919C40) {
    ctx.v0() = gcall<entry::sound_group_flag15>(ctx, entry::sound_mixer.get(), ctx.a0());
}
GUEST_FUNCTION(sound_category_switch_1, 0x08919C64) {
    ctx.v0() = gcall<entry::sound_group_flag16>(ctx, entry::sound_mixer.get(), ctx.a0());
}
GUEST_FUNCTION(sound_category_switch_2, 0x08919C88) {
    ctx.v0() = gcall<entry::sound_group_flag17>(ctx, entry::sound_mixer.get(), ctx.a0());
}
GUEST_FUNCTION(sound_category_switch_3, 0x08919CAC) {
    ctx.v0() = gcall<entry::sound_group_flag18>(ctx, entry::sound_mixer.get(), ctx.a0());
}
GUEST_FUNCTION(sound_category_switch_4, 0x08919CD0) {
    ctx.v0() = gcall<entry::sound_group_flag19>(ctx, entry::sound_mixer.get(), ctx.a0());
}

// ---- Play, volume and start ------------------------------------------------------------------

// a0 = sound key, a1 = position (three floats) or 0, f12 = a, f13 = b. v0 = channel id or -1.
// A positioned channel gets a as its second distance and b as its first. Nothing starts here.
GUEST_FUNCTION(sound_channel_play, 0x089138D8) {
    const u32 key = ctx.a0(), position = ctx.a1();
    const float a = ctx.getf(12), b = ctx.getf(13);
    const i32 id = (i32)gcall<entry::sound_channel_alloc>(ctx, key, 0u);
    if (id != NONE && position != 0) {
        gcall<entry::sound_channel_set_position>(ctx, (u32)id, position,
                                                 (u32)entry::effect_channel_position_flag.get());
        gcall<entry::sound_channel_set_distances>(ctx, (u32)id, b, a);
    }
    ctx.v0() = (u32)id;
}

// a0 = channel id, f12 = the channel's pitch. The device operation this reaches is the
// channel's pitch setter (a ratio of 0 holds a streamed sample): every caller passes a pitch
// (a voice's pitch times its variation, a one-shot's random pitch), the scale that channels
// with flag 0x200000 follow is the game clock's time scale, 0 while the clock stands, and the
// per-frame update re-applies the same product through the same entry when that scale changes.
// The name stays the landed one. The record keeps the pitch times the group's factor; a playing
// device channel gets the pitch itself (times the time scale when the channel follows it)
// times the channel's second pitch factor.
GUEST_FUNCTION(sound_channel_set_volume, 0x08913158) {
    const i32 id = (i32)ctx.a0();
    const float pitch = ctx.getf(12);
    if (id == NONE) return;
    const u32 rec = record_of(id);
    const u32 grp = group_record(get(rec, schan::group));
    set(rec, schan::pitch, grp != 0 ? pitch * get(grp, sgroup::level_factor) : pitch);
    const i32 device = get(rec, schan::device);
    if (device == NONE || !device_playing(ctx, device)) return;
    float ratio = pitch;
    if (get(rec, schan::flags) & schan::F_FOLLOW_TIME_SCALE) ratio *= entry::sound_global_level_scale.get();
    ratio *= get(rec, schan::voice_pitch);
    gcall<entry::snd_channel_set_pitch>(ctx, (u32)device, ratio);
}

namespace {
// The start itself: a0 = channel id, a1 = byte flag (1 = 3D). When the channel is not audible
// nothing starts and the answer is the flag bit, which callers that asked for 3D read as 1.
u32 channel_start(CpuContext& ctx, i32 id, u32 flag) {
    if (id == NONE) return 0;
    const u32 rec = record_of(id);
    if (get(rec, schan::device) != NONE) return 1;
    set_flag(rec, schan::F_3D, (flag & 1u) != 0);
    const u32 flags = get(rec, schan::flags);
    GuestFrame values(ctx, 12);  // level, pan, third value: filled by the 3D evaluation
    const u32 v_level = values.at(0), v_pan = values.at(4), v_third = values.at(8);
    wrf(v_level, entry::channel_start_level.get());
    wrf(v_pan, entry::channel_start_pan.get());
    wrf(v_third, entry::channel_start_level.get());
    bool ok;
    if (flags & schan::F_POSITIONED) {
        ok = gcall<entry::sound_channel_3d_eval>(ctx, (u32)id, v_level, v_pan, v_third) != 0;
        const bool kept = gcall<entry::sound_cull_check_3d>(ctx, (u32)id, v_level, v_pan, v_third) != 0;
        ok = ok && kept;
    } else {
        if (flags & schan::F_VIEW_PAN) wrf(v_pan, view_pan(ctx, flags));
        wrf(v_level, get(rec, schan::direct_level));
        ok = gcall<entry::sound_cull_check_direct>(ctx, (u32)id, rdf(v_level)) != 0;
    }
    if (!ok) return flag & 1u;
    return gcall<entry::sound_channel_device_start>(ctx, (u32)id, v_level, flag & 0xFFu, rdf(v_level), rdf(v_pan),
                                                     rdf(v_third));
}
}  // namespace

// The further labels lie inside the start's steps; what they hold there is not described.
GUEST_REGION(sound_channel_start, 0x08912BB0, 0x08912BFC, 0x08912C60, 0x08912C78) {
    using L = sound_channel_start_label;
    switch (const L at = GUEST_LABEL(sound_channel_start)) {
    case L::at_08912BB0: ctx.v0() = channel_start(ctx, (i32)ctx.a0(), ctx.a1() & 0xFFu); break;
    case L::at_08912BFC:
    case L::at_08912C60:
    case L::at_08912C78: label_fatal(ctx, at);
    }
}
