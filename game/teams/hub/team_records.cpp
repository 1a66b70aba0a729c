// What the board keeps when play leaves it. The two team records freeze each side's numbers
// when a battle starts from the board, so that gameplay reads steady values while the board's
// objects stand still. The hub snapshot holds a whole turn in a queue record of the save area
// (or in the turn mode's battle copy): which locations and team the turn is at, the flag bytes,
// the plan the machine's team follows, and an object stream with the sound state, one tagged
// chunk per saved board object and a 16-byte zero end.
#include <algorithm>

#include "game/teams/hub/turn_hub.h"
#include "game/campaign/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/save/save_record.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/session/store/store.h"
#include "game/sound/music/entries.h"
#include "game/sound/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/platform/entries.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/teams/control/computer_controller.h"
#include "game/teams/planner/entries.h"
#include "game/teams/planner/planner.h"

namespace {
constexpr u32 OBJECT_CHUNK_TAG = 0x49544E45u;  // "ENTI"
constexpr u32 CHUNK_HEADER_BYTES = 16;
constexpr u32 STREAM_END_BYTES = 16;
constexpr u32 HEADER_BUFFER_BYTES = 512;
constexpr u32 VIEW_MODES_KEPT = 7;  // modes 0 to 6 may be resumed
// The board objects whose state the snapshot carries, by their type id.
constexpr u16 SAVED_TYPES[] = {0x0001, 0x801c, 0x801f, 0x8035, 0x8036, 0x8037, 0x803d};
// Where every saved class keeps its state's reader and writer in its table (the twelfth and
// thirteenth operations).
constexpr VOff VT_STATE_READ = 0x2C_vb, VT_STATE_WRITE = 0x30_vb;
// The save area's stream buffer (a fixed-size write stream): empty it, and take its memory.
constexpr VOff VT_BUFFER_CLEAR = 0x24_vb, VT_BUFFER_TAKE = 0x30_vb;

u32 record_of(u32 h, u32 side) { return h + (side == 0 ? hub::record_side0 : hub::record_side1); }
u8 side_byte(u32 side) {
    return side == 0 ? get(entry::hub_flags, hub_fl::side0_byte) : get(entry::hub_flags, hub_fl::side1_byte);
}
u8 as_byte(u32 v) { return v != 0 ? u8{1} : u8{0}; }

void capture_side(CpuContext& ctx, u32 h, u32 side) {
    const u32 r = record_of(h, side);
    for (u32 off = 0; off < team_rec::size; off += 4) wr32(r + off, 0);
    set(r, team_rec::team, hub::NO_ID);
    const u32 loc = gcall<entry::location_find>(ctx, get(h, hub::target_location));
    const u32 acc = gcall<entry::team_account_find>(ctx, gcall<entry::team_account_id_for_side>(ctx, h, side));
    if (loc != 0 && acc != 0) {
        const u32 id = get(acc, oroot::id);
        const bool owns = get(loc, lnlogic::owner_id) == id;
        set(r, team_rec::team, id);
        set(r, team_rec::units, owns ? static_cast<u32>(get(loc, lnlogic::value)) : get(acc, account::pending));
        set(r, team_rec::attacker, owns ? u8{0} : u8{1});
    }
    set(r, team_rec::chain_value, static_cast<i32>(gcall<entry::team_chain_value>(ctx, side)));
    set(r, team_rec::kind5_factor, gcall_f<entry::team_factor_kind5>(ctx, side));
    set(r, team_rec::kind209_factor, gcall_f<entry::team_factor_kind209>(ctx, side));
    set(r, team_rec::kind208_factor, gcall_f<entry::team_factor_kind208>(ctx, side));
    set(r, team_rec::computer, acc != 0 ? as_byte(gcall<entry::team_played_by_computer>(ctx, acc)) : u8{0});
    set(r, team_rec::kind6, as_byte(gcall<entry::team_has_kind6>(ctx, side)));
    set(r, team_rec::side, side_byte(side));
}

bool view_mode_kept(u32 m) { return m < VIEW_MODES_KEPT && rd8(entry::snapshot_view_mode_keep + m) != 0; }

// The view the saved turn resumes in: the hub's own when it may be kept, else the one the
// current team's twin last saved, else the default.
u32 resume_view(u32 h) {
    if (const u32 m = get(h, hub::view_mode); view_mode_kept(m)) return m;
    if (const u32 twin = owner_replica_find(get(h, hub::current_team)))
        if (const u32 m = get(twin, ownrep::value_3); view_mode_kept(m)) return m;
    return hub::VIEW_MODE_DEFAULT;
}

// The account of the team the machine plays: the current team's, else the next team's; 0 when
// neither is played by the computer.
u32 computer_account(CpuContext& ctx, u32 h) {
    u32 acc = gcall<entry::team_account_find>(ctx, get(h, hub::current_team));
    if (acc != 0 && gcall<entry::team_played_by_computer>(ctx, acc) == 0)
        acc = gcall<entry::team_account_find>(ctx, gcall<entry::team_list_find>(ctx, h));
    return acc != 0 && gcall<entry::team_played_by_computer>(ctx, acc) != 0 ? acc : 0u;
}
u32 computer_plan(CpuContext& ctx, u32 acc) {
    // The machine's plan is the best one its controller's planner has found.
    const u32 c = get(acc, account::controller);
    const u32 planner = c != 0 ? get(c, cctrl::planner) : 0u;
    return planner != 0 ? planner + tplanner::best : 0u;
}

bool saved_type(u32 obj) {
    const u16 t = get(obj, oroot::type_id);
    for (const u16 s : SAVED_TYPES)
        if (s == t) return true;
    return false;
}

// Bytes to the next multiple of four of what the current chunk has moved so far.
u32 pad_bytes(u32 s) { return (0u - get(s, stream_base::transferred)) & 3u; }

void object_write(CpuContext& ctx, u32 obj, u32 s) {
    gcall<entry::chunk_begin_write>(ctx, s, OBJECT_CHUNK_TAG, 0u, 0u);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, oroot::id));
    gcall<entry::stream_write_u16>(ctx, s, static_cast<u32>(get(obj, oroot::type_id)));
    const u32 fill = entry::stream_pad_byte.get();
    gcall<entry::stream_write_bytes>(ctx, s, pad_bytes(s), fill);
    gcall_virtual(ctx, obj, VT_STATE_WRITE, s);
    gcall<entry::stream_write_bytes>(ctx, s, pad_bytes(s), fill);
    gcall<entry::chunk_end_write>(ctx, s);
}

