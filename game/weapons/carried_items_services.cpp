// The per-frame walks over a carried-items record (state machines, the held use, the state
// timers, the movement factor of the items in hand, look-up by kind, the counters of one list),
// the reader that turns a kit definition into the six item keys an equip takes, and the file's
// static colours.
#include "game/engine/engine.h"
#include "game/engine/property_tables.h"
#include "game/gameplay/gameplay.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/carried_items.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace citems;

constexpr u32 KIT_TYPE = 0x1410F8A8u;
constexpr u32 EMPTY_REFERENCE = 0x05C2854Du;  // the game data's "nothing here"
constexpr u32 KIT_SLOTS = 6;

bool busy(u32 w) { return get(w, weapon::counter) != 0 || get(w, weapon::held_countdown) > 0.0f; }
float item_speed(u32 w, bool hold_counts) {
    const i32 s = get(w, weapon::state);
    const bool in_use = s == 1 || s == 8 || (hold_counts && s == 4) || busy(w);
    return in_use ? get(w, weapon::speed_in_use) : get(w, weapon::speed_idle);
}

void reset_counters(u32 w) {
    if (w == 0) return;
    set(w, weapon::counter, 0);
    set(w, weapon::held_countdown, 0.0f);
}

void release_use(u32 w) {
    if (w != 0) set(w, weapon::flags, get(w, weapon::flags) & ~weapon::USE_HELD);
}

void advance(u32 w, float t, float ceiling) {
    if (w == 0) return;
    float v = get(w, weapon::timer) - t;
    if (v < 0.0f) v = 0.0f;
    if (v > ceiling) v = ceiling;
    set(w, weapon::timer, v);
}
}  // namespace

// a0 record. The counts are read again after every item: a state change may re-equip.
GUEST_FUNCTION(carried_items_update, 0x08AEC620) {
    const u32 r = ctx.a0();
    for (u32 i = 0; i < primary_count_of(r) && i < PRIMARY_ROOM; ++i) {
        if (const u32 w = primary_at(r, i)) gcall<entry::weapon_state_update>(ctx, w);
        if (const u32 w = companion_at(r, i)) gcall<entry::weapon_state_update>(ctx, w);
    }
    for (u32 j = 0; j < secondary_count_of(r) && j < SECONDARY_ROOM; ++j)
        if (const u32 w = secondary_at(r, j)) gcall<entry::weapon_state_update>(ctx, w);
}

// a0 record: the items in hand let go of their use.
GUEST_FUNCTION(carried_items_release_use, 0x08AEC6F4) {
    const u32 r = ctx.a0();
    release_use(current_primary_item(r));
    release_use(current_companion_item(r));
    release_use(current_secondary_item(r));
}

// a0 record, f12 seconds: every item's state timer goes down, held between 0 and the image's ceiling.
GUEST_FUNCTION(carried_items_advance_timers, 0x08AED054) {
    const u32 r = ctx.a0();
    const float t = ctx.getf(12), ceiling = entry::carried_timer_ceiling.get();
    const u32 primaries = primary_count_of(r), secondaries = secondary_count_of(r);
    const u32 both = primaries > secondaries ? primaries : secondaries;
    for (u32 i = 0; i < both && i < PRIMARY_ROOM; ++i) {
        if (i < primaries) {
            advance(primary_at(r, i), t, ceiling);
            advance(companion_at(r, i), t, ceiling);
        }
        if (i < secondaries) advance(secondary_at(r, i), t, ceiling);
    }
}

// a0 record; f0 the movement factor: the primary item in hand decides (busy or not), the
// secondary one may only lower it.
GUEST_FUNCTION(carried_items_speed_factor, 0x08AED184) {
    const u32 r = ctx.a0();
    float f = entry::carried_unarmed_speed_factor.get();
    if (const u32 p = current_primary_item(r)) f = item_speed(p, true);
    if (const u32 s = current_secondary_item(r)) {
        const float g = item_speed(s, false);
        if (g < f) f = g;
    }
    ctx.setf(0, f);
}

// a0 record, a1 behaviour kind; v0 the first primary item of that kind, else the first secondary
// one, else 0.
GUEST_FUNCTION(carried_items_find_by_kind, 0x08AEDE28) {
    const u32 r = ctx.a0(), k = ctx.a1();
    u32 found = 0;
    for (u32 i = 0; found == 0 && i < primary_count_of(r) && i < PRIMARY_ROOM; ++i)
        if (const u32 w = primary_at(r, i); w != 0 && get(w, weapon::kind) == k) found = w;
    for (u32 j = 0; found == 0 && j < secondary_count_of(r) && j < SECONDARY_ROOM; ++j)
        if (const u32 w = secondary_at(r, j); w != 0 && get(w, weapon::kind) == k) found = w;
    ctx.v0() = found;
}

// a0 record, a1 list byte (0: primary items with their companions, else the secondary items).
GUEST_FUNCTION(carried_items_reset_counters, 0x08AEDEAC) {
    const u32 r = ctx.a0();
    if ((ctx.a1() & 0xFFu) != 0) {
        for (u32 j = 0; j < secondary_count_of(r) && j < SECONDARY_ROOM; ++j) reset_counters(secondary_at(r, j));
        return;
    }
    for (u32 i = 0; i < primary_count_of(r) && i < PRIMARY_ROOM; ++i) {
        reset_counters(primary_at(r, i));
        reset_counters(companion_at(r, i));
    }
}

// a0 kit key, a1 six output words. The image's zero-ended list names the property of each slot;
// a slot whose property the kit lacks keeps its word.
GUEST_FUNCTION(kit_read_item_keys, 0x08AEDF50) {
    const u32 kit = registry_entry_find(KIT_TYPE, ctx.a0()), out = ctx.a1();
    const u32 list = entry::kit_item_slot_properties;
    for (u32 i = 0; i < KIT_SLOTS; ++i) {
        const u32 hash = rd32(list + 4 * i);
        if (hash == 0) break;
        if (kit == 0) {
            wr32(out + 4 * i, 0u);
            continue;
        }
        const u32 v = param_ref(ctx, kit, hash, 0u);
        if (v != 0) wr32(out + 4 * i, v == EMPTY_REFERENCE ? 0u : v);
    }
}

// The file's three colours; nothing to undo at exit.
GUEST_STATIC_INIT(carried_items_file_statics_init, 0x08AEE194, 0x08AEE254, -) {
    if (construct) store_scaled_colours(entry::carried_items_colours, entry::carried_items_colour_scale);
}
