// The per-draw parameters of the two text label classes: the widget's triggers whose state bits
// and conditions hold give parameters fixed values, then its animations and its parent's
// animations move, scale and recolour them. Which change an effect number makes is the image's
// choice, one table per routine; the stored widget is never changed, only the draw's copy.
#include <cmath>
#include "game/engine/entries.h"
#include "game/text/entries.h"
#include "game/ui/widgets/text_widget.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
using ui_widgets::TextDraw;
constexpr u32 LAST_EFFECT = 20;
constexpr u32 ALPHA_SHIFT = 24, RGB_MASK = 0x00FFFFFFu;
constexpr u32 ALPHA_BYTE = 0xFF;
inline constexpr VOff GET_BOUNDS = 0x24_vb;

using Change = ui_widgets::TextChange;

// Each change a routine can make with the constant of the image that numbers it; a number that
// none of them has makes no change. One list per routine, as the image has one dispatch table each.
struct ChangeNumber {
    const GuestVar<u32>* number;
    Change change;
};
using namespace ui_widgets;
const ChangeNumber LABEL_TRIGGERS[] = {
    {&entry::text_trigger_offset, CHANGE_OFFSET},           {&entry::text_trigger_colour, CHANGE_COLOUR},
    {&entry::text_trigger_draw_mode, CHANGE_DRAW_MODE},     {&entry::text_trigger_width, CHANGE_WIDTH},
    {&entry::text_trigger_height, CHANGE_HEIGHT},           {&entry::text_trigger_text_literal, CHANGE_TEXT_LITERAL},
    {&entry::text_trigger_offset_x, CHANGE_OFFSET_X},       {&entry::text_trigger_offset_y, CHANGE_OFFSET_Y},
    {&entry::text_trigger_options, CHANGE_OPTIONS},         {&entry::text_trigger_text_id, CHANGE_TEXT_ID},
    {&entry::text_trigger_scale, CHANGE_SCALE},             {&entry::text_trigger_font_name, CHANGE_FONT_NAME},
    {&entry::text_trigger_alpha_scale, CHANGE_ALPHA_SCALE}, {&entry::text_trigger_scroll_speed, CHANGE_SCROLL_SPEED},
    {&entry::text_trigger_relative_offset, CHANGE_RELATIVE_OFFSET},
};
const ChangeNumber LABEL_ANIMS[] = {
    {&entry::text_anim_offset, CHANGE_OFFSET},           {&entry::text_anim_colour, CHANGE_COLOUR},
    {&entry::text_anim_offset_x, CHANGE_OFFSET_X},       {&entry::text_anim_offset_y, CHANGE_OFFSET_Y},
    {&entry::text_anim_scale, CHANGE_SCALE},             {&entry::text_anim_alpha_scale, CHANGE_ALPHA_SCALE},
    {&entry::text_anim_width_scale, CHANGE_WIDTH_SCALE}, {&entry::text_anim_height_scale, CHANGE_HEIGHT_SCALE},
    {&entry::text_anim_scroll_speed, CHANGE_SCROLL_SPEED}, {&entry::text_anim_relative_offset, CHANGE_RELATIVE_OFFSET},
};
const ChangeNumber CVAR_TRIGGERS[] = {
    {&entry::cvar_text_trigger_offset, CHANGE_OFFSET},           {&entry::cvar_text_trigger_colour, CHANGE_COLOUR},
    {&entry::cvar_text_trigger_draw_mode, CHANGE_DRAW_MODE},     {&entry::cvar_text_trigger_width, CHANGE_WIDTH},
    {&entry::cvar_text_trigger_height, CHANGE_HEIGHT},           {&entry::cvar_text_trigger_text_literal, CHANGE_TEXT_LITERAL},
    {&entry::cvar_text_trigger_offset_x, CHANGE_OFFSET_X},       {&entry::cvar_text_trigger_offset_y, CHANGE_OFFSET_Y},
    {&entry::cvar_text_trigger_options, CHANGE_OPTIONS},         {&entry::cvar_text_trigger_text_id, CHANGE_TEXT_ID},
    {&entry::cvar_text_trigger_scale, CHANGE_SCALE},             {&entry::cvar_text_trigger_font_name, CHANGE_FONT_NAME},
    {&entry::cvar_text_trigger_alpha_scale, CHANGE_ALPHA_SCALE}, {&entry::cvar_text_trigger_relative_offset, CHANGE_RELATIVE_OFFSET},
};
const ChangeNumber CVAR_ANIMS[] = {
    {&entry::cvar_text_anim_offset, CHANGE_OFFSET},           {&entry::cvar_text_anim_colour, CHANGE_COLOUR},
    {&entry::cvar_text_anim_offset_x, CHANGE_OFFSET_X},       {&entry::cvar_text_anim_offset_y, CHANGE_OFFSET_Y},
    {&entry::cvar_text_anim_alpha_scale, CHANGE_ALPHA_SCALE}, {&entry::cvar_text_anim_width_scale, CHANGE_WIDTH_SCALE},
    {&entry::cvar_text_anim_height_scale, CHANGE_HEIGHT_SCALE}, {&entry::cvar_text_anim_relative_offset, CHANGE_RELATIVE_OFFSET},
};
template <size_t N>
Change change_of(const ChangeNumber (&table)[N], u32 effect) {
    if (effect > LAST_EFFECT) return CHANGE_NONE;
    for (const ChangeNumber& c : table)
        if (c.number->get() == effect) return c.change;
    return CHANGE_NONE;
}

