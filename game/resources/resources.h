// Resource loading: the loader's module state, the file stream a chunk loop or a handler builds
// on its own guest stack, and the bounds check every chunk handler makes before it sizes an
// allocation or a loop from a count in the file.
#pragma once
#include "game/engine/streams.h"
#include "game/libcxx/typed_arrays.h"
#include "game/resources/entries.h"
#include "game/toolkit/toolkit.h"

// The chunk header at the start of every chunk buffer the dispatcher hands out.
namespace chunk_head {
constexpr Field<u32, 0> tag;
constexpr Field<u32, 4> length;   // bytes from the tag to the chunk's end
constexpr Field<u32, 8> version;
constexpr Field<u32, 12> flags;
constexpr u32 size = 16;
static_assert(fields_fit(size, tag, length, version, flags));
}  // namespace chunk_head

// Size of the dispatcher's chunk buffer; the largest fixed part is far below it.
constexpr u32 CHUNK_BUFFER_SIZE = 512;
// Chunk lengths from here up do not fit the signed chunk end the stream records.
constexpr u32 CHUNK_LENGTH_LIMIT = 0x80000000u;

// The tag word of four characters in file order ("FONT" -> 0x544E4F46).
constexpr u32 chunk_tag(const char (&t)[5]) {
    return (u32)(u8)t[0] | (u32)(u8)t[1] << 8 | (u32)(u8)t[2] << 16 | (u32)(u8)t[3] << 24;
}

// The nesting depth of resource_file_load: -1 while idle, 0 for the outermost file. Its word sits
// in the zeroed state area until the image's address is known, so it holds the depth plus one.
inline i32 loader_depth() { return entry::load_depth.get() - 1; }
inline void loader_depth_set(i32 d) { entry::load_depth.set(d + 1); }

// A FileStream over an open file handle in a guest frame of the caller, in the state a fresh
// stream has (chunk state 0, tag 0, chunk end -1); the plain destructor runs when it goes.
class LoaderFileStream {
public:
    LoaderFileStream(CpuContext& ctx, u32 handle);
    ~LoaderFileStream();
    LoaderFileStream(const LoaderFileStream&) = delete;
    LoaderFileStream& operator=(const LoaderFileStream&) = delete;
    u32 stream() const { return frame_.at(0); }

private:
    CpuContext& ctx_;
    GuestFrame frame_;
};

// The next little-endian word of the file behind `handle`, read through the file layer; the bytes
// of it that the file no longer holds read as 0. The handlers that read their chunk word by word
// share it.
u32 file_read_word(CpuContext& ctx, u32 handle);

// chunk_bytes_left (the bytes a handler may still read from the chunk being handled on a handle)
// lives beside the streams (game/engine/streams.h), whose readers measure against it too.
// True when `count` records of at least `record_size` bytes each can still come from the chunk
// being handled on `handle`. Every handler asks this before a count from the file sizes an
// allocation or drives a loop; the product is taken in 64 bits.
bool chunk_room_for(CpuContext& ctx, u32 handle, u32 count, u32 record_size);
// True when a chunk that starts at `start` with `length` bytes is well formed for a fixed part of
// `fixed` bytes and ends at or before `limit` (the end of its parent or of the file).
bool chunk_span_ok(u32 start, u32 length, u32 fixed, u64 limit);

// ---- Placed objects ("ENTI") --------------------------------------------------------------------
// Two creation tables choose a creation routine by class code: A serves the first phase (plain
// game objects, codes 0..79) and B the second (replicated objects, codes 14..74). Both are constants
// of the game image, read only through the two functions below. Each entry is one byte: the
// number of a routine of its phase (1 to 38 for table A, 39 to 44 for table B), or 0 for none;
// a number outside its phase's range counts as none.
constexpr u32 ENTITY_TABLE_A = 0, ENTITY_TABLE_B = 1;
constexpr u32 ENTITY_TABLE_A_SIZE = 80;
constexpr u32 ENTITY_TABLE_B_FIRST = 14, ENTITY_TABLE_B_SIZE = 61;
// The routine that a table names for a class code, or 0.
u32 entity_creation_routine(u32 table, u32 code);
// Bytes of the object that a constructor-type creation routine builds (the image's size
// constants, one word per routine number); 0 when not known, and such a routine is not run.
u32 entity_object_size(u32 routine);
