// Animation sequences and their steps: construction, destruction and the read operations that
// carry a resource file's "AXAT" chunk; the global table of sequences and the chunk's loader.
//
// Reading stays inside the chunk: every read first asks whether the chunk being handled still
// holds its bytes. A read that would pass the chunk's end is not made and the stream is marked
// failed, so nothing more is read from it and the loader keeps only the sequences it finished.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/anim_sequence.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/resources/resources.h"

namespace {
namespace seq = anim_sequence;
namespace step = anim_step;

// The most bytes a name takes in the reader's buffer; a longer stored name is cut to one byte
// less and read on to its end.
constexpr u32 NAME_BUFFER = 512;
// Longer step chains than the chunk could describe are only reached through broken links.
constexpr u32 STEP_CHAIN_LIMIT = 1u << 24;

class AxatIn {
public:
    AxatIn(CpuContext& ctx, u32 stream) : ctx_(ctx), s_(stream), frame_(ctx, 8), scratch_(frame_.base()) {}
    bool ok() const { return get(s_, stream_base::chunk_state) != (i32)ChunkState::failed; }
    // True when `count` items of `bytes` each may still be read; otherwise the stream fails.
    bool room(u32 count, u32 bytes) {
        if (!ok()) return false;
        if (chunk_room_for(ctx_, gcall_virtual(ctx_, s_, stream_slot::handle), count, bytes)) return true;
        set(s_, stream_base::chunk_state, (i32)ChunkState::failed);
        return false;
    }
    bool into(u32 dst) {
        if (!room(1, 4)) return false;
        gcall<entry::stream_read_u32>(ctx_, s_, dst);
        return true;
    }
    // A word read into a local; `fallback` when it could not be read.
    u32 word(u32 fallback) {
        wr32(scratch_, fallback);
        into(scratch_);
        return rd32(scratch_);
    }
    bool matrix(u32 dst) {
        if (!room(9, 4)) return false;
        gcall<entry::stream_read_f32_array>(ctx_, s_, dst);
        return true;
    }
    bool vec3(u32 dst) {
        if (!room(3, 4)) return false;
        gcall<entry::stream_read_vec3>(ctx_, s_, dst);
        return true;
    }
    bool name(u32 rec);

private:
    CpuContext& ctx_;
    u32 s_;
    GuestFrame frame_;
    u32 scratch_;  // fixed: frames made later move the stack pointer, not this word
};

bool has_nul(u32 w) { return (w & 0xFFu) == 0 || (w & 0xFF00u) == 0 || (w & 0xFF0000u) == 0 || (w & 0xFF000000u) == 0; }

// A stored name: 4-byte groups up to the first one holding a NUL; the group 00 FF FF 00 is no
// name at all. The record gets a heap copy of the text (or is emptied).
bool AxatIn::name(u32 rec) {
    GuestFrame buf(ctx_, NAME_BUFFER);
    const u32 text = buf.base();
    u32 count = 0;
    for (;;) {
        if (!into(text + count)) return false;
        const bool ended = has_nul(rd32(text + count));
        count += 4;
        if (ended) break;
        if (count < NAME_BUFFER) continue;
        wr8(text + NAME_BUFFER - 1, 0);
        LoopBound bound("axat name", STEP_CHAIN_LIMIT);
        do {
            bound.step();
            if (!into(scratch_)) return false;
        } while (!has_nul(rd32(scratch_)));
        break;
    }
    if (const u32 old = get(rec, padded_string::data)) gcall<entry::cxx_operator_delete_array>(ctx_, old);
    set(rec, padded_string::data, 0u);
    set(rec, padded_string::length, 0u);
    set(rec, padded_string::size, 0u);
    if (rd32(text) == NULL_STRING_WORD) return true;
    const u32 len = gcall<entry::libc_strlen>(ctx_, text);
    const u32 copy = gcall<entry::cxx_operator_new_array>(ctx_, len + 1);
    gcall<entry::libc_strcpy>(ctx_, copy, text);
    set(rec, padded_string::data, copy);
    set(rec, padded_string::length, len);
    set(rec, padded_string::size, len + 1);
    return true;
}

// ---- Sequences -----------------------------------------------------------------------------------

void sequence_construct(CpuContext& ctx, u32 s, u32 kind) {
    set(s, seq::vtable, u32{entry::anim_sequence_vtable});
    set(s, seq::kind, kind);
    set(s, seq::id, -1);
    const u32 def = entry::anim_sequence_default_name;
    const u32 len = gcall<entry::libc_strlen>(ctx, def);
    const u32 text = gcall<entry::cxx_operator_new_array>(ctx, len + 1);
    gcall<entry::libc_strcpy>(ctx, text, def);
    set(s, seq::name_text, text);
    set(s, seq::name_length, len);
    set(s, seq::name_capacity, len + 1);
    set(s, seq::first_step, 0u);
}

void free_steps(CpuContext& ctx, u32 s) {
    LoopBound bound("sequence steps", STEP_CHAIN_LIMIT);
    for (u32 st = get(s, seq::first_step); st != 0; st = get(s, seq::first_step)) {
        bound.step();
        set(s, seq::first_step, get(st, step::next));
        gcall_virtual(ctx, st, step::DELETE);
    }
}

void sequence_destroy(CpuContext& ctx, u32 s) {
    set(s, seq::vtable, u32{entry::anim_sequence_vtable});
    free_steps(ctx, s);
    if (const u32 text = get(s, seq::name_text)) {
        gcall<entry::cxx_operator_delete_array>(ctx, text);
        set(s, seq::name_text, 0u);
    }
    set(s, seq::name_length, 0u);
    set(s, seq::name_capacity, 0u);
}

// A new step of the class that belongs to a sequence of `kind`, constructed; 0 for no such kind.
u32 new_step(CpuContext& ctx, u32 kind) {
    switch (kind) {
    case seq::KIND_LINKED: {
        const u32 st = gcall<entry::cxx_operator_new>(ctx, step::linked_size);
        gcall<entry::anim_step_linked_ctor>(ctx, st);
        return st;
    }
    case seq::KIND_TIMED: {
        const u32 st = gcall<entry::cxx_operator_new>(ctx, step::timed_size);
        gcall<entry::anim_step_timed_ctor>(ctx, st);
        return st;
    }
    case seq::KIND_TRANSFORM: {
        const u32 st = gcall<entry::cxx_operator_new>(ctx, step::transform_size);
        gcall<entry::anim_step_transform_ctor>(ctx, st);
        return st;
    }
    case seq::KIND_RANDOM: {
        const u32 st = gcall<entry::cxx_operator_new>(ctx, step::weighted_size);
        gcall<entry::anim_step_weighted_ctor>(ctx, st);
        return st;
    }
    default:
        return 0;
    }
}

// A new, constructed sequence of `kind`, or 0 for a kind the table has no class for.
u32 new_sequence(CpuContext& ctx, u32 kind) {
    switch (kind) {
    case seq::KIND_LINKED: {
        const u32 s = gcall<entry::cxx_operator_new>(ctx, seq::size);
        gcall<entry::anim_sequence_linked_ctor>(ctx, s);
        return s;
    }
    case seq::KIND_TIMED: {
        const u32 s = gcall<entry::cxx_operator_new>(ctx, seq::size);
        gcall<entry::anim_sequence_timed_ctor>(ctx, s);
        return s;
    }
    case seq::KIND_TRANSFORM: {
        const u32 s = gcall<entry::cxx_operator_new>(ctx, seq::size);
        gcall<entry::anim_sequence_transform_ctor>(ctx, s);
        return s;
    }
    case seq::KIND_RANDOM: {
        const u32 s = gcall<entry::cxx_operator_new>(ctx, seq::random_size);
        gcall<entry::anim_sequence_random_ctor>(ctx, s);
        return s;
    }
    default:
        return 0;
    }
}

// ---- Steps ---------------------------------------------------------------------------------------

void step_construct(u32 st, u32 table) {
    set(st, step::vtable, u32{entry::anim_step_vtable});
    set(st, step::flags, step::FLAG_BLEND);
    set(st, step::blend_time, entry::anim_step_blend_default.get());
    for (u32 off = 12; off < step::size; off += 4) wr32(st + off, 0);
    set(st, step::vtable, table);
}

// The step's own version word, then the common part; true when its class fields follow.
bool step_read_head(CpuContext& ctx, u32 st, u32 stream) {
    AxatIn in(ctx, stream);
    const u32 version = in.word(1);
    gcall<entry::anim_step_read>(ctx, st, stream);
    return version == 0 && in.ok();
}

// ---- The table -----------------------------------------------------------------------------------

u32 registry_count() { return entry::anim_registry_count.get(); }
u32 registry_slot(u32 i) { return rd32(entry::anim_registry_items.get() + 4 * i); }

void registry_clear(CpuContext& ctx) {
    if (registry_count() == 0) return;
    LoopBound bound("sequence table", GUEST_MEM_SIZE / 4);
    for (u32 i = 0; i < registry_count(); ++i) {
        bound.step();
        if (const u32 s = registry_slot(i)) gcall_virtual(ctx, s, seq::DELETE);
    }
    if (const u32 items = entry::anim_registry_items.get()) gcall<entry::cxx_operator_delete_array>(ctx, items);
    entry::anim_registry_items.set(0u);
    entry::anim_registry_count.set(0u);
}
}  // namespace

