// "DLEV", "DLLN" and "DLLT": sound events, lines and line groups of the current cue registry.
// One record per chunk; the first record under a name stays. Entries of an event that name an
// event or a line the registry cannot find are left out, and the five per-entry arrays shrink
// together.
#include "game/math/entries.h"
#include "game/resources/sound/sound_chunks.h"
#include "game/sound/cues/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr i32 EVENT_VERSION_MAX = 4, LINE_VERSION_MAX = 2, GROUP_VERSION_MAX = 3;
// Fewest bytes on file: a parameter block (id, empty text, four list words), an event entry
// (key, kind, value, byte) and one 16-bit unit.
constexpr u32 BLOCK_FILE_SIZE = 24, ENTRY_FILE_SIZE = 13, UNIT_FILE_SIZE = 2;

u32 version_of(u32 buf) { return get(buf, chunk_head::version); }

// Parameter blocks; false when the count cannot be right for this chunk.
bool read_blocks(CpuContext& ctx, SoundChunkReader& in, u32 rec) {
    const u32 m = in.u32v();
    if (m == 0) return true;
    if (!in.room_for(m, BLOCK_FILE_SIZE) || !alloc_fits(m, 4)) return false;
    set(rec, cuedef::event_list_count, m);
    const u32 blocks = gcall<entry::cxx_operator_new_array>(ctx, 4 * m);
    guest_fill(blocks, 0, 4 * m);
    set(rec, cuedef::event_lists, blocks);
    for (u32 i = 0; i < m; ++i) {
        const u32 block = gcall<entry::cxx_operator_new>(ctx, cue_evlist::size);
        gcall<entry::record_list_init>(ctx, block + cue_evlist::handlers);
        wr32(blocks + 4 * i, block);
        in.into_u32(cue_evlist::event.at(block));
        in.drop_text();
        gcall<entry::record_list_load>(ctx, block + cue_evlist::handlers, in.stream());
    }
    return true;
}

// The entry arrays and their resolved entries; false when the count cannot be right.
bool read_entries(CpuContext& ctx, SoundChunkReader& in, u32 rec, i32 v) {
    const u32 n = in.u32v();
    if (n == 0) return true;
    if (!in.room_for(n, ENTRY_FILE_SIZE) || !alloc_fits(n, 4)) return false;
    u32 data[cuedef::ARRAY_COUNT];
    for (u32 a = 0; a < cuedef::ARRAY_COUNT; ++a) {
        const u32 bytes = a == 2 ? n : 4 * n;  // the entry bytes are one byte each
        data[a] = gcall<entry::cxx_operator_new_array>(ctx, bytes);
        wr32(rec + cuedef::array_count(a), n);
        wr32(rec + cuedef::array_data(a), data[a]);
    }
    u32 j = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 key = in.u32v();
        const u32 kind = in.u32v();
        const float value = in.f32v();
        const u8 byte = in.u8v();
        const u32 w1 = v >= 1 ? in.u32v() : 0u;
        const u32 w2 = v >= 2 ? in.u32v() : 0u;
        if (v >= 3) in.drop_text();
        const u32 target = kind != 0 ? gcall<entry::sound_def_find_global>(ctx, key)
                                     : gcall<entry::cue_registry_find_element>(ctx, entry::cue_registry_current.get(), key);
        if (target == 0) continue;
        wr32(data[0] + 4 * j, target);
        wrf(data[1] + 4 * j, value);
        wr8(data[2] + j, byte);
        wr32(data[3] + 4 * j, w1);
        wr32(data[4] + 4 * j, w2);
        ++j;
    }
    if (j < n) {
        for (u32 a = 0; a < cuedef::ARRAY_COUNT; ++a) {
            wr32(rec + cuedef::array_count(a), j);
            if (j == 0) {
                gcall<entry::cxx_operator_delete_array>(ctx, data[a]);
                wr32(rec + cuedef::array_data(a), 0u);
            }
        }
    }
    return true;
}
}  // namespace