// A product rounded half away from zero as the guest rounds it (NaN and overflow give the
// all-but-top-bit word).
i32 round_away(float x) {
    const float r = entry::text_colour_round.get();
    return f32_to_i32(x > 0.0f ? x + r : x - r);
}

u32 alpha_scaled(u32 colour, float f) {
    const u32 a = colour >> ALPHA_SHIFT & ALPHA_BYTE;
    return guest_sll((u32)round_away(i32_to_f32((i32)a) * f), ALPHA_SHIFT) | (colour & RGB_MASK);
}

void move(TextDraw& p, float dx, float dy) {
    p.rect[0] += dx;
    p.rect[2] += dx;
    p.rect[1] += dy;
    p.rect[3] += dy;
}

// The size a relative offset is a fraction of: the widget's topmost plain ancestor's bounds, or
// the default pair without one.
void reference_size(CpuContext& ctx, u32 w, float& rw, float& rh) {
    rw = entry::widget_anim_default_x.get();
    rh = entry::widget_anim_default_y.get();
    if (const u32 root = gcall<entry::widget_root_plain>(ctx, w)) {
        const u32 b = gcall_virtual(ctx, root, GET_BOUNDS);
        rw = corners::width(b);
        rh = corners::height(b);
    }
}


// Whether the trigger holds a value of the shape the change reads: a wide text for a literal, an
// 8-bit text for a font name, else at least as many words as the change takes.
bool value_fits(u32 t, Change c) {
    if (get(t, trigger::value) == 0) return false;
    const u32 kind = get(t, trigger::value_kind);
    switch (c) {
    case ui_widgets::CHANGE_TEXT_LITERAL: return kind == trigger::WIDE_TEXT;
    case ui_widgets::CHANGE_FONT_NAME: return kind == trigger::TEXT;
    case ui_widgets::CHANGE_COLOUR: return trigger::value_words(kind) >= 4;
    case ui_widgets::CHANGE_OFFSET:
    case ui_widgets::CHANGE_RELATIVE_OFFSET: return trigger::value_words(kind) >= 2;
    default: return trigger::value_words(kind) >= 1;
    }
}

// The group a text hash is looked up in: the label's own, or the console-variable label's
// chosen item's.
u32 group_of(u32 w, bool label) { return label ? get(w, text_widget::text_group) : get(w, cvar_text::text_group); }

