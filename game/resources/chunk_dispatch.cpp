// One chunk of a resource file: its tag and the tag's fixed part are read into a buffer on the
// guest stack, the tag's handler gets the buffer and the file handle, and the stream then moves
// to the chunk's end whatever the handler read. A chunk whose length cannot be right (shorter
// than its fixed part, 2 GB or more, or running past the end of the file) reaches no handler:
// the stream is failed instead, so the loop ends as it would after a failed read.
#include <array>
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/logic/core/entries.h"
#include "game/platform/platform.h"
#include "game/resources/anim/entries.h"
#include "game/resources/cutscene/entries.h"
#include "game/resources/display/entries.h"
#include "game/resources/resources.h"
#include "game/resources/sound/entries.h"
#include "game/resources/world/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
using Handler = void (*)(CpuContext&, u32 buffer, u32 handle);

template <const GuestEntry& E>
void run(CpuContext& ctx, u32 buffer, u32 handle) {
    gcall<E>(ctx, buffer, handle);
}

struct TagRow {
    u32 tag;
    u32 fixed;        // bytes read before the handler, tag and length included
    Handler handler;  // null: read and passed over
};

// Every tag the game's resource files use, in the order of their four characters.
const std::array<TagRow, 78> kTags{{
    {chunk_tag("ATBL"), 24, run<entry::anim_table_slot_chunk_handler>},
    {chunk_tag("ATEX"), 16, run<entry::anim_table_chunk_handler>},
    {chunk_tag("AXAT"), 16, run<entry::axat_chunk_handler>},
    {chunk_tag("BLUE"), 16, run<entry::registry_chunk_handler>},
    {chunk_tag("CRNA"), 20, run<entry::crna_chunk_handler>},
    {chunk_tag("CTAC"), 24, run<entry::cutscene_actor_chunk_handler>},
    {chunk_tag("CTAT"), 20, run<entry::cutscene_attachment_chunk_handler>},
    {chunk_tag("CTEV"), 24, run<entry::cutscene_event_chunk_load>},
    {chunk_tag("CTTR"), 20, run<entry::cutscene_track_chunk_handler>},
    {chunk_tag("CUTS"), 36, run<entry::cutscene_chunk_handler>},
    {chunk_tag("DLEV"), 16, run<entry::sound_event_chunk_handler>},
    {chunk_tag("DLLN"), 16, nullptr},  // handled ahead of the table (it gets a stream of its own)
    {chunk_tag("DLLT"), 16, run<entry::sound_line_group_chunk_handler>},
    {chunk_tag("EMOD"), 20, run<entry::emod_chunk_load>},
    {chunk_tag("ENGU"), 16, nullptr},
    {chunk_tag("ENTI"), 24, run<entry::entity_chunk_load>},
    {chunk_tag("ENTT"), 32, nullptr},
    {chunk_tag("FNFO"), 16, run<entry::file_info_chunk_load>},
    {chunk_tag("FNTK"), 16, run<entry::font_kerning_chunk_load>},
    {chunk_tag("FOG "), 16, run<entry::fog_chunk_load>},
    {chunk_tag("FONT"), 16, run<entry::font_chunk_load>},
    {chunk_tag("FRAG"), 16, run<entry::frag_chunk_load>},
    {chunk_tag("FXET"), 20, run<entry::effect_def_chunk_handler>},
    {chunk_tag("FXPT"), 20, run<entry::particle_def_chunk_handler>},
    {chunk_tag("FXST"), 20, run<entry::emitter_def_chunk_handler>},
    {chunk_tag("GISN"), 116, run<entry::gisn_chunk_load>},
    {chunk_tag("HANM"), 16, run<entry::hanm_chunk_load>},
    {chunk_tag("HCAN"), 44, run<entry::hcan_chunk_load>},
    {chunk_tag("HMPT"), 20, run<entry::hmpt_chunk_load>},
    {chunk_tag("HSBB"), 16, run<entry::hsbb_chunk_load>},
    {chunk_tag("HSKL"), 16, run<entry::hskl_chunk_load>},
    {chunk_tag("HSKN"), 24, run<entry::hskn_chunk_load>},
    {chunk_tag("HSND"), 20, run<entry::hsnd_chunk_load>},
    {chunk_tag("HTXT"), 20, run<entry::text_table_chunk_load>},
    {chunk_tag("LBAB"), 16, run<entry::lbab_chunk_load>},
    {chunk_tag("LITE"), 32, run<entry::lite_chunk_load>},
    {chunk_tag("LTXT"), 20, run<entry::localized_text_chunk_load>},
    {chunk_tag("LVIS"), 20, nullptr},
    {chunk_tag("MLIN"), 20, run<entry::mlin_chunk_load>},
    {chunk_tag("MMUS"), 20, run<entry::music_table_chunk_load>},
    {chunk_tag("MRNM"), 16, nullptr},
    {chunk_tag("MRVB"), 24, run<entry::reverb_map_chunk_load>},
    {chunk_tag("MTNM"), 20, nullptr},
    {chunk_tag("MTRL"), 20, run<entry::material_chunk_load>},
    {chunk_tag("NAV1"), 24, run<entry::graph_chunk_handler>},
    {chunk_tag("PADD"), 16, run<entry::padding_chunk_load>},
    {chunk_tag("PBLR"), 16, run<entry::pblr_chunk_load>},
    {chunk_tag("PFLT"), 16, run<entry::pflt_chunk_load>},
    {chunk_tag("PHEN"), 40, run<entry::env_chunk_handler>},
    {chunk_tag("PHON"), 20, nullptr},
    {chunk_tag("PTXT"), 24, nullptr},
    {chunk_tag("REND"), 16, run<entry::rend_chunk_load>},
    {chunk_tag("RSCF"), 28, run<entry::model_resource_chunk_load>},
    {chunk_tag("RSFL"), 20, run<entry::rsfl_chunk_load>},
    {chunk_tag("SBSN"), 24, run<entry::zone_chunk_load>},
    {chunk_tag("SDEV"), 16, run<entry::sound_def_chunk_handler>},
    {chunk_tag("SDGS"), 16, run<entry::sdgs_chunk_load>},
    {chunk_tag("SDMA"), 16, run<entry::sound_alias_chunk_handler>},
    {chunk_tag("SDMX"), 16, run<entry::sound_mixer_chunk_handler>},
    {chunk_tag("SDPH"), 16, run<entry::sound_emitter_chunk_handler>},
    {chunk_tag("SDSM"), 16, run<entry::sound_sample_def_chunk_handler>},
    {chunk_tag("SHAP"), 16, run<entry::model_def_chunk_load>},
    {chunk_tag("SHPD"), 16, run<entry::model_def_bounds_chunk_load>},
    {chunk_tag("SHSN"), 20, run<entry::sound_key_table_chunk_load>},
    {chunk_tag("SKYB"), 28, run<entry::sky_chunk_load>},
    {chunk_tag("SMSG"), 20, run<entry::event_table_chunk_load>},
    {chunk_tag("STPS"), 64, run<entry::stps_chunk_load>},
    {chunk_tag("SUBT"), 16, run<entry::subt_chunk_load>},
    {chunk_tag("TEXT"), 20, run<entry::texture_names_chunk_load>},
    {chunk_tag("TTXT"), 20, run<entry::bank_chunk_load>},
    {chunk_tag("TXAN"), 16, run<entry::texanim_chunk_load>},
    {chunk_tag("TXFL"), 20, run<entry::texture_flags_chunk_load>},
    {chunk_tag("UIAN"), 16, run<entry::ui_anim_chunk_load>},
    {chunk_tag("UIAU"), 16, run<entry::ui_sound_chunk_load>},
    {chunk_tag("UIMP"), 16, run<entry::ui_widget_chunk_load>},
    {chunk_tag("UITP"), 16, run<entry::ui_text_pack_chunk_load>},
    {chunk_tag("WPSG"), 16, run<entry::nodegraph_chunk_load>},
    {chunk_tag("WTHR"), 16, run<entry::weather_chunk_load>},
}};

