// The timed event dispatch's data in chunks: "SMSG" fills one of its two event tables from a
// resource file (per slot, the handler records the slot runs), and "SMGM" carries its queue of
// waiting records in the session messages.
#include <algorithm>
#include "game/engine/streams.h"
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/platform/entries.h"
#include "game/resources/resources.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 CONTEXT_EVENTS = 18;
constexpr u32 TABLES = 2;
constexpr u32 FLAG_RECORD_TAIL = 1u;
constexpr u32 SLOT_COUNT_MAX = 0xFFFFu;
constexpr u32 SMGM_VERSION = 1, SMGM_VERSION_LIMIT = 2;

namespace smsg_head {
constexpr Field<u16, 8> version;
constexpr Field<u16, 10> padded;
constexpr Field<u32, 12> flags;
constexpr Field<u32, 16> slot_count;
}  // namespace smsg_head

// Reads a chunk's payload from its file handle into words of a small frame.
class HandleWords {
public:
    HandleWords(CpuContext& ctx, u32 handle) : ctx_(ctx), handle_(handle), frame_(ctx, 8), scratch_(frame_.base()) {}
    u32 word(u32 n = 4) {
        wr32(scratch_, 0);
        gcall<entry::file_read>(ctx_, handle_, scratch_, n);
        return rd32(scratch_);
    }
    void into(u32 dst, u32 n) { gcall<entry::file_read>(ctx_, handle_, dst, n); }
    void skip(u32 n) { gcall<entry::file_skip>(ctx_, handle_, n); }
    u32 left() { return chunk_bytes_left(ctx_, handle_); }

private:
    CpuContext& ctx_;
    u32 handle_;
    GuestFrame frame_;
    u32 scratch_;
};

// Bytes of a record's fields on file for a version (data not counted).
u32 record_fields_size(u32 v, bool tail) {
    if (v == 0) return 8;
    return 8 + (v >= 3 ? 4u : 0u) + (v >= 5 ? 4u : 0u) + (v >= 6 ? 4u : 0u) + (v >= 4 && tail ? 4u : 0u);
}

// One record of version 1 and up; false when the chunk has no room left for it.
bool read_record(CpuContext& ctx, HandleWords& in, u32 rec, u32 v, bool tail) {
    if (in.left() < record_fields_size(v, tail)) return false;
    set(rec, evrecord::kind, (u16)in.word(2));
    const u32 data_size = in.word(2) & 0xFFFFu;
    set(rec, evrecord::payload_size, (u16)data_size);
    set(rec, evrecord::target, in.word());
    if (v >= 3) in.into(evrecord::delay.at(rec), 4);
    if (v >= 5) in.into(evrecord::chance.at(rec), 4);
    if (v >= 6) set(rec, evrecord::condition, in.word());
    if (v >= 4 && tail) in.skip(4);
    set(rec, evrecord::payload, 0u);
    if (data_size == 0) return true;
    const u32 rounded = (data_size + 3) & ~3u;
    if (in.left() < rounded) {
        set(rec, evrecord::payload_size, u16{0});
        return false;
    }
    gcall<entry::mem_alloc_array_aligned>(ctx, evrecord::payload.at(rec), rounded, 1u, 4u);
    if (const u32 data = get(rec, evrecord::payload); data != 0) in.into(data, rounded);
    return true;
}

// The oldest layout: kind, a dropped half-word and the target; everything else at its default.
bool read_record_v0(HandleWords& in, u32 rec) {
    if (in.left() < record_fields_size(0, false)) return false;
    set(rec, evrecord::kind, u16{0});
    set(rec, evrecord::payload_size, u16{0});
    set(rec, evrecord::target, 0u);
    set(rec, evrecord::payload, 0u);
    set(rec, evrecord::delay, 0.0f);
    // The oldest layout gives no chance: ours is the one that always fires.
    set(rec, evrecord::chance, entry::event_chance_always.get());
    set(rec, evrecord::condition, 0u);
    set(rec, evrecord::kind, (u16)in.word(2));
    in.word(2);
    set(rec, evrecord::target, in.word());
    return true;
}

// The queue's two counts, kept inside the slot array.
u32 waiting_count(u32 d) { return std::min(get(d, evdispatch::queued), evdispatch::SLOTS); }
u32 due_count(u32 d) { return std::min(get(d, evdispatch::ready), evdispatch::SLOTS); }
u32 slot_at(u32 d, u32 i) { return d + evdispatch::slots + evdispatch::slot_size * i; }
}  // namespace

