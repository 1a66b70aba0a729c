// What an image widget's drawing reads from the image, put in place for its tests and benchmark:
// the widget tables (in a test area, with the operations not built yet as doubles), the
// constants of the colour pack and the turned square, the effect numbers of the two dispatch
// tables (stand-ins: which number the image gives each change is not known).
#pragma once
#include <bit>
#include "game/render/entries.h"
#include "game/ui/widgets/widget_classes.h"
#include "tests/support/image_table.h"

namespace image_widget_setup {
constexpr u32 TABLE = entry::image_widget_image_table;  // the image widget's table, at its own address
constexpr u32 BASE_TABLE = 0x093C0100u, CONTENT_TABLE = 0x093C0200u;  // the base and content tables
constexpr u32 EXTRA_GET_SLOT = 0x90, DRAW_CONTENT_SLOT = 0x94, TICK_SLOT = 0x98;
constexpr u32 EXTRA_GET = 0x08920910u, TICK = 0x08920920u;
// Trigger effects, then animation effects, by number.
enum : u32 { T_OFFSET = 1, T_COLOUR, T_DRAW_MODE, T_WIDTH, T_HEIGHT, T_TEXTURE, T_UV_RECT, T_ALPHA, T_ROTATION, T_RELATIVE };
enum : u32 { A_OFFSET = 1, A_COLOUR, A_UV_RECT, A_ALPHA, A_WIDTH_SCALE, A_HEIGHT_SCALE, A_ROTATION, A_RELATIVE };

inline void constants_put() {
    entry::image_colour_scale.set(1.0f);
    entry::image_colour_half.set(0.5f);
    entry::image_rotate_unit.set(1.0f);
    image_table_put(entry::image_uv_max.addr, {std::bit_cast<u32>(1.0f)});
    entry::widget_anim_default_x.set(480.0f);
    entry::widget_anim_default_y.set(272.0f);
    entry::widget_vtable.set(BASE_TABLE);
    entry::widget_colour_unit.set(1.0f);
    entry::content_widget_vtable.set(CONTENT_TABLE);
    entry::widget_extra_get_slot.set(EXTRA_GET_SLOT);
    entry::content_draw_content_slot.set(DRAW_CONTENT_SLOT);
    entry::widget_tick_slot.set(TICK_SLOT);
    const u32 t[] = {T_OFFSET, T_COLOUR, T_DRAW_MODE, T_WIDTH, T_HEIGHT, T_TEXTURE, T_UV_RECT, T_ALPHA, T_ROTATION, T_RELATIVE};
    const GuestVar<u32>* tv[] = {&entry::image_effect_offset, &entry::image_effect_colour, &entry::image_effect_draw_mode,
                           &entry::image_effect_width, &entry::image_effect_height, &entry::image_effect_texture,
                           &entry::image_effect_uv_rect, &entry::image_effect_alpha_scale, &entry::image_effect_rotation,
                           &entry::image_effect_relative_offset};
    for (u32 i = 0; i < 10; ++i) tv[i]->set(t[i]);
    const u32 a[] = {A_OFFSET, A_COLOUR, A_UV_RECT, A_ALPHA, A_WIDTH_SCALE, A_HEIGHT_SCALE, A_ROTATION, A_RELATIVE};
    const GuestVar<u32>* av[] = {&entry::image_anim_offset, &entry::image_anim_colour, &entry::image_anim_uv_rect,
                           &entry::image_anim_alpha_scale, &entry::image_anim_width_scale, &entry::image_anim_height_scale,
                           &entry::image_anim_rotation, &entry::image_anim_relative_offset};
    for (u32 i = 0; i < 8; ++i) av[i]->set(a[i]);
}

// The image widget's table as far as the draw reads it: the bounds getter at its settled place,
// the draw mode getter, the content drawing (the built one) and the per-frame hook.
// The two operations not built yet, which the caller registers at EXTRA_GET and TICK.
inline void extra_get_fn(CpuContext& c, u32) { c.v0() = get(c.a0(), widget::mode); }
inline void tick_fn(CpuContext&, u32) {}
inline void tables_put() {
    for (const u32 table : {BASE_TABLE, CONTENT_TABLE}) {
        image_table_put(table + 0x24, {guest_entry_address(entry::widget_bounds_ptr)});
        image_table_put(table + EXTRA_GET_SLOT, {EXTRA_GET});
        image_table_put(table + TICK_SLOT, {TICK});
    }
    image_table_put(TABLE + 0x24, {guest_entry_address(entry::widget_bounds_ptr)});
    image_table_put(TABLE + EXTRA_GET_SLOT, {EXTRA_GET, guest_entry_address(entry::image_widget_draw_content), TICK});
}

}  // namespace image_widget_setup