// ---- Sequence classes ----------------------------------------------------------------------------

// a0 sequence, a1 kind: id -1, the default name, no steps.
GUEST_FUNCTION(anim_sequence_ctor, 0x08959B88) { sequence_construct(ctx, ctx.a0(), ctx.a1()); }

// a0 sequence, for each kind.
GUEST_FUNCTION(anim_sequence_linked_ctor, 0x0895A16C) {
    const u32 s = ctx.a0();
    sequence_construct(ctx, s, seq::KIND_LINKED);
    set(s, seq::vtable, u32{entry::anim_sequence_linked_vtable});
}
GUEST_FUNCTION(anim_sequence_timed_ctor, 0x0895A244) {
    const u32 s = ctx.a0();
    sequence_construct(ctx, s, seq::KIND_TIMED);
    set(s, seq::vtable, u32{entry::anim_sequence_timed_vtable});
}
GUEST_FUNCTION(anim_sequence_transform_ctor, 0x0895A31C) {
    const u32 s = ctx.a0();
    sequence_construct(ctx, s, seq::KIND_TRANSFORM);
    set(s, seq::vtable, u32{entry::anim_sequence_transform_vtable});
}
GUEST_FUNCTION(anim_sequence_random_ctor, 0x0895A7D8) {
    const u32 s = ctx.a0();
    sequence_construct(ctx, s, seq::KIND_RANDOM);
    set(s, seq::vtable, u32{entry::anim_sequence_random_vtable});
    set(s, seq::delay_max, entry::anim_random_delay_max.get());
    set(s, seq::delay_min, entry::anim_random_delay_min.get());
    set(s, seq::total_weight, 0.0f);
}

