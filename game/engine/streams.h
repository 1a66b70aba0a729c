// The engine's binary streams: the base record that every stream class starts with, the
// fields of the concrete classes, and small helpers shared by their sources.
//
// A stream is a guest object whose first word is the address of its class's virtual table in
// the game image; callers reach its operations through that table (byte offsets below).
#pragma once
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/toolkit/toolkit.h"

// Base part of every stream (28 bytes); a class's own fields follow from +28.
namespace stream_base {
constexpr Field<u32, 0> vtable;
constexpr Field<i32, 4> chunk_state;     // -1 failed, 0 idle, 1 end tag, 2 tag, 3 header, 4 writing
constexpr Field<u32, 8> chunk_tag;
constexpr Field<u32, 12> chunk_end;      // 0xFFFFFFFF while no chunk end is known
constexpr Field<u32, 16> chunk_start;
constexpr Field<u32, 20> transferred;    // bytes moved by read, skip and write since the last reset
constexpr Field<u32, 24> spare;
constexpr u32 size = 28;
static_assert(fields_fit(size, vtable, chunk_state, chunk_tag, chunk_end, chunk_start, transferred, spare));
}  // namespace stream_base

// Chunk states kept in the base record.
enum class ChunkState : i32 { failed = -1, idle = 0, end_tag = 1, tag = 2, header = 3, writing = 4 };

// Byte offsets of the interface's operations in every stream class's table.
namespace stream_slot {
inline constexpr VOff read = 0x8_vb;       // (size, destination) -> bytes read
inline constexpr VOff skip = 0xC_vb;       // (n) -> bytes skipped
inline constexpr VOff write = 0x10_vb;     // (size, source) -> bytes written
inline constexpr VOff write_at = 0x14_vb;  // (size, source, offset) -> bytes written
inline constexpr VOff handle = 0x1C_vb;    // () -> game file handle
inline constexpr VOff tell = 0x20_vb;      // () -> position
inline constexpr VOff mark = 0x24_vb;      // () saves position and transfer counter
inline constexpr VOff restore = 0x28_vb;   // () goes back to the mark
}  // namespace stream_slot

// The on-stream word of a null string.
constexpr u32 NULL_STRING_WORD = 0x00FFFF00u;

// String record used by the string helpers: heap text, its length and length + 1 (0 when null).
namespace padded_string {
constexpr Field<u32, 0> data;
constexpr Field<u32, 4> length;
constexpr Field<u32, 8> size;
constexpr u32 record_size = 12;
static_assert(fields_fit(record_size, data, length, size));
}  // namespace padded_string

// Constructs the base part in place, as each class's constructor does inline.
inline void stream_base_init(u32 s, u32 table) {
    set(s, stream_base::chunk_state, 0);
    set(s, stream_base::chunk_tag, 0u);
    set(s, stream_base::chunk_end, 0xFFFFFFFFu);
    set(s, stream_base::chunk_start, 0u);
    set(s, stream_base::transferred, 0u);
    set(s, stream_base::spare, 0u);
    set(s, stream_base::vtable, table);
}

inline void stream_count(u32 s, u32 n) { set(s, stream_base::transferred, get(s, stream_base::transferred) + n); }

// Block copy and fill through the game's routines, with the byte count kept inside guest memory
// on both sides (the counts come from guest records and callers).
inline void stream_copy(CpuContext& ctx, u32 dst, u32 src, u32 n) {
    const u32 len = guest_clip_len(src, guest_clip_len(dst, n));
    if (len != 0) gcall<entry::vfpu_block_copy>(ctx, dst, src, len);
}
inline void stream_zero(CpuContext& ctx, u32 dst, u32 n) {
    const u32 len = guest_clip_len(dst, n);
    if (len != 0) gcall<entry::vfpu_block_fill>(ctx, dst, 0u, len);
}

