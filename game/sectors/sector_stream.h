// Reading one value of a level's sector data through the engine's typed stream readers.
#pragma once
#include "game/toolkit/toolkit.h"

// One value through a stream reader that fills a word of scratch (the narrower readers leave
// the rest of the cleared word at zero).
inline u32 sector_stream_read(CpuContext& ctx, u32 s, const GuestEntry& reader) {
    GuestFrame f(ctx, 4);
    wr32(f.at(0), 0);
    gcall_addr(ctx, guest_entry_address(reader), s, f.at(0));
    return rd32(f.at(0));
}