const TagRow* find_tag(u32 tag) {
    for (const TagRow& row : kTags)
        if (row.tag == tag) return &row;
    return nullptr;
}

u32 tell(CpuContext& ctx, u32 s) { return gcall_virtual(ctx, s, stream_slot::tell); }

// Where the file behind `handle` ends at the latest, when the file table knows: a plain read
// counts the bytes of the file itself; a decoding read counts bytes whose total no header gives,
// but no more than its coded stream can still produce.
u64 file_limit(CpuContext& ctx, u32 handle) {
    constexpr u64 unknown = ~u64{0};
    if (handle >= FILE_HANDLES) return unknown;
    const u32 record = entry::file_handles + FILE_HANDLE_SIZE * handle, mode = rd32(record);
    if (rd8(entry::handle_direct + handle) != 0 || mode == FILE_MODE_PLAIN) return rd32(entry::slot_file_size + 4 * handle);
    if (mode != FILE_MODE_DECODE) return unknown;
    const u64 at = gcall<entry::file_position>(ctx, handle);
    return at + codec_output_most(record + HUFF_READER_OFFSET);
}

// Refuses the chunk just read when its span is wrong: the stream is failed and nothing more of
// this file is read. True when the chunk may be handled.
bool accept_span(CpuContext& ctx, u32 s, u32 buf, u32 handle, u32 start, u32 fixed) {
    const u32 length = get(buf, chunk_head::length);
    if (chunk_span_ok(start, length, fixed, file_limit(ctx, handle))) return true;
    log_printf("resources: chunk %08X at byte %u has length %u (fixed part %u), file read stopped", get(buf, chunk_head::tag),
               start, length, fixed);
    set(s, stream_base::chunk_state, (i32)ChunkState::failed);
    return false;
}