// The object stream goes first into a stream of its own that grows as needed, so that a board
// larger than the buffer is seen whole: it is copied into the buffer only when it fits. A cut
// stream would restore a board with objects missing, so a stream that does not fit leaves the
// buffer empty and the write reports failure.
bool stream_write(CpuContext& ctx, u32 h, u32 q, u32 buffer) {
    gcall_virtual(ctx, buffer, VT_BUFFER_CLEAR, 0u);
    // The record's capacity word, and never more than the buffer holds.
    const i32 allowed = get(q, queue_rec::blob_capacity);
    const u32 held = get(buffer, memwriter::capacity);
    const u32 capacity = allowed < 0 ? 0u : std::min(held, static_cast<u32>(allowed));
    GuestFrame frame(ctx, memstream::size);
    const u32 s = frame.at(0);
    store_memstream_open(s, gcall<entry::cxx_operator_new_array>(ctx, capacity != 0 ? capacity : 4u), capacity, false);
    set(s, memstream::growable, u8{1});
    gcall<entry::music_state_write>(ctx, u32{entry::music_set_table}, s);
    keyed_lists_walk(ctx, entry::game_objects, Flavour::game, [&](u32 obj) {
        if (saved_type(obj)) gcall<entry::snapshot_object_write>(ctx, h, obj, s);
    });
    gcall<entry::stream_write_bytes>(ctx, s, STREAM_END_BYTES, 0u);
    const u32 used = get(s, memstream::position);
    bool fits = used <= capacity;
    if (fits) {
        const u32 data = gcall_virtual(ctx, buffer, VT_BUFFER_TAKE, capacity);
        fits = data != 0;
        if (fits) gcall<entry::vfpu_block_copy>(ctx, data, get(s, memstream::buffer), used);
    } else {
        log_printf("hub snapshot: the board's object stream takes %u bytes, more than the %u of the save's buffer; not saved",
                   used, capacity);
    }
    gcall<entry::cxx_operator_delete_array>(ctx, get(s, memstream::buffer));
    return fits;
}