// a0 chunk buffer, a1 stream: v0 = 1 when an event was read, 0 when the chunk was refused.
GUEST_FUNCTION(sound_event_chunk_load, 0x08837388) {
    const i32 v = (i32)version_of(ctx.a0());
    if (v > EVENT_VERSION_MAX) return void(ctx.v0() = 0);
    SoundChunkReader in(ctx, ctx.a1());
    const u32 name = in.name();
    if (gcall<entry::sound_def_find_global>(ctx, in.hash(name)) != 0) return void(ctx.v0() = 0);
    const u32 rec = gcall<entry::cxx_operator_new>(ctx, cuedef::size);
    gcall<entry::cue_def_construct>(ctx, rec, name);

    in.into_u32(cuedef::mode.at(rec));
    in.into_f32(cuedef::min_interval.at(rec));
    set(rec, cuedef::play_chance, in.u8v());
    set(rec, cuedef::second_byte, in.u8v());
    in.into_bool(cuedef::flag.at(rec));
    // A count larger than its chunk stops the read: what follows it cannot be found in step.
    if (v >= 1) {
        if (!read_blocks(ctx, in, rec)) return void(ctx.v0() = 0);
        in.into_u32(cuedef::start_event.at(rec));
        if (v >= 4) in.into_u32(cuedef::end_event.at(rec));
    }
    if (!read_entries(ctx, in, rec, v)) return void(ctx.v0() = 0);
    in.drop_text();

    const u32 targets = rd32(rec + cuedef::array_count(0));
    if (get(rec, cuedef::mode) == cuedef::MODE_SHUFFLE && targets != 0) {
        const u32 seq = gcall<entry::cxx_operator_new>(ctx, shuffle_iter::size);
        guest_fill(seq, 0, shuffle_iter::size);
        set(seq, shuffle_iter::count, (i32)targets);
        gcall<entry::shuffle_restart>(ctx, seq);
        set(rec, cuedef::shuffle, seq);
    }
    ctx.v0() = 1;
}

// a0 chunk buffer, a1 stream: v0 = 1 when a line was read, 0 when the chunk was refused.
GUEST_FUNCTION(sound_line_chunk_load, 0x08837B18) {
    const i32 v = (i32)version_of(ctx.a0());
    if (v > LINE_VERSION_MAX) return void(ctx.v0() = 0);
    SoundChunkReader in(ctx, ctx.a1());
    const u32 name = in.name();
    const u32 registry = entry::cue_registry_current.get();
    if (gcall<entry::cue_registry_find_element>(ctx, registry, in.hash(name)) != 0) return void(ctx.v0() = 0);
    const u32 rec = gcall<entry::cxx_operator_new>(ctx, cueelem::size);
    gcall<entry::sound_element_construct>(ctx, rec, name);

    in.into_u32(cueelem::role.at(rec));
    const u32 group_key = in.u32v();
    in.into_u32(cueelem::sound_key.at(rec));
    if (v >= 1) in.into_u32(cueelem::speaker.at(rec));
    if (v >= 2) in.into_f32(cueelem::subtitle_time.at(rec));
    set(rec, cueelem::params, gcall<entry::cue_registry_find_params>(ctx, entry::cue_registry_current.get(), group_key));

    const u32 c = in.u32v();
    if (c == 0) return void(ctx.v0() = 1);
    if (!in.room_for(c, UNIT_FILE_SIZE) || !alloc_fits(c + 1, 2)) return void(ctx.v0() = 0);
    // The record keeps no count: readers measure the text to its 0 unit, so one is added.
    const u32 units = gcall<entry::cxx_operator_new_array>(ctx, 2 * (c + 1));
    for (u32 i = 0; i < c; ++i) wr16(units + 2 * i, in.u16v());
    wr16(units + 2 * c, 0);
    set(rec, cueelem::subtitle, units);
    ctx.v0() = 1;
}

// a0 chunk buffer, a1 stream: v0 = 1 when a line group was read, 0 when the chunk was refused.
GUEST_FUNCTION(sound_line_group_chunk_load, 0x08837938) {
    const i32 v = (i32)version_of(ctx.a0());
    if (v > GROUP_VERSION_MAX) return void(ctx.v0() = 0);
    SoundChunkReader in(ctx, ctx.a1());
    const u32 name = in.name();
    const u32 name_hash = in.hash(name);
    if (gcall<entry::cue_registry_find_params>(ctx, entry::cue_registry_current.get(), name_hash) != 0) return void(ctx.v0() = 0);
    const u32 rec = gcall<entry::cxx_operator_new>(ctx, elparams::size);
    gcall<entry::element_params_construct>(ctx, rec, name);

    set(rec, elparams::category_name, in.hash(in.name()));
    in.into_f32s(elparams::volume.at(rec), 4);
    in.into_bool(elparams::not_positional.at(rec));
    in.into_bool(elparams::flag.at(rec));
    if (v >= 1) in.into_bool(elparams::no_subtitle.at(rec));
    if (v >= 3) in.into_u32(elparams::mix_key.at(rec));
    in.u16v();
    in.u16v();
    if (v >= 2) in.boolv();
    ctx.v0() = 1;
}

// Chunk handlers: a0 chunk buffer, a1 file handle. The dispatcher calls the line loader itself,
// with a stream it made; the line handler is the image's own wrapper of the same kind.
GUEST_ENTRY_RULE(sound_event_chunk_handler, when chunk_dispatch 0x56454C44 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_event_chunk_handler) { load_through_file_stream<entry::sound_event_chunk_load>(ctx); }
GUEST_FUNCTION_DIRECT(sound_line_chunk_handler) { load_through_file_stream<entry::sound_line_chunk_load>(ctx); }
GUEST_ENTRY_RULE(sound_line_group_chunk_handler, when chunk_dispatch 0x544C4C44 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_line_group_chunk_handler) { load_through_file_stream<entry::sound_line_group_chunk_load>(ctx); }
