// Numbered slots claimed per side during a level (four rows of 48, 999 = free) and the random
// claim through the second generator.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"

namespace {
constexpr u32 ROWS = 4;
constexpr u32 SLOTS = 48;
// Slots are 4-byte words laid out row after row, so row 1, slot 2 sits 192 + 8 = 200 bytes into
// the table.
constexpr u32 ROW_BYTES = 4 * SLOTS;
constexpr u32 FREE = 999;
// Compared after the draw with k counting from 0, so 101 drawn slots are tried and the 102nd draw
// is thrown away before giving up.
constexpr u32 DRAW_LIMIT = 100;

// Callers pass rows 0..3 and slots 0..47; anything else has no slot and is ignored.
bool valid(u32 row, u32 slot) { return row < ROWS && slot < SLOTS; }
u32 slot_addr(u32 row, u32 slot) { return entry::slot_claim_table + ROW_BYTES * row + 4 * slot; }

// The range test comes first so that a bad row or slot never reaches the table. An occupied slot
// is left with its holder, even when the same id asks again.
bool claim(u32 id, u32 slot, u32 row) {
    if (!valid(row, slot) || rd32(slot_addr(row, slot)) != FREE) return false;
    wr32(slot_addr(row, slot), id);
    return true;
}

// The list key of a row in the current team pairing; 0 when the pairing has no list.
u32 list_key_addr(u32 row) {
    // Mode 0 splits row 0 from all the others, mode 1 splits row 3 from all the others.
    switch (entry::global_mode_word.get()) {
    case 0: return row == 0 ? entry::slot_list_key_a0 : entry::slot_list_key_a1;
    case 1: return row == 3 ? entry::slot_list_key_b3 : entry::slot_list_key_b0;
    default: return 0;
    }
}

void colours(u32 first, u32 second, u32 third, float factor) {
    static constexpr float COLOURS[3][4] = {{80, 108, 179, 255}, {179, 47, 47, 255}, {255, 255, 255, 255}};
    const u32 dest[3] = {first, second, third};
    for (u32 c = 0; c < 3; ++c)
        for (u32 k = 0; k < 4; ++k) wrf(dest[c] + 4 * k, COLOURS[c][k] * factor);
}
constexpr u32 STATICS_PRIORITY = GUEST_STATICS_PRIORITY;
}  // namespace

GUEST_FUNCTION(slot_claims_reset, 0x089DBF18) {
    // Needed before any claim: a slot counts as free only when it holds 999, so a zeroed table
    // would look fully taken.
    for (u32 c = 0; c < SLOTS; ++c)
        for (u32 r = 0; r < ROWS; ++r) wr32(slot_addr(r, c), FREE);
    entry::slot_claims_enabled.set(1);
}

// The table keeps its claims. In this file only the release by id looks at the flag; single claims
// and releases work regardless.
GUEST_FUNCTION(slot_claims_disable, 0x089DBF68) { entry::slot_claims_enabled.set(0); }

GUEST_FUNCTION(slot_claim_try, 0x089DC19C) { ctx.v0() = claim(ctx.a0(), ctx.a1(), ctx.a2()) ? 1u : 0u; }

GUEST_FUNCTION(slot_claim_is_free, 0x089DC16C) {
    const u32 slot = ctx.a0(), row = ctx.a1();
    ctx.v0() = valid(row, slot) && rd32(slot_addr(row, slot)) == FREE ? 1u : 0u;
}

// Frees the slot whoever holds it; the result is 0 when there was nothing to free.
GUEST_FUNCTION(slot_claim_release, 0x089DC214) {
    const u32 slot = ctx.a0(), row = ctx.a1();
    if (!valid(row, slot) || rd32(slot_addr(row, slot)) == FREE) {
        ctx.v0() = 0;
        return;
    }
    wr32(slot_addr(row, slot), FREE);
    ctx.v0() = 1;
}

GUEST_REGION(slot_claims_release_id, 0x089DBF74, 0x089DBFDC) {
    switch (const slot_claims_release_id_label at = GUEST_LABEL(slot_claims_release_id)) {
    case slot_claims_release_id_label::at_089DBF74:
        break;
    case slot_claims_release_id_label::at_089DBFDC:
        label_fatal(ctx, at);
    }
    const u32 row = ctx.a0(), id = ctx.a1();
    bool found = false;
    if (entry::slot_claims_enabled.get() != 0 && row < ROWS) {
        // The scan goes on after a match because one id may hold several slots of the row.
        for (u32 c = 0; c < SLOTS; ++c) {
            if (rd32(slot_addr(row, c)) != id) continue;
            wr32(slot_addr(row, c), FREE);
            found = true;
        }
    }
    ctx.v0() = found ? 1u : 0u;
}

GUEST_REGION(slot_claim_random, 0x089DC018, 0x089DC070, 0x089DC0F0) {
    switch (const slot_claim_random_label at = GUEST_LABEL(slot_claim_random)) {
    case slot_claim_random_label::at_089DC018:
        break;
    case slot_claim_random_label::at_089DC070:
    case slot_claim_random_label::at_089DC0F0:
        label_fatal(ctx, at);
    }
    const u32 row = ctx.a0(), id = ctx.a1();
    const u32 key_addr = list_key_addr(row);
    ctx.v0() = 0;
    // Leaving here costs no draw, so the generator's sequence is unchanged. The row test also
    // protects the direct table read in the loop, which runs before claim checks the range.
    if (key_addr == 0 || row >= ROWS) return;
    const u32 key = rd32(key_addr);
    for (u32 k = 0;; ++k) {
        const u32 c = game_rng_below(entry::rng_second, SLOTS);
        if (k > DRAW_LIMIT) {
            ctx.v0() = 0;
            return;
        }
        if (rd32(slot_addr(row, c)) != FREE || !claim(id, c, row)) continue;
        const u32 element = gcall<entry::named_table_value_at>(ctx, key, c);
        // The caller gets the list element at the slot's position, not the slot number. The claim
        // stands even when the default word is returned instead.
        ctx.v0() = element != 0 ? element : rd32(entry::slot_default_word);
        return;
    }
}

GUEST_FUNCTION(slot_file_static_init, 0x089DC254) {
    if (ctx.a0() != 1 || ctx.a1() != STATICS_PRIORITY) return;
    colours(entry::slot_colour_a, entry::slot_colour_b, entry::slot_colour_c, entry::slot_colour_factor.get());
}

GUEST_FUNCTION(slot_file_construct, 0x089DC314) { gcall<entry::slot_file_static_init>(ctx, 1u, STATICS_PRIORITY); }