void apply_trigger(CpuContext& ctx, u32 w, u32 t, Change c, TextDraw& p, bool label) {
    if (c == ui_widgets::CHANGE_NONE || !value_fits(t, c)) return;
    const u32 v = gcall<entry::trigger_value_ptr>(ctx, t);
    switch (c) {
    case ui_widgets::CHANGE_OFFSET: move(p, rdf(v), rdf(v + 4)); break;
    case ui_widgets::CHANGE_COLOUR: {
        const float ch[4] = {rdf(v), rdf(v + 4), rdf(v + 8), rdf(v + 12)};
        p.colour = ui_widgets::text_colour_pack(ch);
        break;
    }
    case ui_widgets::CHANGE_DRAW_MODE: p.mode = gcall<entry::trigger_value_word>(ctx, t); break;
    case ui_widgets::CHANGE_WIDTH: p.rect[2] = p.rect[0] + rdf(v); break;
    case ui_widgets::CHANGE_HEIGHT: p.rect[3] = p.rect[1] + rdf(v); break;
    case ui_widgets::CHANGE_TEXT_LITERAL: p.text = v; break;
    case ui_widgets::CHANGE_OFFSET_X: p.offset_x = rdf(v); break;
    case ui_widgets::CHANGE_OFFSET_Y: p.offset_y = rdf(v); break;
    case ui_widgets::CHANGE_OPTIONS: p.options = gcall<entry::trigger_value_word>(ctx, t); break;
    case ui_widgets::CHANGE_TEXT_ID: {
        // The label's group first, then the trigger's word, then the look-up.
        const u32 group = group_of(w, label);
        const u32 id = gcall<entry::trigger_value_word>(ctx, t);
        p.text = gcall<entry::named_table_lookup>(ctx, group, id);
        break;
    }
    case ui_widgets::CHANGE_SCALE: p.scale = rdf(v); break;
    case ui_widgets::CHANGE_FONT_NAME: p.font_slot = (i32)gcall<entry::font_find_by_name>(ctx, v); break;
    case ui_widgets::CHANGE_ALPHA_SCALE: p.colour = alpha_scaled(p.colour, rdf(v)); break;
    case ui_widgets::CHANGE_SCROLL_SPEED:
        if (label) p.scroll_speed = rdf(v);
        break;
    case ui_widgets::CHANGE_RELATIVE_OFFSET: {
        float rw, rh;
        reference_size(ctx, w, rw, rh);
        move(p, rdf(v) * rw, rdf(v + 4) * rh);
        break;
    }
    case ui_widgets::CHANGE_NONE:
    case ui_widgets::CHANGE_WIDTH_SCALE:
    case ui_widgets::CHANGE_HEIGHT_SCALE: break;  // no trigger makes these
    }
}

float anim_float(CpuContext& ctx, u32 a) { return gcall_f<entry::widget_anim_eval_float>(ctx, a); }

void animate(CpuContext& ctx, u32 w, u32 a, u32 mask, TextDraw& p, bool label) {
    if (gcall<entry::widget_anim_is_active>(ctx, a, mask) == 0) {
        set(a, widget_action::time, 0.0f);
        set(a, widget_action::delay_left, get(a, widget_action::delay));
        return;
    }
    const u32 effect = gcall<entry::widget_anim_effect_kind>(ctx, a);
    const Change c = label ? change_of(LABEL_ANIMS, effect) : change_of(CVAR_ANIMS, effect);
    switch (c) {
    case ui_widgets::CHANGE_OFFSET:
    case ui_widgets::CHANGE_RELATIVE_OFFSET: {
        GuestFrame frame(ctx, 8);
        gcall<entry::widget_anim_eval_vec2>(ctx, frame.at(0), a);
        float dx = rdf(frame.at(0)), dy = rdf(frame.at(4));
        if (c == ui_widgets::CHANGE_RELATIVE_OFFSET) {
            float rw, rh;
            reference_size(ctx, w, rw, rh);
            dx *= rw;
            dy *= rh;
        }
        move(p, dx, dy);
        break;
    }
    case ui_widgets::CHANGE_COLOUR: {
        GuestFrame frame(ctx, 16);
        gcall<entry::widget_anim_eval_colour>(ctx, frame.at(0), a);
        const float ch[4] = {rdf(frame.at(0)), rdf(frame.at(4)), rdf(frame.at(8)), rdf(frame.at(12))};
        p.colour = (ui_widgets::text_colour_pack(ch) & RGB_MASK) | (p.colour & ~RGB_MASK);
        break;
    }
    case ui_widgets::CHANGE_OFFSET_X: p.offset_x = anim_float(ctx, a); break;
    case ui_widgets::CHANGE_OFFSET_Y: p.offset_y = anim_float(ctx, a); break;
    case ui_widgets::CHANGE_SCALE:
        if (label) p.scale *= anim_float(ctx, a);
        break;
    case ui_widgets::CHANGE_ALPHA_SCALE: p.colour = alpha_scaled(p.colour, anim_float(ctx, a)); break;
    case ui_widgets::CHANGE_WIDTH_SCALE: p.rect[2] = p.rect[0] + (p.rect[2] - p.rect[0]) * anim_float(ctx, a); break;
    case ui_widgets::CHANGE_HEIGHT_SCALE: p.rect[3] = p.rect[1] + (p.rect[3] - p.rect[1]) * anim_float(ctx, a); break;
    case ui_widgets::CHANGE_SCROLL_SPEED:
        if (label) p.scroll_speed = anim_float(ctx, a);
        break;
    case ui_widgets::CHANGE_NONE:
    case ui_widgets::CHANGE_DRAW_MODE:
    case ui_widgets::CHANGE_WIDTH:
    case ui_widgets::CHANGE_HEIGHT:
    case ui_widgets::CHANGE_TEXT_LITERAL:
    case ui_widgets::CHANGE_OPTIONS:
    case ui_widgets::CHANGE_TEXT_ID:
    case ui_widgets::CHANGE_FONT_NAME: break;  // no animation makes these
    }
}