// a0 sequence: its steps (front to back) and its name freed. A kind's destructor puts its own
// table back only for the base's to replace it at once, so every class's destructor is this one.
GUEST_COPIES(anim_sequence_dtor, 0x08959C38, 0x08959C98, 0x0895A1A0, 0x0895A278, 0x0895A350, 0x0895A828) {
    sequence_destroy(ctx, ctx.a0());
}

// a0 sequence: destroyed, then freed (one body for every class, as above).
GUEST_COPIES(anim_sequence_delete, 0x08959CF8, 0x0895A1C8, 0x0895A2A0, 0x0895A378, 0x0895A850) {
    const u32 s = ctx.a0();
    sequence_destroy(ctx, s);
    gcall<entry::cxx_operator_delete>(ctx, s);
}

// a0 sequence: every step deleted, the chain left empty.
GUEST_FUNCTION(anim_sequence_free_steps, 0x08959EF0) { free_steps(ctx, ctx.a0()); }

// a0 sequence, a1 stream: the version, then id, name and the steps, each appended to the chain
// and read in file order.
GUEST_FUNCTION(anim_sequence_read_common, 0x08959D60) {
    const u32 s = ctx.a0(), stream = ctx.a1();
    AxatIn in(ctx, stream);
    if (in.word(1) != 0) return;
    if (!in.into(seq::id.at(s))) return;
    if (!in.name(s + seq::name)) return;
    const u32 n = in.word(0);
    if (!in.room(n, anim_table::MIN_STEP_BYTES)) return;
    u32 link = seq::first_step.at(s);
    for (u32 i = 0; i < n; ++i) {
        const u32 st = new_step(ctx, get(s, seq::kind));
        if (st == 0) return;
        wr32(link, st);
        gcall_virtual(ctx, st, step::READ, stream, s);
        link = step::next.at(st);
        if (!in.ok()) return;
    }
}

