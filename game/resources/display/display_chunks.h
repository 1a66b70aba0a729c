// The display-side chunks of resource files (fonts, texts, UI records, materials, models): small
// readers that their handlers share, one over the raw file handle and one over a stream.
#pragma once
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/resources/display/entries.h"
#include "game/resources/resources.h"
#include "game/toolkit/toolkit.h"

// Reads a chunk's payload straight from its file handle. A failed read leaves zeros, as the file
// layer does for a short file.
class HandleReader {
public:
    HandleReader(CpuContext& ctx, u32 handle) : ctx_(ctx), handle_(handle), frame_(ctx, 8), scratch_(frame_.base()) {}
    u32 handle() const { return handle_; }
    u32 u32v() {
        wr32(scratch_, 0);
        gcall<entry::file_read>(ctx_, handle_, scratch_, 4u);
        return rd32(scratch_);
    }
    void into(u32 dst, u32 n) { gcall<entry::file_read>(ctx_, handle_, dst, n); }
    void skip(u32 n) { gcall<entry::file_skip>(ctx_, handle_, n); }
    // Bytes still to come in the chunk being handled.
    u32 left() { return chunk_bytes_left(ctx_, handle_); }
    bool room_for(u32 count, u32 size) { return chunk_room_for(ctx_, handle_, count, size); }

private:
    CpuContext& ctx_;
    u32 handle_;
    GuestFrame frame_;
    u32 scratch_;  // fixed: later frames of the caller move the stack pointer, not this word
};

// Reads through a stream's virtual read operation.
class StreamBytes {
public:
    StreamBytes(CpuContext& ctx, u32 stream) : ctx_(ctx), s_(stream), frame_(ctx, 8), scratch_(frame_.base()) {}
    u32 stream() const { return s_; }
    void into(u32 dst, u32 n) { gcall_virtual(ctx_, s_, stream_slot::read, n, dst); }
    u32 u32v() {
        wr32(scratch_, 0);
        into(scratch_, 4);
        return rd32(scratch_);
    }

private:
    CpuContext& ctx_;
    u32 s_;
    GuestFrame frame_;
    u32 scratch_;
};

// Cuts a fixed-size text field of file data at its last byte, so that it ends within the field.
inline void terminate_field(u32 text, u32 size) { wr8(text + size - 1, 0); }
