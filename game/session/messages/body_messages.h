// The record layers of objects that own a simulation body, and the field-by-field reading and
// writing that every class of these families uses.
//
// A reader takes each field off the stream into a zeroed scratch word, so a stream that runs
// dry yields zeros, never the leftovers of an earlier field.
#pragma once
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/session/messages/session_messages.h"

// ---- Field writes --------------------------------------------------------------------------------

inline void out_word(CpuContext& ctx, u32 stream, u32 v) { gcall<entry::stream_write_u32>(ctx, stream, v); }
inline void out_half(CpuContext& ctx, u32 stream, u32 v) { gcall<entry::stream_write_u16>(ctx, stream, v & 0xFFFFu); }
inline void out_byte(CpuContext& ctx, u32 stream, u32 v) { gcall<entry::stream_write_u8>(ctx, stream, v & 0xFFu); }
inline void out_float(CpuContext& ctx, u32 stream, float v) { gcall<entry::stream_write_f32>(ctx, stream, v); }
// Words of the record at `at`, one after the other.
inline void out_words_at(CpuContext& ctx, u32 stream, u32 at, u32 count) {
    for (u32 i = 0; i < count; ++i) out_word(ctx, stream, rd32(at + 4 * i));
}

// The record's header (of the part `root`) when the low byte of the write's flag asks for it.
inline void out_head(CpuContext& ctx, u32 stream, u32 root, u32 with_header) {
    if ((with_header & 0xFFu) != 0) msg_write_object_header(ctx, stream, root);
}

// ---- Field reads ---------------------------------------------------------------------------------

class FieldReader {
public:
    FieldReader(CpuContext& ctx, u32 stream) : ctx_(ctx), stream_(stream), frame_(ctx, 16), slot_(frame_.base()) {}
    u32 stream() const { return stream_; }
    u32 word() { return stream_word_in(ctx_, stream_, slot_, 0); }
    float f32() { return u2f(word()); }
    u16 half() {
        wr32(slot_, 0);
        return stream_half_in(ctx_, stream_, slot_);
    }
    u8 byte() {
        wr32(slot_, 0);
        return stream_byte_in(ctx_, stream_, slot_);
    }
    // A byte read as a flag: 0 or 1.
    u8 flag() {
        wr32(slot_, 0);
        return stream_flag_in(ctx_, stream_, slot_);
    }
    // `count` words into guest memory at `at` (zeroed first).
    void words_into(u32 at, u32 count) {
        for (u32 i = 0; i < count; ++i) wr32(at + 4 * i, word());
    }

    // The elements of a part whose count came from the sender: each of these says whether the
    // stream still held the field, so a loop over a count from outside ends with the stream.
    bool next_word(u32& v) {
        const bool ok = take(4);
        v = rd32(slot_);
        return ok;
    }
    bool next_f32(float& v) {
        u32 w = 0;
        const bool ok = next_word(w);
        v = u2f(w);
        return ok;
    }
    bool next_half(u16& v) {
        const bool ok = take(2);
        v = rd16(slot_);
        return ok;
    }
    bool next_byte(u8& v) {
        const bool ok = take(1);
        v = rd8(slot_);
        return ok;
    }
    // A byte read as a flag: 0 or 1.
    bool next_flag(u8& v) {
        const bool ok = next_byte(v);
        v = v != 0 ? 1 : 0;
        return ok;
    }

private:
    // `n` bytes through the stream's own read, which answers how many it moved.
    bool take(u32 n) {
        wr32(slot_, 0);
        return gcall_virtual(ctx_, stream_, stream_slot::read, n, slot_) == n;
    }

    CpuContext& ctx_;
    u32 stream_;
    GuestFrame frame_;
    u32 slot_;
};

// ---- Names of 21 units ---------------------------------------------------------------------------

// A received name is read into 22 units whose last is always the zero unit, so the format
// engine that copies it into the object never reads past the received units.
constexpr u32 NAME_UNITS = 21;
constexpr u32 NAME_BUFFER_BYTES = 2 * (NAME_UNITS + 1);
inline void out_name(CpuContext& ctx, u32 stream, u32 at) {
    for (u32 i = 0; i < NAME_UNITS; ++i) out_half(ctx, stream, rd16(at + 2 * i));
}
inline void read_name(FieldReader& in, u32 buffer) {
    for (u32 i = 0; i < NAME_UNITS; ++i) wr16(buffer + 2 * i, in.half());
    wr16(buffer + 2 * NAME_UNITS, 0);
}

// ---- The SimObject part (its fields: `simo`) -----------------------------------------------------

// The part finds its root through its table: a signed offset stored 12 bytes in front of it.
constexpr u32 SIM_ROOT_BACK = 12;

// The part's virtual operations.
namespace simobj_slot {
inline constexpr VOff notify = 0x10_vb;  // (part, 0)
inline constexpr VOff position = 0x14_vb;  // -> address of three floats
inline constexpr VOff orientation = 0x18_vb;  // -> address of a 3x3 matrix by rows
inline constexpr VOff velocity = 0x24_vb;  // -> address of three floats
inline constexpr VOff set_velocity = 0x28_vb;
inline constexpr VOff set_position = 0x2C_vb;
inline constexpr VOff set_orientation = 0x30_vb;
}  // namespace simobj_slot

// The body's first byte: its motion type, 0..3.
constexpr u32 BODY_MOTION_TYPES = 4;

// Parts of an object that holds its SimObject and root parts as virtual bases: each lies at the
// object's address plus a signed word stored just before its table's address point.
constexpr u32 VBASE_SIM_BACK = 12;
constexpr u32 VBASE_ROOT_BACK = 16;
inline u32 vbase_part(u32 obj, u32 back) { return obj + rd32(rd32(obj) - back); }
inline u32 sim_part_of(u32 obj) { return vbase_part(obj, VBASE_SIM_BACK); }
inline u32 sim_root_of(u32 part) { return vbase_part(part, SIM_ROOT_BACK); }
static_assert(VBASE_ROOT_BACK == ID_VBASE_BACK, "the id tables find these objects' roots the same way");

// The own fields of an object carried by the body layer.
namespace bodyobj {
constexpr Field<u32, 4> word4;
constexpr Field<u8, 29> byte29;
constexpr Field<u32, 32> word32;  // the body-word layer's word
constexpr Field<u32, 80> kind;    // type 0x8015: the kind the object was made from
}  // namespace bodyobj
