// Pad input state: the key-state bytes and analog channels of one frame, the suppressed codes
// that read as released until let go, and three queries worked out at most once per frame.
#include "game/engine/entries.h"
#include "game/engine/input_state.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
u32 suppressed_slot(u32 i) { return entry::suppressed_codes + 4u * i; }

bool code_suppressed(u32 code) {
    for (u32 i = 0; i < SUPPRESSED_SLOT_COUNT; ++i)
        if (rd32(suppressed_slot(i)) == code) return true;
    return false;
}

// The per-frame cache: a computed flag and its answer.
template <typename Work>
u32 cached(const GuestVar<u8>& computed, const GuestVar<u8>& answer, Work work) {
    if (computed.get() != 0) return answer.get();
    computed.set(1);
    const u8 a = work() ? 1 : 0;
    answer.set(a);
    return a;
}

void clear_computed() {
    entry::input_down_computed.set(0);
    entry::input_press_computed.set(0);
    entry::input_analog_computed.set(0);
}
}  // namespace

GUEST_FUNCTION(pad_init, 0x08857094) {
    clear_computed();
    for (u32 code = 0; code < INPUT_CODE_COUNT; ++code) {
        wr8(key_state_prev_addr(code), 0);
        wr8(key_state_addr(code), 0);
    }
    for (u32 ch = 0; ch < ANALOG_CHANNEL_COUNT; ++ch) wrf(analog_channel_addr(ch), 0.0f);
    for (u32 i = 0; i < SUPPRESSED_SLOT_COUNT; ++i) wr32(suppressed_slot(i), 0);
    gcall<entry::platform_pad_init>(ctx, entry::key_states, entry::analog_channels);
    gcall<entry::platform_input_init>(ctx);
    entry::input_ready.set(1);
}

GUEST_FUNCTION(pad_shutdown, 0x08857144) {
    gcall<entry::platform_pad_shutdown>(ctx);
    gcall<entry::platform_input_shutdown>(ctx);
    entry::input_ready.set(0);
}

GUEST_FUNCTION(input_frame_update, 0x08857170) {
    clear_computed();
    gcall<entry::vfpu_block_copy>(ctx, entry::key_states_prev, entry::key_states, INPUT_CODE_COUNT);
    gcall<entry::vfpu_block_fill>(ctx, entry::key_states, 0u, INPUT_CODE_COUNT);
    gcall<entry::vfpu_block_fill>(ctx, entry::analog_channels, 0u, 4u * ANALOG_CHANNEL_COUNT);
    gcall<entry::pad_read>(ctx);
    gcall<entry::platform_input_update>(ctx);

    // Code 0 is "no input" whatever the poll wrote there.
    wr8(key_state_prev_addr(0), 0);
    wr8(key_state_addr(0), 0);

    // A slot is freed once its code has been released in this frame and the last.
    for (u32 i = 0; i < SUPPRESSED_SLOT_COUNT; ++i) {
        const u32 code = rd32(suppressed_slot(i));
        if (code == 0) continue;
        const bool released = rd8(key_state_addr(code)) == 0 && rd8(key_state_prev_addr(code)) == 0;
        if (released) wr32(suppressed_slot(i), 0);
    }
}

GUEST_FUNCTION(input_any_unsuppressed_down, 0x08857258) {
    ctx.v0() = cached(entry::input_down_computed, entry::input_down_answer, [] {
        for (u32 code = INPUT_CODE_COUNT - 1; code >= 1; --code)
            if (rd8(key_state_addr(code)) != 0 && !code_suppressed(code)) return true;
        return false;
    });
}

GUEST_FUNCTION(input_any_new_press, 0x08857354) {
    ctx.v0() = cached(entry::input_press_computed, entry::input_press_answer, [] {
        for (u32 code = INPUT_CODE_COUNT - 1; code >= 1; --code)
            if (rd8(key_state_addr(code)) != 0 && rd8(key_state_prev_addr(code)) == 0) return true;
        return false;
    });
}

GUEST_FUNCTION(input_analog_active, 0x088572E4) {
    ctx.v0() = cached(entry::input_analog_computed, entry::input_analog_answer, [] {
        const float dead = entry::analog_dead_zone.get();
        for (u32 ch = ANALOG_CHANNEL_COUNT - 1; ch >= 1; --ch) {
            const float v = rdf(analog_channel_addr(ch));
            if ((v < 0.0f ? -v : v) > dead) return true;
        }
        return false;
    });
}

// a0 = input code; v0 = 1 when a slot holds it (code 0 matches a free slot).
GUEST_FUNCTION(input_code_suppressed, 0x0885772C) { ctx.v0() = code_suppressed(ctx.a0()) ? 1u : 0u; }

// a0 = input code. Slots are tried in order; the code goes into the earliest one that is empty
// or has it already. With all four taken by other codes the call changes nothing.
GUEST_FUNCTION(input_suppress_code, 0x088576F0) {
    const u32 code = ctx.a0();
    for (u32 i = 0; i < SUPPRESSED_SLOT_COUNT; ++i) {
        const u32 held = rd32(suppressed_slot(i));
        if (held == 0 || held == code) {
            wr32(suppressed_slot(i), code);
            return;
        }
    }
}
