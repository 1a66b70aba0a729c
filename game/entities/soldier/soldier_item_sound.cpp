// The sound of the item the soldier holds, played at a position the caller worked out.
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/weapons/entries.h"

using namespace soldier;

namespace {
constexpr VOff HELD_ITEM = 468_vb;
constexpr Field<u32, 204> item_sound;
}  // namespace

// a0 soldier, a1 the item's position record: its held item, when there is one, sounds there.
GUEST_FUNCTION(soldier_play_item_sound, 0x08A2F038) {
    const u32 self = ctx.a0(), where = ctx.a1();
    if (const u32 item = gcall_virtual(ctx, self, HELD_ITEM))
        gcall<entry::weapon_sound_play>(ctx, item, get(item, item_sound), where, 0u, entry::soldier_item_sound_level.get());
}