// a0 chunk buffer, a1 file handle: v0 = 1 when read, 0 when the table index or the slot count
// cannot be right (nothing of the tables changes then).
GUEST_ENTRY_RULE(event_table_chunk_load, when chunk_dispatch 0x47534D53 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(event_table_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    const u32 v = get(buf, smsg_head::version);
    const bool tail = (get(buf, smsg_head::flags) & FLAG_RECORD_TAIL) != 0;
    const u32 slot_word = get(buf, smsg_head::slot_count);
    HandleWords in(ctx, handle);
    u32 index = 0;
    if (v >= 2) index = in.word();
    if (index >= TABLES) return void(ctx.v0() = 0);
    // A count the table's 16-bit slot count cannot hold would read past its count bytes.
    if (slot_word > SLOT_COUNT_MAX || slot_word > in.left()) return void(ctx.v0() = 0);
    const u32 table = entry::timed_event_dispatch + evdispatch::table_size * index;
    gcall<entry::event_table_alloc>(ctx, table, slot_word);
    const u32 slots = get(table, evtable::id_count);
    const u32 counts = get(table, evtable::counts), lists = get(table, evtable::lists);
    if (slots == 0 || counts == 0 || lists == 0) return void(ctx.v0() = 1);
    in.into(counts, slots);
    if (get(buf, smsg_head::padded) != 0) {
        const u32 pad = (4 - slots % 4) % 4;
        if (pad != 0) in.skip(pad);
    }
    bool room = true;
    for (u32 s = 0; s < slots; ++s) {
        const u32 slot = lists + 4 * s;
        const u32 n = room ? rd8(counts + s) : 0u;
        if (n == 0) {
            wr8(counts + s, 0);
            wr32(slot, 0);
            continue;
        }
        wr32(slot, 0);
        gcall<entry::context_id_push>(ctx, CONTEXT_EVENTS);
        gcall<entry::event_param_array_alloc>(ctx, slot, n);
        if (v == 0) gcall<entry::context_id_pop>(ctx);
        const u32 records = rd32(slot);
        u32 done = 0;
        for (; records != 0 && done < n; ++done) {
            const u32 rec = records + evrecord::size * done;
            if (!(v == 0 ? read_record_v0(in, rec) : read_record(ctx, in, rec, v, tail))) break;
        }
        if (v != 0) gcall<entry::context_id_pop>(ctx);
        // A chunk that ends inside a slot keeps the records read in full; later slots stay empty.
        if (done < n) {
            wr8(counts + s, (u8)done);
            room = false;
        }
    }
    ctx.v0() = 1;
}

// a0 stream: writes the queue as one "SMGM" chunk, nothing when it is empty.
GUEST_ENTRY_RULE(event_queue_chunk_write, calls chunk_begin_write stream_write_u32 stream_write_u16 stream_write_u16 stream_write_f32 stream_write_u32 chunk_end_write)
GUEST_FUNCTION_ENTRY_UNKNOWN(event_queue_chunk_write) {
    const u32 s = ctx.a0();
    const u32 d = entry::timed_event_dispatch;
    const u32 a = waiting_count(d), b = due_count(d);
    if (a == 0 && b == 0) return;
    gcall<entry::chunk_begin_write>(ctx, s, chunk_tag("SMGM"), SMGM_VERSION, 0u);
    gcall<entry::stream_write_u32>(ctx, s, a + b);
    auto write_slot = [&](u32 slot) {
        gcall<entry::stream_write_u16>(ctx, s, (u32)get(slot, evslot::id));
        gcall<entry::stream_write_u16>(ctx, s, (u32)get(slot, evslot::index));
        gcall<entry::stream_write_f32>(ctx, s, get(slot, evslot::delay));
        gcall<entry::stream_write_u32>(ctx, s, get(slot, evslot::source));
    };
    for (u32 i = 0; i < a; ++i) write_slot(slot_at(d, i));
    for (u32 i = 0; i < b; ++i) write_slot(slot_at(d, evdispatch::SLOTS - 1 - i));
    gcall<entry::chunk_end_write>(ctx, s);
}

// a0 chunk header (already read), a1 stream: v0 = 1 when the queue was read. The entries become
// the receiver's own waiting queue; a total that does not fit beside the entries that came due
// is refused and nothing is read.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_queue_chunk_read) {
    const u32 head = ctx.a0(), s = ctx.a1();
    if (get(head, chunk_head::version) >= SMGM_VERSION_LIMIT) return void(ctx.v0() = 0);
    const u32 d = entry::timed_event_dispatch;
    const u32 total = stream_word(ctx, s);
    if (total > evdispatch::SLOTS - due_count(d)) return void(ctx.v0() = 0);
    set(d, evdispatch::queued, total);
    for (u32 i = 0; i < total; ++i) {
        const u32 slot = slot_at(d, i);
        gcall<entry::stream_read_u16>(ctx, s, evslot::id.at(slot));
        gcall<entry::stream_read_u16>(ctx, s, evslot::index.at(slot));
        gcall<entry::stream_read_u32>(ctx, s, evslot::delay.at(slot));
        gcall<entry::stream_read_u32>(ctx, s, evslot::source.at(slot));
    }
    ctx.v0() = 1;
}