// One value taken from a stream through the engine's typed readers (words and floats four bytes,
// halves two, bytes and flags one, a flag stored as 1 when its byte is not 0). The `_in` forms
// read into the guest word at `at`, which keeps what it held (or is first given `preset`) where
// a stream that has run dry delivers nothing; the others read into a fresh word of guest stack
// that holds `preset` (0) first. Each hands back what the word holds after the read.
u32 stream_word_in(CpuContext& ctx, u32 s, u32 at);
u32 stream_word_in(CpuContext& ctx, u32 s, u32 at, u32 preset);
u16 stream_half_in(CpuContext& ctx, u32 s, u32 at);
u8 stream_byte_in(CpuContext& ctx, u32 s, u32 at);
u8 stream_flag_in(CpuContext& ctx, u32 s, u32 at);
float stream_float_in(CpuContext& ctx, u32 s, u32 at);
u32 stream_word(CpuContext& ctx, u32 s, u32 preset = 0);
u16 stream_half(CpuContext& ctx, u32 s);
u8 stream_byte(CpuContext& ctx, u32 s);
u8 stream_flag(CpuContext& ctx, u32 s);
float stream_float(CpuContext& ctx, u32 s);
// A word taken through the stream's own read operation instead of the typed reader, for the
// routines that call the operation themselves: `out` is the word (0 where no byte came), and the
// answer whether all four bytes came.
bool stream_slot_word(CpuContext& ctx, u32 s, u32& out);

// MemStream (table memstream_vtable): a stream over a block of guest memory.
namespace memstream {
constexpr Field<u32, 28> buffer;
constexpr Field<u32, 32> position;
constexpr Field<u32, 36> capacity;
constexpr Field<u32, 40> mark_position;
constexpr Field<u32, 44> mark_transferred;
constexpr Field<u8, 48> marked;
constexpr Field<u8, 49> read_only;
constexpr Field<u8, 50> growable;
constexpr u32 size = 52;
static_assert(fields_fit(size, buffer, position, capacity, mark_position, mark_transferred, marked, read_only, growable));
// The most an owned buffer may grow to; a write that would need more is refused.
constexpr u32 max_capacity = 0x04000000u;
}  // namespace memstream

// A memory stream in caller-owned memory at `s` over [buffer, buffer + capacity), at its start
// with no mark; a read-only one refuses writes, a growable one may move to a larger block.
inline void memstream_make(u32 s, u32 buffer, u32 capacity, bool read_only, bool growable = false) {
    stream_base_init(s, entry::memstream_vtable);
    set(s, memstream::buffer, buffer);
    set(s, memstream::position, 0u);
    set(s, memstream::capacity, capacity);
    set(s, memstream::mark_position, 0u);
    set(s, memstream::mark_transferred, 0u);
    set(s, memstream::marked, u8{0});
    set(s, memstream::read_only, (u8)(read_only ? 1 : 0));
    set(s, memstream::growable, (u8)(growable ? 1 : 0));
}

// FileStream (table filestream_vtable): reads a game file through its handle.
namespace filestream {
constexpr Field<u32, 28> handle;
constexpr u32 size = 32;
static_assert(fields_fit(size, handle));
}  // namespace filestream

// ForwardingStream (table forwarding_stream_vtable): hands data to an inner device object whose
// table holds read (+8: destination, size), write (+12: source, size) and handle (+28).
namespace forwarding_stream {
constexpr Field<u32, 28> inner;
constexpr u32 size = 32;
static_assert(fields_fit(size, inner));
}  // namespace forwarding_stream

// CursorStream (table cursorstream_vtable): memory at the address in a caller's cursor word.
namespace cursorstream {
constexpr Field<u32, 28> base;
constexpr Field<u32, 32> cursor_word;
constexpr Field<u32, 36> offset;
constexpr Field<u32, 40> mark_cursor;
constexpr Field<u32, 44> mark_offset;
constexpr Field<u32, 48> mark_transferred;
constexpr Field<u8, 52> marked;
constexpr Field<u8, 53> write_protect;
constexpr u32 size = 56;
static_assert(fields_fit(size, base, cursor_word, offset, mark_cursor, mark_offset, mark_transferred, marked, write_protect));
}  // namespace cursorstream

// A cursor stream (in caller-owned memory at `s`) over the byte address held in the word at
// `cursor`, which it advances; a reading one refuses writes.
inline void cursor_stream_make(u32 s, u32 cursor, bool reading) {
    stream_base_init(s, entry::cursorstream_vtable);
    set(s, cursorstream::base, rd32(cursor));
    set(s, cursorstream::cursor_word, cursor);
    set(s, cursorstream::offset, 0u);
    set(s, cursorstream::mark_cursor, 0u);
    set(s, cursorstream::mark_offset, 0u);
    set(s, cursorstream::mark_transferred, 0u);
    set(s, cursorstream::marked, u8{0});
    set(s, cursorstream::write_protect, (u8)(reading ? 1 : 0));
}

// A raw byte cursor (the word at `cursor` holds the address of the next byte): one 32-bit value
// taken or put there, little-endian and at any alignment, the word moved past it.
inline u32 cursor_take_u32(u32 cursor) {
    const u32 at = rd32(cursor);
    wr32(cursor, at + 4);
    return rd32(at);
}
inline void cursor_put_u32(u32 cursor, u32 value) {
    const u32 at = rd32(cursor);
    wr32(cursor, at + 4);
    wr32(at, value);
}