// a0 sequence, a1 stream: kinds 0 to 2 have a version word of their own (its value is not used)
// before the common part.
GUEST_COPIES(anim_sequence_read, 0x0895A200, 0x0895A2D8, 0x0895A3B0) {
    const u32 s = ctx.a0(), stream = ctx.a1();
    AxatIn(ctx, stream).word(0);
    gcall<entry::anim_sequence_read_common>(ctx, s, stream);
}

// a0 sequence, a1 stream: the random set reads its delays and total weight after the common part
// when its own version is 0.
GUEST_FUNCTION(anim_sequence_random_read, 0x0895A888) {
    const u32 s = ctx.a0(), stream = ctx.a1();
    AxatIn in(ctx, stream);
    const u32 version = in.word(1);
    gcall<entry::anim_sequence_read_common>(ctx, s, stream);
    if (version != 0) return;
    if (in.into(seq::delay_max.at(s)) && in.into(seq::delay_min.at(s))) in.into(seq::total_weight.at(s));
}

// ---- Step classes --------------------------------------------------------------------------------

// a0 step: flags 2 (blend in), the default blend time, no successor and no clip.
GUEST_FUNCTION(anim_step_ctor, 0x08959560) { step_construct(ctx.a0(), entry::anim_step_vtable); }

GUEST_FUNCTION(anim_step_linked_ctor, 0x08959690) {
    const u32 st = ctx.a0();
    step_construct(st, entry::anim_step_linked_vtable);
    set(st, step::repeat, 0.0f);
    set(st, step::link_id, -1);
}
GUEST_FUNCTION(anim_step_timed_ctor, 0x089597D4) {
    const u32 st = ctx.a0();
    step_construct(st, entry::anim_step_timed_vtable);
    set(st, step::repeat, 0.0f);
}
GUEST_FUNCTION(anim_step_transform_ctor, 0x089598E0) {
    const u32 st = ctx.a0();
    step_construct(st, entry::anim_step_transform_vtable);
    for (u32 i = 0; i < 9; ++i) wr32(st + step::matrix + 4 * i, rd32(entry::mat3_identity + 4 * i));
    for (u32 i = 0; i < 3; ++i) wr32(st + step::vector + 4 * i, rd32(entry::vec3_zero + 4 * i));
}
GUEST_FUNCTION(anim_step_weighted_ctor, 0x08959A68) {
    const u32 st = ctx.a0();
    step_construct(st, entry::anim_step_weighted_vtable);
    set(st, step::weight, entry::anim_step_weight_default.get());
    set(st, step::flags, get(st, step::flags) | step::FLAG_BLEND);
}

