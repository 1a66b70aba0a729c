// The UI's feedback sounds: six slots that name a sound id each, filled from the resource files,
// changed one at a time, and played by slot.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "runtime/core/log.h"

namespace {
constexpr i32 UI_SOUND_COUNT = 6;
bool slot_ok(i32 slot) { return slot >= 0 && slot < UI_SOUND_COUNT; }
u32 slot_word(i32 slot) { return entry::ui_sound_ids + 4u * (u32)slot; }
}  // namespace

// a0 slot: the slot's sound starts when the slot is one of the six, holds an id and the current
// bank knows it; otherwise nothing plays.
GUEST_ENTRY_RULE(ui_sound_play, calls sound_bank_find sound_play_def)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_sound_play) {
    const i32 slot = (i32)ctx.a0();
    if (!slot_ok(slot)) return;
    const u32 id = rd32(slot_word(slot));
    if (id == 0) return;
    const u32 def = gcall<entry::sound_bank_find>(ctx, entry::sound_default_bank.get(), id);
    if (def == 0) return;
    const float scale = entry::ui_sound_scale.get();
    gcall<entry::sound_play_def>(ctx, def, 0u, 0u, scale, scale);
}

// a0 slot, a1 sound id: stored when the slot is one of the six.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_sound_set) {
    const i32 slot = (i32)ctx.a0();
    if (slot_ok(slot)) wr32(slot_word(slot), ctx.a1());
}

// a0 slot: v0 its id, 0 outside the six.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_sound_get) {
    const i32 slot = (i32)ctx.a0();
    ctx.v0() = slot_ok(slot) ? rd32(slot_word(slot)) : 0u;
}

// a0 stream: a count, then that many ids; the first six go to the slots in order, the rest are
// read and dropped, and slots past a short count keep their ids. A count whose ids cannot all be
// in what the record still holds is refused before any id is read.
// The sound chunk's one call where its stream is built and dropped in place.
GUEST_ENTRY_RULE(ui_sounds_load, call ui_sound_chunk_load 1, call ui_sound_chunk_load -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_sounds_load) {
    const u32 s = ctx.a0();
    const u32 count = stream_word(ctx, s);
    const u32 left = stream_record_left(ctx, s);
    if ((u64)count * 4u > left) {
        log_printf("ui sounds: %u ids run past the %u bytes left of the record; not read", count, left);
        return;
    }
    for (u32 i = 0; i < count; ++i) {
        const u32 id = stream_word(ctx, s);
        if (i < (u32)UI_SOUND_COUNT) wr32(slot_word((i32)i), id);
    }
}

// Every slot empty.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_sounds_reset) {
    for (i32 i = 0; i < UI_SOUND_COUNT; ++i) wr32(slot_word(i), 0);
}

// The engine module hooks of the sound slots: one empties them, its partner does nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_sounds_reset_hook) { gcall<entry::ui_sounds_reset>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_sounds_idle_hook) {}