// The end of the record a cursor word reads, while the level loader hands that record to its
// readers: the cursor itself knows nothing of where its bytes stop, so a length or count read
// from a damaged record would otherwise be measured against the rest of guest memory. Set for
// the lifetime of the object (the loader's scope of one record); the end set before comes back
// when it goes.
class CursorRecordEnd {
public:
    CursorRecordEnd(u32 cursor_word, u32 end);
    ~CursorRecordEnd();
    CursorRecordEnd(const CursorRecordEnd&) = delete;
    CursorRecordEnd& operator=(const CursorRecordEnd&) = delete;

private:
    u32 outer_word_, outer_end_;
};
// The bytes still to read through the cursor in `cursor_word`: up to the end of the record it
// reads while one is set, else up to the end of guest memory.
u32 cursor_bytes_left(u32 cursor_word);

// How many bytes a reading stream can still deliver, where its class tells: a memory stream
// knows its end, a cursor stream reaches the end of the record it reads (or at most the end of
// guest memory). Others are bounded by the whole of guest memory, and their short reads end what
// a reader takes early.
inline u32 stream_bytes_left(u32 s) {
    const u32 table = get(s, stream_base::vtable);
    if (table == entry::memstream_vtable) {
        const u32 cap = get(s, memstream::capacity), pos = get(s, memstream::position);
        return pos < cap ? cap - pos : 0u;
    }
    if (table == entry::cursorstream_vtable) return cursor_bytes_left(get(s, cursorstream::cursor_word));
    return GUEST_MEM_SIZE;
}
// Whether `bytes` (a length a reader took from stream `s`) fit in what the stream still holds.
// When they do not, the line "`what`: a length of N bytes runs past the M bytes left of its
// record; not read" goes to the log, and the reader takes none of it.
bool stream_length_fits(u32 s, u64 bytes, const char* what);
// Bytes a handler may still read from the chunk the resource loader is handling on `handle` (0
// when the handle is not the one of that chunk, or when the file already stands past its end).
u32 chunk_bytes_left(CpuContext& ctx, u32 handle);
// The bytes a reader may still take from `s`: for a file stream, up to the end of the chunk the
// loader is handling on its handle and of the chunk whose header the stream itself stands in
// (the nearer one); otherwise what stream_bytes_left answers.
u32 stream_record_left(CpuContext& ctx, u32 s);
// stream_length_fits measured by stream_record_left, with the same line in the log when the
// bytes do not fit.
bool stream_record_fits(CpuContext& ctx, u32 s, u64 bytes, const char* what);

// CountingStream (table countingstream_vtable): moves nothing and counts the bytes.
namespace countingstream {
constexpr Field<u32, 28> count;
constexpr Field<u8, 32> marked;
constexpr Field<u32, 36> mark_count;
constexpr u32 size = 40;
static_assert(fields_fit(size, count, marked, mark_count));
}  // namespace countingstream

// A counting stream in caller-owned memory at `s`, its count at zero.
inline void counting_stream_make(u32 s) {
    stream_base_init(s, entry::countingstream_vtable);
    set(s, countingstream::count, 0u);
    set(s, countingstream::marked, u8{0});
    set(s, countingstream::mark_count, 0u);
}
// The bytes `write(s)` puts on a counting stream made for it in a frame of the caller's stack.
template <class Write>
u32 counted_bytes(CpuContext& ctx, Write&& write) {
    GuestFrame frame(ctx, countingstream::size);
    const u32 s = frame.base();
    counting_stream_make(s);
    write(s);
    return get(s, countingstream::count);
}

// MemWriteStream (table memwriter_vtable): a fixed-capacity buffer with its own write and read
// cursors (a class family of its own, not a StreamInterface).
namespace memwriter {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> base;
constexpr Field<u32, 8> write_cursor;
constexpr Field<u32, 12> read_cursor;
constexpr Field<u32, 16> capacity;
constexpr Field<u32, 20> bytes_free;
constexpr Field<u32, 24> bytes_written;
constexpr Field<u32, 28> bytes_read;
constexpr Field<u32, 32> bytes_left;
constexpr u32 size = 36;
constexpr u32 header_size = 8;
static_assert(fields_fit(size, vtable, base, write_cursor, read_cursor, capacity, bytes_free, bytes_written, bytes_read, bytes_left));
}  // namespace memwriter