// a0 step: the base table back in place. A kind's destructor stores its own table just before
// the base's, so all of them come to this.
GUEST_COPIES(anim_step_dtor, 0x08959598, 0x089595A8, 0x089596CC, 0x08959808, 0x08959988, 0x08959AB0) {
    set(ctx.a0(), step::vtable, u32{entry::anim_step_vtable});
}

// a0 step: destroyed, then freed (every class).
GUEST_COPIES(anim_step_delete, 0x089595B8, 0x089596F4, 0x08959830, 0x089599B0, 0x08959AD8) {
    set(ctx.a0(), step::vtable, u32{entry::anim_step_vtable});
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}

// a0 step, a1 stream: the common part. Version 0 has the flags, version 1 the flags and the blend
// time; any other version ends the part after its word. Then the clip key and three raw words.
GUEST_FUNCTION(anim_step_read, 0x089595E0) {
    const u32 st = ctx.a0(), stream = ctx.a1();
    AxatIn in(ctx, stream);
    const u32 version = in.word(2);
    if (version > 1) return;
    if (!in.into(step::flags.at(st))) return;
    if (version == 1 && !in.into(step::blend_time.at(st))) return;
    for (u32 off = 16; off < step::size; off += 4)
        if (!in.into(st + off)) return;
}

// a0 step, a1 stream, a2 sequence: the linked step's repeat and follow-up id.
GUEST_FUNCTION(anim_step_linked_read, 0x0895972C) {
    const u32 st = ctx.a0(), stream = ctx.a1();
    if (!step_read_head(ctx, st, stream)) return;
    AxatIn in(ctx, stream);
    if (in.into(step::repeat.at(st))) in.into(step::link_id.at(st));
}

// a0 step, a1 stream, a2 sequence: one float after the common part (the timed step's repeat, the
// weighted step's weight: the same field of both classes).
GUEST_COPIES(anim_step_value_read, 0x08959868, 0x08959B10) {
    const u32 st = ctx.a0(), stream = ctx.a1();
    if (step_read_head(ctx, st, stream)) AxatIn(ctx, stream).into(step::repeat.at(st));
}

// a0 step, a1 stream, a2 sequence: a 3x3 matrix and a vector.
GUEST_FUNCTION(anim_step_transform_read, 0x089599E8) {
    const u32 st = ctx.a0(), stream = ctx.a1();
    if (!step_read_head(ctx, st, stream)) return;
    AxatIn in(ctx, stream);
    if (in.matrix(st + step::matrix)) in.vec3(st + step::vector);
}

// a0 linked step: v0 = its follow-up sequence id while it has no repeat, else the image's word
// for none.
GUEST_FUNCTION(anim_step_link_id, 0x089597AC) {
    const u32 st = ctx.a0();
    ctx.v0() = get(st, step::repeat) == 0.0f ? (u32)get(st, step::link_id) : entry::anim_step_no_link.get();
}

// ---- The table -----------------------------------------------------------------------------------

// Empty, without freeing anything.
GUEST_FUNCTION(anim_registry_init, 0x08959388) {
    entry::anim_registry_count.set(0u);
    entry::anim_registry_items.set(0u);
}

// Every sequence deleted (empty slots passed over) and the array freed.
GUEST_FUNCTION(anim_registry_clear, 0x0895939C) { registry_clear(ctx); }

GUEST_FUNCTION(anim_registry_reset, 0x0895944C) {
    registry_clear(ctx);
    entry::anim_registry_count.set(0u);
    entry::anim_registry_items.set(0u);
}

// a0 n: v0 = a new array of n empty slots, which becomes the table's. A count whose array could
// not fit in guest memory is fatal like any failed allocation.
GUEST_FUNCTION(anim_registry_alloc, 0x0895949C) {
    const u32 n = ctx.a0();
    const u64 bytes = (u64)n * 4;
    if (bytes >= GUEST_MEM_SIZE) runtime_fatal("out of game memory: sequence table of %u slots", n);  // guard: memory
    entry::anim_registry_count.set(n);
    const u32 items = gcall<entry::cxx_operator_new_array>(ctx, (u32)bytes);
    guest_fill(items, 0, (u32)bytes);
    entry::anim_registry_items.set(items);
    ctx.v0() = items;
}