// Every action of `owner`, in order, run on the parameters of `w`.
void animate_all(CpuContext& ctx, u32 w, u32 owner, u32 mask, TextDraw& p, bool label) {
    const u32 arr = get(owner, widget::actions);
    if (arr == 0) return;
    for (u32 i = 0; i < get(owner, widget::action_count); ++i)
        if (const u32 a = rd32(arr + 4 * i)) animate(ctx, w, a, mask, p, label);
}

// The parameters the guest entries receive by address: a0 widget, a1 state mask, a2 rectangle,
// then one address per parameter (the label's marquee speed first); each is read, resolved and
// written back.
struct ParamAddrs {
    u32 rect, speed, ox, oy, scale, colour, mode, options, text, slot;
};
ParamAddrs addrs_of(CpuContext& ctx, bool label) {
    u32 a[11];
    const u32 regs[] = {ctx.a3(), ctx.t0(), ctx.t1(), ctx.t2(), ctx.t3()};
    const u32 n = label ? 10 : 9;
    a[0] = ctx.a2();
    for (u32 i = 1; i < n; ++i) a[i] = i <= 5 ? regs[i - 1] : rd32(ctx.sp() + 4 * (i - 6));
    if (label) return {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]};
    return {a[0], 0, a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]};
}
TextDraw params_read(const ParamAddrs& at) {
    TextDraw p{};
    for (u32 i = 0; i < 4; ++i) p.rect[i] = rdf(at.rect + 4 * i);
    p.scroll_speed = at.speed != 0 ? rdf(at.speed) : 0.0f;
    p.offset_x = rdf(at.ox);
    p.offset_y = rdf(at.oy);
    p.scale = rdf(at.scale);
    p.colour = rd32(at.colour);
    p.mode = rd32(at.mode);
    p.options = rd32(at.options);
    p.text = rd32(at.text);
    p.font_slot = (i32)rd32(at.slot);
    return p;
}
void params_write(const ParamAddrs& at, const TextDraw& p) {
    for (u32 i = 0; i < 4; ++i) wrf(at.rect + 4 * i, p.rect[i]);
    if (at.speed != 0) wrf(at.speed, p.scroll_speed);
    wrf(at.ox, p.offset_x);
    wrf(at.oy, p.offset_y);
    wrf(at.scale, p.scale);
    wr32(at.colour, p.colour);
    wr32(at.mode, p.mode);
    wr32(at.options, p.options);
    wr32(at.text, p.text);
    wr32(at.slot, (u32)p.font_slot);
}
void resolve_entry(CpuContext& ctx, bool label) {
    const ParamAddrs at = addrs_of(ctx, label);
    TextDraw p = params_read(at);
    ui_widgets::text_draw_resolve(ctx, ctx.a0(), ctx.a1(), p, label);
    params_write(at, p);
}
void animate_entry(CpuContext& ctx, bool label) {
    // a0 widget, a1 action, a2 state mask, then the addresses as for the resolution, one later.
    const u32 w = ctx.a0(), a = ctx.a1(), mask = ctx.a2();
    const u32 regs[] = {ctx.a3(), ctx.t0(), ctx.t1(), ctx.t2(), ctx.t3()};
    u32 x[10];
    const u32 n = label ? 10 : 9;
    for (u32 i = 0; i < n; ++i) x[i] = i < 5 ? regs[i] : rd32(ctx.sp() + 4 * (i - 5));
    const ParamAddrs at = label ? ParamAddrs{x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8], x[9]}
                                : ParamAddrs{x[0], 0, x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8]};
    TextDraw p = params_read(at);
    animate(ctx, w, a, mask, p, label);
    params_write(at, p);
}
}  // namespace