bool snapshot_write(CpuContext& ctx, u32 h, u32 q) {
    const u32 f = entry::hub_flags;
    set(q, queue_rec::new_campaign, get(h, hub::new_campaign));
    set(q, queue_rec::map_key, entry::turn_map_key.get());
    set(q, queue_rec::side_word, entry::campaign_side_word.get());
    set(q, queue_rec::variant_word, entry::campaign_variant_word.get());
    set(q, queue_rec::first_snapshot, get(f, hub_fl::first_snapshot));
    set(q, queue_rec::current_team, get(h, hub::current_team));
    set(q, queue_rec::keep_turn, get(f, hub_fl::keep_turn));
    set(q, queue_rec::side0_byte, get(f, hub_fl::side0_byte));
    set(q, queue_rec::source_location, get(h, hub::source_location));
    set(q, queue_rec::record_select, static_cast<u32>(entry::hub_table_select.get()));
    set(q, queue_rec::phase_code, static_cast<u32>(get(h, hub::phase_code)));
    set(q, queue_rec::target_location, get(h, hub::target_location));
    set(q, queue_rec::side1_byte, get(f, hub_fl::side1_byte));
    set(q, queue_rec::resume_view, resume_view(h));
    if (const u32 acc = computer_account(ctx, h))
        if (const u32 plan = computer_plan(ctx, acc)) gcall<entry::team_plan_assign>(ctx, q + queue_rec::plan, plan);
    const u32 buffer = get(q, queue_rec::blob);
    return buffer == 0 || stream_write(ctx, h, q, buffer);
}

// The chunks of an object stream back into the live objects they name. The lengths come from a
// save: a chunk must hold at least its header and lie inside what the stream still holds, and
// an object's reader reads through a stream that ends with its chunk; anything else ends the
// read. A chunk of another tag, or for an object that is gone, is passed over.
void objects_read(CpuContext& ctx, u32 s) {
    if (get(s, stream_base::vtable) != entry::memstream_vtable) return;  // the chunks are measured in memory
    const u32 header = gcall<entry::mem_alloc_checked>(ctx, HEADER_BUFFER_BYTES);
    if (header == 0) return;
    const u32 data = get(s, memstream::buffer);
    GuestFrame frame(ctx, memstream::size + 8);
    const u32 body = frame.at(0), words = frame.at(memstream::size);
    LoopBound bound("hub snapshot chunks", 0x100000u);
    while (stream_bytes_left(s) >= 4) {
        bound.step();
        const u32 start = get(s, memstream::position);
        if (gcall<entry::chunk_read_tag>(ctx, s, header) == 0) break;
        if (stream_bytes_left(s) < CHUNK_HEADER_BYTES - 4) break;
        gcall<entry::chunk_read_payload>(ctx, s, header, CHUNK_HEADER_BYTES);
        const u32 length = rd32(header + 4);
        if (length < CHUNK_HEADER_BYTES || length - CHUNK_HEADER_BYTES > stream_bytes_left(s)) {
            log_printf("hub snapshot: a chunk of %u bytes at %u does not fit the stream; the rest is not read", length, start);
            break;
        }
        const u32 body_at = start + CHUNK_HEADER_BYTES, body_len = length - CHUNK_HEADER_BYTES;
        if (rd32(header) == OBJECT_CHUNK_TAG && body_len >= 8) {
            store_memstream_open(body, data + body_at, body_len, true);
            wr32(words, OBJECT_ID_NONE);
            wr32(words + 4, 0);
            gcall<entry::stream_read_u32>(ctx, body, words);
            gcall<entry::stream_read_u32>(ctx, body, words + 4);
            const u32 id = rd32(words);
            const u32 obj = id != OBJECT_ID_NONE ? id_table_find(entry::game_objects_by_id, id, true, Flavour::game) : 0u;
            if (obj != 0) {
                gcall<entry::stream_slot3_if_nonzero>(ctx, body, pad_bytes(body));
                gcall_virtual(ctx, obj, VT_STATE_READ, body);
            }
        }
        set(s, memstream::position, body_at + body_len);
        set(s, stream_base::chunk_state, static_cast<i32>(ChunkState::idle));
    }
    gcall<entry::mem_free>(ctx, header);
}

