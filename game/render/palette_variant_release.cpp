// Letting go of a palette variant that a model instance kept: the variant lives on in the
// deferred-release list for one more frame (unless a countdown already runs) and the holder's
// word is cleared.
#include "game/toolkit/toolkit.h"
#include "game/render/entries.h"

// a0 = address of the word that holds the variant.
GUEST_FUNCTION(palette_variant_release, 0x08B5D028) {
    const u32 word = ctx.a0();
    if (const u32 variant = rd32(word); variant != 0) {
        constexpr u32 COUNTDOWN = 8;   // of the deferred-release base
        if ((i32)rd32(variant + COUNTDOWN) < 0) wr32(variant + COUNTDOWN, 1);
    }
    wr32(word, 0);
}
