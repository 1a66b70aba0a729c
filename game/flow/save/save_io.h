// Small stream steps shared by the save record's writers and readers: each field goes over the
// engine's typed stream helpers (or the stream's own read and write for raw words), exactly as
// the saved layout has it.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "runtime/core/log.h"

namespace save_io {
inline void put_u32(CpuContext& ctx, u32 s, u32 v) { gcall<entry::stream_write_u32>(ctx, s, v); }
inline void put_u16(CpuContext& ctx, u32 s, u32 v) { gcall<entry::stream_write_u16>(ctx, s, v); }
inline void put_u8(CpuContext& ctx, u32 s, u32 v) { gcall<entry::stream_write_u8>(ctx, s, v); }
inline void put_f32(CpuContext& ctx, u32 s, u32 addr) { gcall<entry::stream_write_f32>(ctx, s, rdf(addr)); }
// The four bytes at `addr`, through the stream's own write.
inline void put_raw4(CpuContext& ctx, u32 s, u32 addr) { gcall_virtual(ctx, s, stream_slot::write, 4u, addr); }

inline void get_u32(CpuContext& ctx, u32 s, u32 dst) { gcall<entry::stream_read_u32>(ctx, s, dst); }
inline void get_u16(CpuContext& ctx, u32 s, u32 dst) { gcall<entry::stream_read_u16>(ctx, s, dst); }
inline void get_u8(CpuContext& ctx, u32 s, u32 dst) { gcall<entry::stream_read_u8>(ctx, s, dst); }
inline void get_bool(CpuContext& ctx, u32 s, u32 dst) { gcall<entry::stream_read_bool>(ctx, s, dst); }
inline void get_raw4(CpuContext& ctx, u32 s, u32 dst) { gcall_virtual(ctx, s, stream_slot::read, 4u, dst); }

// A word read into a stack word that starts at 0, so a refused read gives 0.
inline u32 get_local(CpuContext& ctx, u32 s) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    get_u32(ctx, s, frame.at(0));
    return rd32(frame.at(0));
}

// Reads and drops `count` units of `unit` bytes (1, 2 or 4). The count comes from the saved data:
// the loop ends at the first unit the stream cannot supply, so a huge count costs no more than
// the bytes that are really there.
inline void discard(CpuContext& ctx, u32 s, u64 count, u32 unit) {
    GuestFrame frame(ctx, 4);
    for (u64 i = 0; i < count; ++i) {
        if (gcall_virtual(ctx, s, stream_slot::read, unit, frame.at(0)) != unit) return;
    }
}

// Puts a zero in the last unit of a UTF-16 text of `units` units that holds none.
inline void terminate_utf16(u32 text, u32 units) {
    for (u32 i = 0; i < units; ++i)
        if (rd16(text + 2 * i) == 0) return;
    wr16(text + 2 * (units - 1), 0);
}
}  // namespace save_io