// a0 index, a1 sequence.
GUEST_FUNCTION(anim_registry_set, 0x089594CC) { wr32(entry::anim_registry_items.get() + 4 * ctx.a0(), ctx.a1()); }

// a0 id: v0 = the lowest slot holding a sequence of that id, or -1.
GUEST_FUNCTION(anim_registry_find, 0x089594E4) {
    const i32 id = (i32)ctx.a0();
    const u32 n = registry_count();
    for (u32 i = 0; i < n; ++i) {
        const u32 s = registry_slot(i);
        if (s != 0 && get(s, seq::id) == id) return void(ctx.v0() = i);
    }
    ctx.v0() = 0xFFFFFFFFu;
}

// a0 index: v0 = the sequence there, or 0 past the end.
GUEST_FUNCTION(anim_registry_get, 0x08959530) {
    const u32 i = ctx.a0();
    ctx.v0() = i < registry_count() ? registry_slot(i) : 0u;
}

// ---- The chunk -----------------------------------------------------------------------------------

// a0 chunk header, a1 file handle (from the dispatcher): the body is read through a file stream
// of this frame.
GUEST_FUNCTION(axat_chunk_handler, 0x08963F9C) {
    const u32 header = ctx.a0(), handle = ctx.a1();
    LoaderFileStream fs(ctx, handle);
    ctx.v0() = gcall<entry::axat_chunk_load>(ctx, header, fs.stream());
}

// a0 chunk header, a1 stream: v0 = 1 when the table was replaced by the chunk's sequences, 0 when
// the chunk was refused (the table is then left as it was) or its body broke off. A record of an
// unknown kind is its kind word alone and leaves its slot empty. A record that runs past the
// chunk ends the load: the sequences read before it stay, the later slots stay empty.
GUEST_FUNCTION(axat_chunk_load, 0x08963FE8) {
    const u32 header = ctx.a0(), stream = ctx.a1();
    if (get(header, chunk_head::version) != 0) return void(ctx.v0() = 0);
    gcall<entry::anim_registry_reset>(ctx);
    AxatIn in(ctx, stream);
    u32 n = in.word(0);
    if (!in.ok()) {
        log_printf("axat: chunk ends before its sequence count");
        return void(ctx.v0() = 0);
    }
    if (n == 0) return void(ctx.v0() = 1);
    // No more slots than the rest of the chunk could fill with records.
    const u32 fit = chunk_bytes_left(ctx, gcall_virtual(ctx, stream, stream_slot::handle)) / anim_table::MIN_SEQUENCE_BYTES;
    if (n > fit) {
        log_printf("axat: %u sequences named, room for %u in the chunk", n, fit);
        n = fit;
        if (n == 0) return void(ctx.v0() = 0);
    }
    gcall<entry::anim_registry_alloc>(ctx, n);
    for (u32 i = 0; i < n; ++i) {
        const u32 kind = in.word(seq::KINDS);
        if (!in.ok()) {
            log_printf("axat: chunk ends at sequence %u of %u", i, n);
            return void(ctx.v0() = 0);
        }
        const u32 s = new_sequence(ctx, kind);
        if (s == 0) {
            // Only the kind word belongs to such a record: its slot stays empty and the next
            // word is taken as the following record's kind.
            log_printf("axat: sequence %u has unknown kind %u, its slot stays empty", i, kind);
            continue;
        }
        gcall_virtual(ctx, s, seq::READ, stream);
        if (!in.ok()) {
            log_printf("axat: sequence %u of %u runs past the chunk end", i, n);
            gcall_virtual(ctx, s, seq::DELETE);
            return void(ctx.v0() = 0);
        }
        gcall<entry::anim_registry_set>(ctx, i, s);
    }
    ctx.v0() = 1;
}