bool snapshot_restore(CpuContext& ctx, u32 h, u32 q) {
    const u32 f = entry::hub_flags, in = entry::hub_input;
    set(h, hub::new_campaign, get(q, queue_rec::new_campaign));
    set(h, hub::current_team, get(q, queue_rec::current_team));
    set(h, hub::source_location, get(q, queue_rec::source_location));
    set(h, hub::view_mode, get(q, queue_rec::resume_view));
    set(h, hub::target_location, get(q, queue_rec::target_location));
    set(f, hub_fl::first_snapshot, get(q, queue_rec::first_snapshot));
    set(f, hub_fl::keep_turn, get(q, queue_rec::keep_turn));
    set(f, hub_fl::side0_byte, get(q, queue_rec::side0_byte));
    set(f, hub_fl::side1_byte, get(q, queue_rec::side1_byte));
    set(in, hub_in::source_location, get(q, queue_rec::source_location));
    set(in, hub_in::selected_location, get(q, queue_rec::target_location));
    set(in, hub_in::forced_view, get(q, queue_rec::resume_view));
    set(h, hub::phase_code, hub::PHASE_COUNT);
    set(h, hub::current, 0u);
    bool read = false;
    if (const u32 buffer = get(q, queue_rec::blob)) {
        GuestFrame frame(ctx, memstream::size);
        const u32 s = frame.at(0);
        store_memstream_open(s, get(buffer, memwriter::base), get(buffer, memwriter::bytes_written), true);
        gcall<entry::music_state_read>(ctx, u32{entry::music_set_table}, s);
        gcall<entry::snapshot_objects_read>(ctx, h, s);
        read = true;
    }
    entry::team_first_code.set(gcall<entry::team_code_for_side>(ctx, get(q, queue_rec::side_word), get(q, queue_rec::variant_word)));
    if (const u32 acc = computer_account(ctx, h))
        if (const u32 plan = computer_plan(ctx, acc)) gcall<entry::team_plan_assign>(ctx, plan, q + queue_rec::plan);
    set(in, hub_in::requested_phase, static_cast<i32>(get(q, queue_rec::phase_code)));
    gcall<entry::turn_hub_phase_switch>(ctx, h);
    gcall<entry::location_groups_update_all>(ctx);
    return read;
}
}  // namespace

// a0 the hub: both sides' records from the live board, unless a battle already runs.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_records_capture) {
    const u32 h = ctx.a0();
    if (entry::turn_battle_in_progress.get() != 0) return;
    for (u32 side = 0; side < 2; ++side) capture_side(ctx, h, side);
}
// a0 the hub, a1 the queue record; v0 1 when the snapshot went in whole (the record's valid
// byte is the caller's).
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_snapshot_write) { ctx.v0() = snapshot_write(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }
// a0 the hub (not read), a1 the object, a2 the stream: the object's chunk.
GUEST_FUNCTION_ENTRY_UNKNOWN(snapshot_object_write) { object_write(ctx, ctx.a1(), ctx.a2()); }
// a0 the hub, a1 the queue record; v0 1 when the record had an object stream to read.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_snapshot_restore) { ctx.v0() = snapshot_restore(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }
// a0 the hub (not read), a1 a memory stream over an object stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(snapshot_objects_read) { objects_read(ctx, ctx.a1()); }
