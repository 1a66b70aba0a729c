// Two small helpers other subsystems reach: giving a sound-channel handle back, and finding the
// block of a block list that holds an index.
#include "game/sound/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 CHANNEL_RECORD_SIZE = 140;
constexpr i32 CHANNEL_COUNT = 128;          // records in the sound system's table
constexpr Field<u32, 56> channel_flags;
constexpr u32 CHANNEL_ENDS_ITSELF = 0x1000;

namespace blist {
constexpr Field<u32, 0> first;
constexpr Field<i32, 4> block_size;
}  // namespace blist
namespace bnode {
constexpr Field<i32, 8> first_index;
constexpr Field<u32, 12> next;
}  // namespace bnode
}  // namespace

// a0 = address of a channel handle. The channel is told to end by itself and the handle becomes
// -1. Only handles that name a record of the table are acted on.
GUEST_FUNCTION(sound_channel_handle_release, 0x08912B70) {
    const u32 holder = ctx.a0();
    const i32 h = (i32)rd32(holder);
    if (h < 0 || h >= CHANNEL_COUNT) return;
    const u32 rec = entry::sound_channel_table.get() + CHANNEL_RECORD_SIZE * (u32)h;
    set(rec, channel_flags, get(rec, channel_flags) | CHANNEL_ENDS_ITSELF);
    wr32(holder, 0xFFFFFFFFu);
}

// a0 = block-list header, a1 = index; v0 = the first node in list order whose block
// [first, first + size) holds the index, or 0.
GUEST_FUNCTION(block_list_find, 0x08BBD08C) {
    const u32 header = ctx.a0();
    const i32 index = (i32)ctx.a1();
    const i32 size = get(header, blist::block_size);
    LoopBound bound("block list", 0x100000);
    for (u32 n = get(header, blist::first); n != 0; n = get(n, bnode::next)) {
        bound.step();
        const i32 lo = get(n, bnode::first_index);
        if (lo <= index && index < guest_add_i32(lo, size)) {
            ctx.v0() = n;
            return;
        }
    }
    ctx.v0() = 0;
}
