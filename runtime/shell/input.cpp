#include "runtime/shell/input.h"
#include "runtime/core/host.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/window.h"

namespace {
// Remainders of the buttons mouse mode; only the running guest thread touches them. Kept wide:
// with a sensitivity near the i32 limit a remainder of up to five steps does not fit in 32 bits.
i64 look_carry_x = 0;
i64 look_carry_y = 0;

constexpr u64 AIM_HOLD_US = 200000;  // the aim hooks own the mouse this long after their last use
constexpr i32 PAD_STICK_DEAD = 8000;
constexpr i32 PAD_LOOK_THRESHOLD = 12000;
constexpr u32 PAD_TRIGGER_THRESHOLD = 65;

i64 clamp(i64 v, i64 lo, i64 hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool key_active(int vk) {
    return window_input.key_down[vk].load(std::memory_order_relaxed) ||
           window_input.key_latch[vk].load(std::memory_order_relaxed);
}

// One axis in the mouse-as-buttons mode: a poll emits no more than one look step, movement
// worth more than six steps is thrown away, and leftovers shrink away when the mouse rests.
u32 look_step(i32 moved, i64& carry, i32 s, u32 plus_bits, u32 minus_bits) {
    i64 v = clamp(moved + carry, -6 * (i64)s, 6 * (i64)s);
    u32 bits = 0;
    if (v >= s) {
        bits = plus_bits;
        v -= s;
    } else if (v <= -s) {
        bits = minus_bits;
        v += s;
    } else {
        v = 3 * v / 4;
    }
    carry = v;
    return bits;
}
}  // namespace

void input_reset_for_test() { look_carry_x = look_carry_y = 0; }

u32 poll_input(u8* out_x, u8* out_y) {
    const RuntimeSettings& cfg = settings();
    const KeyBindingTable& keys = key_bindings();

    // 1. The aim hooks take the mouse while they are in use; elsewhere it acts as the fallback.
    MouseMode m = cfg.mode;
    if (m == MOUSE_AIM) {
        const u64 since = host_clock_us() - window_input.last_aim_us.load(std::memory_order_relaxed);
        m = since < AIM_HOLD_US ? MOUSE_OFF : cfg.aim_fallback;
    }

    u32 buttons = 0;
    i64 x = 0, y = 0;
    // 2. Keyboard and mouse count only while the window is in front (the mouse counts wait).
    if (window_is_foreground()) {
        const bool captured = window_input.mouse_captured.load(std::memory_order_relaxed) != 0;
        // 3. Keys and mouse buttons (virtual keys 1..4 only while the mouse is captured).
        for (int vk = 1; vk < 256; ++vk) {
            if (keys.bits[vk] == 0) continue;
            if (vk <= 4 && !captured) continue;
            if (key_active(vk)) buttons |= keys.bits[vk];
        }
        // 4. Mouse movement.
        if (captured && m != MOUSE_OFF) {
            const i32 dx = window_input.mouse_dx.exchange(0, std::memory_order_relaxed);
            const i32 dy = window_input.mouse_dy.exchange(0, std::memory_order_relaxed);
            const i32 s = cfg.sensitivity > 1 ? cfg.sensitivity : 1;
            if (m == MOUSE_ANALOG) {
                x = (i64)dx * 16 / s;
                y = (i64)dy * 16 / s;
            } else if (m == MOUSE_BUTTONS) {
                buttons |= look_step(dx, look_carry_x, s, cfg.look_right, cfg.look_left);
                buttons |= look_step(dy, look_carry_y, s, cfg.look_down, cfg.look_up);
            }
        }
    }
    // 5. Latches count once.
    for (auto& l : window_input.key_latch) l.store(0, std::memory_order_relaxed);

    // 6. Stick from the pseudo-buttons; both of a pair cancel out.
    if (buttons & PSP_ANALOG_UP) y -= 127;
    if (buttons & PSP_ANALOG_DOWN) y += 127;
    if (buttons & PSP_ANALOG_LEFT) x -= 127;
    if (buttons & PSP_ANALOG_RIGHT) x += 127;

    // 8. Only the PSP buttons leave the poll.
    u32 result = buttons & 0xFFFF;

    // 9. Pad 0, also while another window has the focus, from the window thread's latest snapshot
    // (refreshed every 10 ms or sooner, so never older than about 10 ms here).
    const u64 pad = window_input.pad_state.load(std::memory_order_relaxed);
    if (pad & (1ull << 32)) {
        const u32 b = (u32)(pad & 0xFFFF);
        const u32 lt = (u32)((pad >> 16) & 0xFF), rt = (u32)((pad >> 24) & 0xFF);
        static const struct {
            u32 pad_bit, psp_bit;
        } map[] = {
            {PAD_DPAD_UP, PSP_UP},     {PAD_DPAD_DOWN, PSP_DOWN}, {PAD_DPAD_LEFT, PSP_LEFT},
            {PAD_DPAD_RIGHT, PSP_RIGHT}, {PAD_START, PSP_START},   {PAD_BACK, PSP_SELECT},
            {PAD_A, PSP_CROSS},        {PAD_B, PSP_CIRCLE},       {PAD_X, PSP_SQUARE},
            {PAD_Y, PSP_TRIANGLE},
        };
        for (const auto& e : map)
            if (b & e.pad_bit) result |= e.psp_bit;
        if ((b & PAD_LEFT_SHOULDER) || lt >= PAD_TRIGGER_THRESHOLD) result |= PSP_L;
        if ((b & PAD_RIGHT_SHOULDER) || rt >= PAD_TRIGGER_THRESHOLD) result |= PSP_R;

        const u64 sticks = window_input.pad_sticks.load(std::memory_order_relaxed);
        const i32 lx = (i16)(sticks & 0xFFFF), ly = (i16)((sticks >> 16) & 0xFFFF);
        const i32 rx = (i16)((sticks >> 32) & 0xFFFF), ry = (i16)((sticks >> 48) & 0xFFFF);
        if (lx > PAD_STICK_DEAD || lx < -PAD_STICK_DEAD) x = lx / 256;
        if (ly > PAD_STICK_DEAD || ly < -PAD_STICK_DEAD) y = -(ly / 256);  // the pad's Y grows upwards
        // Look bindings to pseudo-buttons have no effect here: only PSP buttons leave the poll.
        if (rx > PAD_LOOK_THRESHOLD) result |= cfg.look_right & 0xFFFF;
        if (rx < -PAD_LOOK_THRESHOLD) result |= cfg.look_left & 0xFFFF;
        if (ry > PAD_LOOK_THRESHOLD) result |= cfg.look_up & 0xFFFF;
        if (ry < -PAD_LOOK_THRESHOLD) result |= cfg.look_down & 0xFFFF;
    }

    // 10. Stick bytes.
    *out_x = (u8)(clamp(x, -128, 127) + 128);
    *out_y = (u8)(clamp(y, -128, 127) + 128);
    return result;
}