u32 ui_widgets::text_colour_pack(const float channels[4]) {
    const float k = entry::text_colour_scale.get();
    u32 c[4];
    for (u32 i = 0; i < 4; ++i) c[i] = (u32)round_away(channels[i] * k);
    return guest_add_i32(guest_mul_i32(guest_add_i32(guest_mul_i32(guest_add_i32(guest_mul_i32(c[3], 256), c[0]), 256), c[1]), 256), c[2]);
}

void ui_widgets::text_draw_resolve_by_entry(CpuContext& ctx, u32 w, u32 mask, TextDraw& p, bool label) {
    GuestFrame frame(ctx, 52);
    const u32 rect = frame.at(0), speed = frame.at(16), ox = frame.at(20), oy = frame.at(24), scale = frame.at(28);
    const u32 colour = frame.at(32), mode = frame.at(36), options = frame.at(40), text = frame.at(44), slot = frame.at(48);
    const ParamAddrs at{rect, label ? speed : 0u, ox, oy, scale, colour, mode, options, text, slot};
    params_write(at, p);
    if (label) {
        gcall<entry::text_widget_resolve>(ctx, w, mask, rect, speed, ox, oy, scale, colour, mode, options, text, slot);
    } else {
        gcall<entry::cvar_text_resolve>(ctx, w, mask, rect, ox, oy, scale, colour, mode, options, text, slot);
    }
    // A variable label has no marquee: its speed is not part of what the entry hands back.
    const float speed_before = p.scroll_speed;
    p = params_read(at);
    if (!label) p.scroll_speed = speed_before;
}

void ui_widgets::text_draw_resolve(CpuContext& ctx, u32 w, u32 mask, TextDraw& p, bool label) {
    const u32 arr = get(w, widget::triggers);
    for (u32 i = 0; i < get(w, widget::trigger_count); ++i) {
        const u32 t = i < get(w, widget::trigger_capacity) && arr != 0 ? rd32(arr + 4 * i) : 0u;
        if (t == 0 || (get(t, trigger::state_mask) & mask) == 0) continue;
        if (!ui_widgets::condition_set_holds(ctx, t)) continue;
        const u32 effect = get(t, trigger::effect);
        apply_trigger(ctx, w, t, label ? change_of(LABEL_TRIGGERS, effect) : change_of(CVAR_TRIGGERS, effect), p, label);
    }
    animate_all(ctx, w, w, mask, p, label);
    if (const u32 up = get(w, widget::parent)) animate_all(ctx, w, up, mask, p, label);
}

// a0 label, a1 state mask, a2 rectangle, a3 marquee speed, t0 offset x, t1 offset y, t2 scale,
// t3 colour, then on the stack draw mode, options, text and font slot: each an address whose
// value the widget's triggers and animations may change.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_resolve) { resolve_entry(ctx, true); }
// The same for a console-variable label, which has no marquee speed: a3 offset x, t0 offset y,
// t1 scale, t2 colour, t3 draw mode, then options, text and font slot on the stack.
GUEST_FUNCTION_ENTRY_UNKNOWN(cvar_text_resolve) { resolve_entry(ctx, false); }
// a0 widget, a1 action, a2 state mask, then the parameter addresses as for the resolution: one
// animation's change to the parameters, or its rewinding while it is not active.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_animate) { animate_entry(ctx, true); }
GUEST_FUNCTION_ENTRY_UNKNOWN(cvar_text_animate) { animate_entry(ctx, false); }
