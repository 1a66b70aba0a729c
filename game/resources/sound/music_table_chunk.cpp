// "MMUS": the music table in one chunk: every track with its name, levels, thirteen state slots
// and named cues. One table at a time: while it holds tracks a further chunk is refused.
#include "game/resources/sound/sound_chunks.h"
#include "game/sound/music/entries.h"

namespace {
constexpr u32 CONTEXT_MUSIC = 9;
constexpr u32 FLAG_REPORT_ZERO = 1;
constexpr u32 OLD_WORD3 = 4;
// Fewest bytes one track takes on file (empty name, word, three levels, eleven state slots, cue
// count), and one cue (an empty name).
constexpr u32 TRACK_FILE_SIZE = 4 + 4 + 12 + 11 * music_track::STATE_SIZE + 4, CUE_FILE_SIZE = 4;

namespace music_head {
constexpr Field<u32, 16> track_count;
}

// The cue block: a count word, then `count` cues with cleared names. `out` receives the first
// cue (behind the count word), or 0 for no cues.
void cue_array_alloc(CpuContext& ctx, u32 out, u32 count) {
    if (count == 0) return wr32(out, 0u);
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, count * music_cue::size + 4);
    wr32(block, count);
    guest_fill(block + 4, 0, count * music_cue::size);
    wr32(out, block + 4);
}

void read_state(SoundChunkReader& in, u32 slot) {
    in.into_u32(slot);
    in.into_u32(slot + 4);
    in.into_f32(slot + 8);
    in.into_f32(slot + 12);
}

// One track; false when its cue count cannot be right for the chunk (the track then has none).
bool read_track(CpuContext& ctx, SoundChunkReader& in, u32 t, i32 v) {
    gcall<entry::stream_read_string_copy>(ctx, in.stream(), t + music_track::name);
    in.into_u32(music_track::word.at(t));
    const u32 lv = t + music_track::levels;
    const auto level = [lv](u32 i) { return lv + 4 * i; };  // the track's eight level floats
    in.into_f32s(level(0), 3);
    if (v >= 4) {
        in.into_f32s(level(3), 4);
    } else {
        wrf(level(3), rdf(level(1)));
        wrf(level(4), rdf(level(2)));
        wrf(level(5), rdf(level(1)));
        wrf(level(6), rdf(level(2)));
    }
    if (v >= 1) {
        in.into_f32(level(7));
    } else {
        wrf(level(7), entry::music_level_default.get());
    }

    set(t, music_track::word2, v >= 3 ? in.u32v() : 0u);
    set(t, music_track::word3, v >= 5 ? in.u32v() : OLD_WORD3);
    for (u32 k = 0; k < music_track::STATE_COUNT; ++k) {
        const u32 slot = t + music_track::states + k * music_track::STATE_SIZE;
        if (v < 2 && (k == 2 || k == 3)) {
            // Older files carry no slots 2 and 3: both repeat slot 1.
            for (u32 b = 0; b < music_track::STATE_SIZE; b += 4) wr32(slot + b, rd32(t + music_track::states + music_track::STATE_SIZE + b));
            continue;
        }
        read_state(in, slot);
    }
    const u32 c = in.u32v();
    set(t, music_track::cue_count, c);
    set(t, music_track::cues, 0u);
    if (c == 0) return true;
    if (!in.room_for(c, CUE_FILE_SIZE) || !alloc_fits(c, music_cue::size, 4)) {
        set(t, music_track::cue_count, 0u);
        return false;
    }
    cue_array_alloc(ctx, music_track::cues.at(t), c);
    const u32 cues = get(t, music_track::cues);
    for (u32 i = 0; i < c; ++i) {
        const u32 cue = cues + i * music_cue::size;
        gcall<entry::stream_read_string_copy>(ctx, in.stream(), cue + music_cue::name);
        if (v >= 1) {
            in.into_f32(music_cue::value.at(cue));
        } else {
            set(cue, music_cue::value, entry::music_level_default.get());
        }
    }
    return true;
}
}  // namespace

// a0 chunk buffer, a1 file handle: v0 = 0 when refused; after a load 1, or 0 when the chunk's
// flags ask for it.
GUEST_FUNCTION(music_table_chunk_load, 0x0883D954) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    LoaderFileStream fs(ctx, handle);
    const u32 s = fs.stream();
    const u32 table = entry::music_set_table;
    if (get(table, music_table::count) != 0) return void(ctx.v0() = 0);
    const i32 v = (i32)get(buf, chunk_head::version);
    const u32 n = get(buf, music_head::track_count);
    SoundChunkReader in(ctx, s);
    // A track count larger than the chunk loads nothing.
    if (!in.room_for(n, TRACK_FILE_SIZE)) return void(ctx.v0() = 0);
    gcall<entry::context_id_push>(ctx, CONTEXT_MUSIC);
    const u32 tracks = gcall<entry::music_set_table_alloc>(ctx, table, n);
    gcall<entry::music_next_cache_reset>(ctx);
    bool ok = true;
    for (u32 i = 0; i < n && ok; ++i) ok = read_track(ctx, in, tracks + i * music_track::size, v);
    gcall<entry::context_id_pop>(ctx);
    ctx.v0() = ok && (get(buf, chunk_head::flags) & FLAG_REPORT_ZERO) == 0 ? 1u : 0u;
}
