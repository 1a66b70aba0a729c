// Pad polling: once a frame the engine's input update has the platform read the controller. The
// stick becomes two floats (with a dead zone, or through an 8-by-8 table when the console switch
// asks for it), every button one byte in the input module's key states, and a deflected stick
// keeps the system awake. Also the small hooks that live beside the pad code.
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"
#include "runtime/shell/server_console.h"
#include <algorithm>
#include <bit>
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 SAMPLES = 8;
constexpr u32 SAMPLE_SIZE = 16;  // SceCtrlData: time stamp, buttons, Lx, Ly, six reserved bytes
constexpr u32 SAMPLE_BUTTONS = 4, SAMPLE_LX = 8, SAMPLE_LY = 9;
constexpr u32 STICK_CENTRE = 128;
constexpr u32 BUTTON_HOME = 0x10000;
constexpr u32 ANALOG_X = 12, ANALOG_Y = 16;
constexpr u8 HELD = 0xFF;

constexpr u32 TABLE_SIDE = 8;
constexpr u32 TABLE_STEP = 16;  // raw stick units per table row or column
constexpr i32 TABLE_DEAD_MAX = 128;

struct ButtonByte {
    u32 offset;
    u32 bit;
};
constexpr ButtonByte BUTTONS[] = {
    {451, 0x4000}, {452, 0x2000}, {453, 0x8000}, {454, 0x1000}, {457, 0x0008}, {458, 0x0001},
    {459, 0x0100}, {460, 0x0200}, {463, 0x0010}, {464, 0x0040}, {465, 0x0080}, {466, 0x0020},
};

float flip_sign(float f) { return std::bit_cast<float>(std::bit_cast<u32>(f) ^ 0x80000000u); }

// Distance of a raw axis from the centre in 0..127; `negative` tells on which side it lies.
u32 table_distance(u32 raw, bool& negative) {
    const i32 d = (i32)raw - (i32)STICK_CENTRE;
    negative = d < 0;
    return (u32)(negative ? ~d : d);
}
}  // namespace

// a0 button block, a1 analog block: where the poll writes, and the two console variables.
GUEST_FUNCTION(platform_pad_init, 0x0893BF9C) {
    const u32 buttons = ctx.a0(), analog = ctx.a1();
    entry::pad_analog_block.set(analog);
    entry::pad_button_block.set(buttons);
    gcall<entry::console_add_float>(ctx, entry::pad_dead_zone_name, entry::pad_dead_zone.addr, 0.0f,
                                    entry::pad_dead_zone_max.get());
    gcall<entry::console_add_bool>(ctx, entry::pad_table_mode_name, entry::pad_table_mode.addr);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(pad_init_default) {
    gcall<entry::platform_pad_init>(ctx, entry::key_states, entry::analog_channels);
}

GUEST_FUNCTION(pad_read, 0x0893BFE0) { gcall<entry::pad_poll>(ctx); }

// Hooks kept with the pad code that have nothing to do.
GUEST_FUNCTION(platform_pad_shutdown, 0x0893BFC4) {}
GUEST_FUNCTION(platform_text_hook, 0x0893BFFC) {}

// a0 raw axis byte; f0 the axis in the game's units. Values inside the dead zone give 0; the rest
// is stretched so that both ends of the axis keep their values whatever the dead zone.
GUEST_FUNCTION(pad_axis_normalise, 0x0893C078) {
    const float centre = entry::pad_stick_centre.get();
    const float c = u32_to_f32(ctx.a0() & 0xFFu) - centre;
    const float d = entry::pad_dead_zone.get();
    float r;
    if (c > d) {
        const float span = entry::pad_stick_positive_range.get();
        r = (c - d) * (span / (span - d));
    } else if (c < -d) {
        r = (c + d) * (centre / (centre - d));
    } else {
        ctx.setf(0, 0.0f);
        return;
    }
    ctx.setf(0, r * (r < 0.0f ? entry::pad_stick_negative_scale.get() : entry::pad_stick_positive_scale.get()));
}

// a0 raw x, a1 raw y, a2 address of float x, a3 address of float y. Outside the dead square each
// axis is looked up by the row of its own distance and the column of the other's.
GUEST_FUNCTION_ENTRY_UNKNOWN(pad_axes_table) {
    const u32 lx = ctx.a0() & 0xFFu, ly = ctx.a1() & 0xFFu, px = ctx.a2(), py = ctx.a3();
    const float dz = entry::pad_dead_zone.get();
    const float rounding = entry::pad_table_rounding.get();
    const i32 h = std::clamp(f32_to_i32(dz > 0.0f ? dz + rounding : dz - rounding), 0, TABLE_DEAD_MAX);
    wrf(px, 0.0f);
    wrf(py, 0.0f);
    bool x_neg = false, y_neg = false;
    const u32 dx = table_distance(lx, x_neg), dy = table_distance(ly, y_neg);
    if ((i32)dx > h || (i32)dy > h) {
        const u32 table = entry::pad_axis_table.get();
        auto cell = [&](u32 row, u32 col) { return rdf(table + 4 * (TABLE_SIDE * (row / TABLE_STEP) + col / TABLE_STEP)); };
        const float x = cell(dx, dy), y = cell(dy, dx);
        wrf(px, x_neg ? -x : x);
        wrf(py, y_neg ? y : -y);
    }
    entry::pad_prev_lx.set((u8)lx);
    entry::pad_prev_ly.set((u8)ly);
}

GUEST_FUNCTION(pad_poll, 0x0893C304) {
    server_console_tick(ctx);
    u32 buttons = 0, lx = STICK_CENTRE, ly = STICK_CENTRE;
    {
        GuestFrame frame(ctx, SAMPLES * SAMPLE_SIZE);
        const u32 buf = frame.at(0);
        if (gsyscall<sys::sceCtrlReadBufferPositive>(ctx, buf, SAMPLES) != 0) {
            buttons = rd32(buf + SAMPLE_BUTTONS);
            lx = rd8(buf + SAMPLE_LX);
            ly = rd8(buf + SAMPLE_LY);
        }
    }
    const u32 analog = entry::pad_analog_block.get();
    if (entry::pad_table_mode.get() != 0) {
        gcall<entry::pad_axes_table>(ctx, lx, ly, analog + ANALOG_X, analog + ANALOG_Y);
    } else {
        wrf(analog + ANALOG_X, gcall_f<entry::pad_axis_normalise>(ctx, lx));
        wrf(analog + ANALOG_Y, flip_sign(gcall_f<entry::pad_axis_normalise>(ctx, ly)));
    }
    if (rdf(analog + ANALOG_X) != 0.0f || rdf(analog + ANALOG_Y) != 0.0f) gsyscall<sys::sceKernelPowerTick>(ctx, 0u);
    const u32 block = entry::pad_button_block.get();
    for (const ButtonByte& b : BUTTONS) wr8(block + b.offset, (buttons & b.bit) ? HELD : 0);
    entry::pad_home.set((buttons & BUTTON_HOME) ? 1 : 0);
}

// The developer console's display defaults: two floats of the image, then two colour words.
GUEST_ENTRY_RULE(console_style_defaults, call console_preinit -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_style_defaults) {
    gcall<entry::console_view_set_float_b>(ctx, entry::console_style_value_1.get());
    gcall<entry::console_view_set_float_a>(ctx, entry::console_style_value_2.get());
    gcall<entry::console_view_set_colour_a>(ctx, 0xFFFFFFFFu);
    gcall<entry::console_view_set_colour_b>(ctx, 0xFF000000u);
}
