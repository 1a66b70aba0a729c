// "SDMX": the sound mixer in one chunk: its groups (a tree by parent name, each with its first
// settings) and its snapshots (named lists of settings per group). One mixer at a time: while
// groups are loaded a further chunk is refused. The load ends by selecting "no snapshot".
#include "game/libc/entries.h"
#include "game/resources/sound/sound_chunks.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr i32 VERSION_MAX = 4;
constexpr u32 PROTECT_PREFIX_LEN = 5;
// Fewest bytes on file: a settings record of the oldest layout, a group (two names and its
// settings), a snapshot (name, value, entry count) and a snapshot entry (text, hash, settings).
constexpr u32 SETTINGS_FILE_SIZE = 15;
constexpr u32 GROUP_FILE_SIZE = 8 + SETTINGS_FILE_SIZE, SNAPSHOT_FILE_SIZE = 12, ENTRY_FILE_SIZE = 8 + SETTINGS_FILE_SIZE;

// The settings record as the file version carries it; options the file lacks keep what the
// caller set.
void read_settings(SoundChunkReader& in, u32 settings, i32 v) {
    in.into_f32(mix_entry::level.at(settings));
    in.into_f32(mix_entry::param_a.at(settings));
    in.into_f32(mix_entry::param_b.at(settings));
    const u32 opt = settings + mix_entry::options;
    for (u32 i = 0; i < 3; ++i) in.into_bool(opt + i);
    if (v >= 1) in.into_bool(opt + 3);
    if (v >= 3) {
        in.into_bool(opt + 4);
        in.into_bool(opt + 5);
    }
    if (v >= 4) {
        in.into_bool(opt + 6);
        in.into_bool(opt + 7);
    }
}

// Option 3 off and options 4 to `last` on, before a settings record is read.
void preset_options(u32 settings, u32 last) {
    const u32 opt = settings + mix_entry::options;
    set(settings, mix_entry::unpaused, u8{0});  // option 3

    for (u32 i = 4; i <= last; ++i) wr8(opt + i, 1);
}

void select_no_snapshot(CpuContext& ctx) { gcall<entry::sound_snapshot_select>(ctx, mix_preset::NO_PRESET, 0.0f); }
}  // namespace

// a0 chunk buffer, a1 stream: v0 = 1 when the mixer was loaded, 0 when the chunk was refused.
GUEST_FUNCTION_DIRECT(sound_mixer_chunk_load) {
    const i32 v = (i32)get(ctx.a0(), chunk_head::version);
    const u32 mixer = entry::sound_mixer.get();
    if (v > VERSION_MAX || get(mixer, mix_mixer::count) != 0) return void(ctx.v0() = 0);
    SoundChunkReader in(ctx, ctx.a1());
    in.into_f32(mix_mixer::master.at(mixer));
    const u32 n = in.u32v();
    if (const u32 old = get(mixer, mix_mixer::groups); old != 0) gcall<entry::cxx_operator_delete_array>(ctx, old);
    set(mixer, mix_mixer::count, 0);
    set(mixer, mix_mixer::groups, 0u);
    // A count larger than the chunk loads no group: nothing behind it can be read in step.
    if (n != 0 && (!in.room_for(n, GROUP_FILE_SIZE) || !alloc_fits(n, 4))) return void(ctx.v0() = 0);
    u32 groups = 0;
    if (n != 0) {
        groups = gcall<entry::cxx_operator_new_array>(ctx, 4 * n);
        guest_fill(groups, 0, 4 * n);
        set(mixer, mix_mixer::count, (i32)n);
        set(mixer, mix_mixer::groups, groups);
    }
    GuestFrame frame(ctx, mix_entry::size);
    const u32 settings = frame.base();
    for (u32 i = 0; i < n; ++i) {
        const u32 name = in.name();
        const bool protect = gcall<entry::libc_strncasecmp>(ctx, name, u32{entry::group_protect_prefix}, PROTECT_PREFIX_LEN) == 0;
        const u32 group = gcall<entry::cxx_operator_new>(ctx, mix_group::size);
        gcall<entry::sound_group_construct>(ctx, group, name);
        set(group, mix_group::locked, (u8)(protect ? 1 : 0));
        wr32(groups + 4 * i, group);
        gcall<entry::sound_group_set_parent>(ctx, group, in.name());
        guest_fill(settings, 0, mix_entry::size);
        gcall<entry::sound_group_settings_init>(ctx, settings);
        preset_options(settings, 5);
        read_settings(in, settings, v);
        gcall<entry::sound_group_apply>(ctx, group, settings, 0.0f);
    }

    const u32 m = in.u32v();
    if (m != 0 && !in.room_for(m, SNAPSHOT_FILE_SIZE)) {
        select_no_snapshot(ctx);
        return void(ctx.v0() = 0);
    }
    for (u32 i = 0; i < m; ++i) {
        const u32 snap = gcall<entry::cxx_operator_new>(ctx, mix_preset::size);
        gcall<entry::sound_snapshot_construct>(ctx, snap, in.name());
        in.into_f32(mix_preset::word.at(snap));
        const u32 k = in.u32v();
        if (k != 0) {
            if (!in.room_for(k, ENTRY_FILE_SIZE) || !alloc_fits(k, 4)) {
                select_no_snapshot(ctx);
                return void(ctx.v0() = 0);
            }
            const u32 list = gcall<entry::cxx_operator_new_array>(ctx, 4 * k);
            guest_fill(list, 0, 4 * k);
            set(snap, mix_preset::count, (i32)k);
            set(snap, mix_preset::entries, list);
            for (u32 e = 0; e < k; ++e) {
                const u32 entry_settings = gcall<entry::cxx_operator_new>(ctx, mix_entry::size);
                gcall<entry::sound_group_settings_init>(ctx, entry_settings);
                wr32(list + 4 * e, entry_settings);
                in.drop_text();
                in.into_u32(mix_entry::group_hash.at(entry_settings));
                preset_options(entry_settings, 7);
                read_settings(in, entry_settings, v);
            }
        }
        if (v >= 2) {
            set(snap, mix_preset::enabled, in.u8v());
            in.into_f32s(snap + mix_preset::values, 3);
        }
    }
    select_no_snapshot(ctx);
    ctx.v0() = 1;
}

// a0 chunk buffer, a1 file handle.
GUEST_ENTRY_RULE(sound_mixer_chunk_handler, when chunk_dispatch 0x584D4453 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_mixer_chunk_handler) { load_through_file_stream<entry::sound_mixer_chunk_load>(ctx); }
