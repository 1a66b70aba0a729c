// The mix key slots: up to six mix keys in force, kept as a stack ordered by the priority of
// their definitions, so that the levels of the top key are set last. A key with a hold time
// stays until that game time has passed.
#include "game/engine/entries.h"
#include "game/sound/cues/cues.h"
#include "game/sound/containers/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
// hash_path("default"): never pushed or taken away.
constexpr u32 DEFAULT_KEY = 0x5C13D641u;
constexpr i32 LAST = mixslot::COUNT - 1;

// The word below slot 0 is the settings pointer, which the scans read as the key of a slot -1
// that is always taken; the top pointer rests there when no slot is taken.
static_assert(entry::sound_mix_slots - mixslot::size == entry::sound_mixer.addr);

u32 slot(i32 i) { return entry::sound_mix_slots + mixslot::size * (u32)i; }
u32 slot_key(i32 i) { return get(slot(i), mixslot::key); }
u32 top_key() { return rd32(entry::sound_mix_top.get()); }

// The highest taken slot, or -1.
i32 highest_taken() {
    i32 n = LAST;
    while (n >= 0 && slot_key(n) == 0) --n;
    return n;
}

void set_top(i32 n) { entry::sound_mix_top.set(n >= 0 ? slot(n) : entry::sound_mixer.addr); }

void move_slot(i32 from, i32 to) {
    set(slot(to), mixslot::key, get(slot(from), mixslot::key));
    set(slot(to), mixslot::expiry, get(slot(from), mixslot::expiry));
}

void clear_slot(i32 i) {
    set(slot(i), mixslot::key, 0u);
    set(slot(i), mixslot::expiry, 0.0f);
}

// The definition of a key both operations accept, or 0.
u32 accepted_def(CpuContext& ctx, u32 key) {
    if (entry::sound_mixer.get() == 0 || key == DEFAULT_KEY) return 0;
    return gcall<entry::sound_preset_find>(ctx, key);
}

// Places the key and applies it when it becomes the top.
bool mix_push(CpuContext& ctx, u32 key, float fade) {
    const u32 def = accepted_def(ctx, key);
    if (def == 0) return false;
    const u32 old_top = top_key();
    const bool full = entry::sound_mix_top.get() == slot(LAST);
    const u8 priority = get(def, mixdef::priority);
    const float hold = get(def, mixdef::hold);

    i32 at = 0;
    bool insert = false;
    for (; at <= LAST; ++at) {
        const u32 k = slot_key(at);
        if (k == 0) {
            insert = true;
            break;
        }
        const u32 other = gcall<entry::sound_preset_find>(ctx, k);
        if (other == 0) continue;
        if (get(other, mixdef::priority) > priority && !full) {
            insert = true;
            break;
        }
        if (get(other, mixdef::hold) != 0.0f && hold != 0.0f) break;  // a timed key takes the slot
    }
    if (at > LAST) return false;

    i32 top = highest_taken();
    if (insert) {
        // Not full here, so the highest taken slot is at most slot 4.
        for (i32 i = top; i >= at; --i) move_slot(i, i + 1);
        ++top;
    }
    set(slot(at), mixslot::key, key);
    set(slot(at), mixslot::expiry, hold > 0.0f ? entry::game_time.get() + hold : hold);
    set_top(top);
    if (top_key() != old_top) {
        const float f = fade < 0.0f ? get(def, mixdef::fade_in) : fade;
        if (gcall<entry::sound_snapshot_select>(ctx, key, f) == 0) return false;
    }
    return true;
}

// Takes the lowest slot of the key that may go; a new top re-applies the keys bottom-up.
bool mix_pop(CpuContext& ctx, u32 key, float fade) {
    if (accepted_def(ctx, key) == 0) return false;

    const u32 old_top = top_key();
    const float now = entry::game_time.get();
    i32 at = 0;
    for (; at <= LAST; ++at)
        if (slot_key(at) == key && get(slot(at), mixslot::expiry) <= now) break;
    if (at > LAST) return false;

    clear_slot(at);
    for (i32 i = at + 1; i <= LAST && slot_key(i) != 0; ++i) {
        move_slot(i, i - 1);
        clear_slot(i);
    }
    set_top(highest_taken());
    if (top_key() != old_top) {
        float f = fade;
        if (f < 0.0f) {
            const u32 old_def = gcall<entry::sound_preset_find>(ctx, old_top);
            f = old_def != 0 ? get(old_def, mixdef::fade_out) : entry::mix_fade_out_default.get();
        }
        for (i32 i = 0; i <= LAST && slot_key(i) != 0; ++i) gcall<entry::sound_snapshot_select>(ctx, slot_key(i), f);
    }
    return true;
}

// Every other key is taken away as the pop takes it (bottom up; a key still held, or without its
// definition, stays), then the key is pushed. An unknown key changes nothing.
bool mix_switch(CpuContext& ctx, u32 key, float fade) {
    if (accepted_def(ctx, key) == 0) return false;
    for (i32 i = 0; i <= LAST && slot_key(i) != 0;) {
        const u32 k = slot_key(i);
        if (k == key || !mix_pop(ctx, k, fade)) ++i;
    }
    return mix_push(ctx, key, fade);
}
}  // namespace

// a0 = mix key, f12 = fade time (negative: the definition's fade-in). v0 = 1 when the key was
// placed and, where it became the top, applied.
GUEST_FUNCTION(sound_mix_push, 0x08919F44) { ctx.v0() = mix_push(ctx, ctx.a0(), ctx.getf(12)) ? 1u : 0u; }

// a0 = mix key, f12 = fade time (negative: the fade-out of the key on top before). v0 = 1 when one
// of the key's slots was emptied. When the top changes, every remaining key is applied again
// from the bottom up.
GUEST_FUNCTION(sound_mix_pop, 0x0891A190) { ctx.v0() = mix_pop(ctx, ctx.a0(), ctx.getf(12)) ? 1u : 0u; }

// a0 = mix key, f12 = fade time as for the push. The slots are left to this key alone; v0 = what
// its push answers, 0 for a key the push refuses.
GUEST_FUNCTION_DIRECT(sound_preset_switch) { ctx.v0() = mix_switch(ctx, ctx.a0(), ctx.getf(12)) ? 1u : 0u; }
