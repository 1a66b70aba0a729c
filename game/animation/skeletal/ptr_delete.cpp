// The delete-and-clear routine that the game keeps as many identical copies.
#include "game/animation/skeletal/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

// a0 = address of a pointer; a set pointer goes back to the heap and is cleared; v0 = 1.
GUEST_COPIES(ptr_delete_and_null, 0x08B9C824, 0x08B9C724, 0x08B9C764, 0x08B9C7A4, 0x08B9C7E4, 0x08B9C864, 0x08B9C8A4, 0x08B9EB04, 0x08B9EB44, 0x08B9EB84, 0x08B9EBC4) {
    const u32 slot = ctx.a0();
    const u32 block = rd32(slot);
    if (block != 0) gcall<entry::mem_free>(ctx, block);
    wr32(slot, 0);
    ctx.v0() = 1;
}