// The handler's view of its chunk, kept for the duration of one handler call (a handler may load a
// further file, whose chunks take the words over until it returns).
class HandledChunk {
public:
    HandledChunk(u32 handle, u32 end)
        : end_(entry::loader_chunk_end.get()), handle_(entry::loader_chunk_handle.get()), open_(entry::loader_chunk_open.get()) {
        entry::loader_chunk_end.set(end);
        entry::loader_chunk_handle.set(handle);
        entry::loader_chunk_open.set(1);
    }
    ~HandledChunk() {
        entry::loader_chunk_end.set(end_);
        entry::loader_chunk_handle.set(handle_);
        entry::loader_chunk_open.set(open_);
    }
    HandledChunk(const HandledChunk&) = delete;
    HandledChunk& operator=(const HandledChunk&) = delete;

private:
    u32 end_, handle_;
    u8 open_;
};
}  // namespace

bool chunk_span_ok(u32 start, u32 length, u32 fixed, u64 limit) {
    return length >= fixed && length < CHUNK_LENGTH_LIMIT && (u64)start + length <= limit;
}

bool chunk_room_for(CpuContext& ctx, u32 handle, u32 count, u32 record_size) {
    return (u64)count * record_size <= chunk_bytes_left(ctx, handle);
}

// a0 stream: v0 = 1 after a chunk was handled or passed over, 0 at the end of the chunk list or
// once the stream has failed.
GUEST_FUNCTION(chunk_dispatch, 0x0883C210) {
    const u32 s = ctx.a0();
    GuestFrame frame(ctx, CHUNK_BUFFER_SIZE);
    const u32 buf = frame.at(0);
    guest_fill(buf, 0, CHUNK_BUFFER_SIZE);
    const u32 handle = gcall_virtual(ctx, s, stream_slot::handle);
    const u32 start = tell(ctx, s);
    if (gcall<entry::chunk_read_tag>(ctx, s, buf) == 0) return void(ctx.v0() = 0);
    const u32 tag = get(buf, chunk_head::tag);
    entry::current_chunk_tag.set(tag);
    const TagRow* row = find_tag(tag);
    if (tag == chunk_tag("DLLN")) {
        gcall<entry::chunk_read_payload>(ctx, s, buf, chunk_head::size);
        if (accept_span(ctx, s, buf, handle, start, chunk_head::size)) {
            // The handler walks the chunks nested in this one on a stream of its own; only the
            // outer stream decides where the next chunk starts.
            HandledChunk open(handle, start + get(buf, chunk_head::length));
            LoaderFileStream inner(ctx, handle);
            gcall<entry::sound_line_chunk_load>(ctx, buf, inner.stream(), handle);
        }
    } else if (row != nullptr) {
        gcall<entry::chunk_read_payload>(ctx, s, buf, row->fixed);
        if (accept_span(ctx, s, buf, handle, start, row->fixed) && row->handler != nullptr) {
            HandledChunk open(handle, start + get(buf, chunk_head::length));
            row->handler(ctx, buf, handle);
        }
    } else {
        // The hook may read the fixed part itself; otherwise the plain 16-byte header is read.
        if (const u32 hook = entry::unknown_chunk_hook.get(); hook != 0) gcall_addr(ctx, hook, buf, s);
        if (get(s, stream_base::chunk_state) != (i32)ChunkState::header)
            gcall<entry::chunk_read_payload>(ctx, s, buf, chunk_head::size);
        accept_span(ctx, s, buf, handle, start, chunk_head::size);
    }
    gcall<entry::chunk_skip>(ctx, s);
    ctx.v0() = 1;
}

// "PADD": a0 chunk buffer, a1 file handle: passes over the bytes behind the 16 already read.
GUEST_ENTRY_RULE(padding_chunk_load, when chunk_dispatch 0x44444150 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(padding_chunk_load) {
    const u32 length = get(ctx.a0(), chunk_head::length);
    if (length > chunk_head::size) gcall<entry::file_skip>(ctx, ctx.a1(), length - chunk_head::size);
    ctx.v0() = 1;
}
