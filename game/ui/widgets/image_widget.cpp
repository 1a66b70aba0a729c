// The image widget: one textured quad, a whole texture named by its path or a rectangle of an
// atlas record, tinted with the widget's colour and optionally turned about its centre. Its
// triggers and animations, and those of its parent, change what one draw uses.
#include <cmath>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/text/entries.h"
#include "game/text/text.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/ui/widgets/widget_classes.h"
#include "runtime/core/log.h"

namespace {
using ui_widgets::call_at_slot;
constexpr u32 GET_BOUNDS_SLOT = 0x24;  // where every widget table keeps its bounds getter
constexpr u32 LAST_EFFECT = 20;
constexpr u32 NEW_TEXTURE_ATTRIBUTES = 0x6028;
constexpr i32 ID_SLOTS = 500;

// What one draw works on: the resolver changes these, never the widget.
struct Params {
    float x = 0, y = 0, width = 0, height = 0;
    float colour[4] = {0, 0, 0, 0};
    u32 mode = 0;
    i32 texture = -1;
    float uv0[2] = {0, 0}, uv1[2] = {0, 0};
    float rotation = 0;
};

// The draw parameters the two resolvers can change. Which effect number selects which change is
// fixed by the image's own dispatch tables; each number is one constant of the image.
enum class Effect { NONE, OFFSET, COLOUR, DRAW_MODE, WIDTH, HEIGHT, TEXTURE, UV_RECT, ALPHA_SCALE, ROTATION, RELATIVE_OFFSET,
                    WIDTH_SCALE, HEIGHT_SCALE };

// Each change with the constant of the image that numbers it, for the triggers and for the
// animations; a number that none of them has selects nothing.
struct EffectNumber {
    const GuestVar<u32>* number;
    Effect effect;
};
const EffectNumber TRIGGER_EFFECTS[] = {
    {&entry::image_effect_offset, Effect::OFFSET},       {&entry::image_effect_colour, Effect::COLOUR},
    {&entry::image_effect_draw_mode, Effect::DRAW_MODE}, {&entry::image_effect_width, Effect::WIDTH},
    {&entry::image_effect_height, Effect::HEIGHT},       {&entry::image_effect_texture, Effect::TEXTURE},
    {&entry::image_effect_uv_rect, Effect::UV_RECT},     {&entry::image_effect_alpha_scale, Effect::ALPHA_SCALE},
    {&entry::image_effect_rotation, Effect::ROTATION},   {&entry::image_effect_relative_offset, Effect::RELATIVE_OFFSET},
};
const EffectNumber ANIM_EFFECTS[] = {
    {&entry::image_anim_offset, Effect::OFFSET},           {&entry::image_anim_colour, Effect::COLOUR},
    {&entry::image_anim_uv_rect, Effect::UV_RECT},         {&entry::image_anim_alpha_scale, Effect::ALPHA_SCALE},
    {&entry::image_anim_width_scale, Effect::WIDTH_SCALE}, {&entry::image_anim_height_scale, Effect::HEIGHT_SCALE},
    {&entry::image_anim_rotation, Effect::ROTATION},       {&entry::image_anim_relative_offset, Effect::RELATIVE_OFFSET},
};
template <size_t N>
Effect effect_numbered(u32 e, const EffectNumber (&table)[N]) {
    for (const EffectNumber& x : table)
        if (x.number->get() == e) return x.effect;
    return Effect::NONE;
}

// How many words an effect reads from a trigger's value, and how many a value of each kind holds
// (none for the texts and for no value): an effect is applied only when the value holds them.
u32 words_read(Effect e) {
    switch (e) {
    case Effect::OFFSET:
    case Effect::RELATIVE_OFFSET: return 2;
    case Effect::COLOUR:
    case Effect::UV_RECT: return 4;
    case Effect::DRAW_MODE:
    case Effect::TEXTURE:
    case Effect::WIDTH:
    case Effect::HEIGHT:
    case Effect::ALPHA_SCALE:
    case Effect::ROTATION: return 1;
    case Effect::NONE:
    case Effect::WIDTH_SCALE:
    case Effect::HEIGHT_SCALE: return 0;
    }
    return 0;
}
bool value_fits(Effect e, u32 kind) {
    const u32 n = words_read(e);
    return n != 0 && n <= trigger::value_words(kind);
}

// The size a relative offset is measured in: the root UI object's bounds, else the image's
// default vector.
void relative_size(CpuContext& ctx, u32 w, float& sx, float& sy) {
    sx = entry::widget_anim_default_x.get();
    sy = entry::widget_anim_default_y.get();
    if (const u32 root = gcall<entry::widget_root_plain>(ctx, w)) {
        const u32 b = call_at_slot(ctx, root, GET_BOUNDS_SLOT);
        sx = corners::width(b);
        sy = corners::height(b);
    }
}

// The position moved by the pair at `v`, in parts of that size.
void move_relative(CpuContext& ctx, u32 w, Params& p, u32 v) {
    float sx, sy;
    relative_size(ctx, w, sx, sy);
    p.x += rdf(v) * sx;
    p.y += rdf(v + 4) * sy;
}

void apply_trigger(CpuContext& ctx, u32 w, Effect e, u32 v, Params& p) {
    switch (e) {
    case Effect::OFFSET:
        p.x += rdf(v);
        p.y += rdf(v + 4);
        break;
    case Effect::COLOUR:
        for (u32 i = 0; i < 4; ++i) p.colour[i] = rdf(v + 4 * i);
        break;
    case Effect::DRAW_MODE: p.mode = rd32(v); break;
    case Effect::WIDTH: p.width = rdf(v); break;
    case Effect::HEIGHT: p.height = rdf(v); break;
    case Effect::TEXTURE: p.texture = (i32)rd32(v); break;
    case Effect::UV_RECT:
        p.uv0[0] = rdf(v), p.uv0[1] = rdf(v + 4), p.uv1[0] = rdf(v + 8), p.uv1[1] = rdf(v + 12);
        break;
    case Effect::ALPHA_SCALE: p.colour[3] *= rdf(v); break;
    case Effect::ROTATION: p.rotation = rdf(v); break;
    case Effect::RELATIVE_OFFSET: move_relative(ctx, w, p, v); break;
    case Effect::NONE:
    case Effect::WIDTH_SCALE:
    case Effect::HEIGHT_SCALE: break;
    }
}

// The parameters live in a frame of the guest stack while the resolver runs, so that the image's
// own callers and ours hand the same ten pointers.
namespace pblock {
constexpr u32 x = 0, y = 4, width = 8, height = 12, colour = 16, mode = 32, texture = 36, uv0 = 40, uv1 = 48, rotation = 56;
constexpr u32 size = 60;
}  // namespace pblock

void params_put(u32 b, const Params& p) {
    wrf(b + pblock::x, p.x), wrf(b + pblock::y, p.y), wrf(b + pblock::width, p.width), wrf(b + pblock::height, p.height);
    for (u32 i = 0; i < 4; ++i) wrf(b + pblock::colour + 4 * i, p.colour[i]);
    wr32(b + pblock::mode, p.mode);
    wr32(b + pblock::texture, (u32)p.texture);
    for (u32 i = 0; i < 2; ++i) wrf(b + pblock::uv0 + 4 * i, p.uv0[i]), wrf(b + pblock::uv1 + 4 * i, p.uv1[i]);
    wrf(b + pblock::rotation, p.rotation);
}

// The ten pointers as the resolvers take them: a1 (after the widget, the state mask) on.
struct Pointers {
    u32 x, y, width, height, colour, mode, texture, uv0, uv1, rotation;
};
Params params_get(const Pointers& q) {
    Params p;
    p.x = rdf(q.x), p.y = rdf(q.y), p.width = rdf(q.width), p.height = rdf(q.height);
    for (u32 i = 0; i < 4; ++i) p.colour[i] = rdf(q.colour + 4 * i);
    p.mode = rd32(q.mode);
    p.texture = (i32)rd32(q.texture);
    for (u32 i = 0; i < 2; ++i) p.uv0[i] = rdf(q.uv0 + 4 * i), p.uv1[i] = rdf(q.uv1 + 4 * i);
    p.rotation = rdf(q.rotation);
    return p;
}
void params_back(const Pointers& q, const Params& p) {
    wrf(q.x, p.x), wrf(q.y, p.y), wrf(q.width, p.width), wrf(q.height, p.height);
    for (u32 i = 0; i < 4; ++i) wrf(q.colour + 4 * i, p.colour[i]);
    wr32(q.mode, p.mode);
    wr32(q.texture, (u32)p.texture);
    for (u32 i = 0; i < 2; ++i) wrf(q.uv0 + 4 * i, p.uv0[i]), wrf(q.uv1 + 4 * i, p.uv1[i]);
    wrf(q.rotation, p.rotation);
}
// The ten pointers of a call: the first two in a2 and a3, the rest in t0 to t3 and then on the
// guest stack.
Pointers pointers_from(CpuContext& ctx, u32 first) {
    const u32 sp = ctx.sp();
    const u32 regs[6] = {ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1(), ctx.t2(), ctx.t3()};
    u32 v[10];
    for (u32 i = 0; i < 10; ++i) v[i] = first + i < 6 ? regs[first + i] : rd32(sp + 4 * (first + i - 6));
    return Pointers{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
}
Pointers pointers_at(u32 b) {
    using namespace pblock;
    return Pointers{b + x, b + y, b + width, b + height, b + colour, b + mode, b + texture, b + uv0, b + uv1, b + rotation};
}

// One animation applied to the parameters at `b`.
void animate(CpuContext& ctx, u32 w, u32 action, u32 mask, u32 b) {
    const Pointers q = pointers_at(b);
    gcall<entry::image_widget_animate>(ctx, w, action, mask, q.x, q.y, q.width, q.height, q.colour, q.mode, q.texture, q.uv0,
                                       q.uv1, q.rotation);
}

// A colour channel as one byte's worth of integer: scaled, rounded half away from zero, a value
// that is no number or does not fit giving the largest one.
u32 channel_int(float c) {
    float v = c * entry::image_colour_scale.get();
    const float half = entry::image_colour_half.get();
    v = v > 0.0f ? v + half : v - half;
    if (!(v < 2147483648.0f && v >= -2147483648.0f)) return 0x7FFFFFFFu;
    return (u32)(i32)v;
}

void swap_floats(u32 a, u32 b) {
    const u32 t = rd32(a);
    wr32(a, rd32(b));
    wr32(b, t);
}

// The atlas record fields the image widget reads: the texture id and the two uv corners.
namespace atlas_record {
constexpr Field<i32, 12> texture;
constexpr u32 corners = 16;  // u0, v0, u1, v1
}  // namespace atlas_record
// The four channels in one word, the last channel in the top byte.
u32 colour_pack(const float c[4]) {
    const u32 c0 = channel_int(c[0]), c1 = channel_int(c[1]), c2 = channel_int(c[2]), c3 = channel_int(c[3]);
    return ((c3 * 256u + c0) * 256u + c1) * 256u + c2;
}
}  // namespace

// The image widget's own class table (its address is known) holds its destructors and draw
// at the places every widget table keeps them.
GUEST_ENTRY_RULE(image_widget_destroy, slot image_widget_image_table 0x00)
// a0 widget: the content destructor, with the content operations put back.
GUEST_FUNCTION_ENTRY_UNKNOWN(image_widget_destroy) { gcall<entry::content_widget_destroy>(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(image_widget_destroy_and_free, slot image_widget_image_table 0x04)
// a0 widget: destroyed as above, then its storage freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(image_widget_destroy_and_free) { gcall<entry::content_widget_destroy_and_free>(ctx, ctx.a0()); }

// The copy is the first operation after the update.
GUEST_ENTRY_RULE(image_widget_copy_from, slot image_widget_image_table 0x14)
// a0 widget, a1 source image widget: the Widget part, then the texture, its name hash, both uv
// points and the rotation; last the source's atlas record applied.
GUEST_FUNCTION_ENTRY_UNKNOWN(image_widget_copy_from) {
    const u32 w = ctx.a0(), src = ctx.a1();
    gcall<entry::widget_copy_from>(ctx, w, src);
    set(w, image_widget::texture_id, get(src, image_widget::texture_id));
    set(w, image_widget::texture_name_hash, get(src, image_widget::texture_name_hash));
    for (u32 off = image_widget::uv0; off < image_widget::rotation.offset; off += 4) wr32(w + off, rd32(src + off));
    set(w, image_widget::rotation, get(src, image_widget::rotation));
    gcall<entry::image_widget_set_atlas_entry>(ctx, w, get(src, image_widget::atlas_entry_id));
}

// a0 widget, a1 stream, a2 parent, a3 version: the content record, the uv corners, the texture
// by its path, from version 1 the atlas key (applied from version 3) and from version 2 the
// rotation; then the children.
GUEST_FUNCTION_ENTRY_UNKNOWN(image_widget_load) {
    const u32 w = ctx.a0(), s = ctx.a1(), parent = ctx.a2(), version = ctx.a3();
    gcall<entry::content_widget_read>(ctx, w, s, parent, (u32)-1);
    for (u32 off = image_widget::uv0; off < image_widget::rotation.offset; off += 4) wr32(w + off, stream_word(ctx, s));
    set(w, image_widget::texture_name_hash, stream_word(ctx, s));
    GuestFrame frame(ctx, padded_string::record_size);
    const u32 name = frame.at(0);
    guest_fill(name, 0, padded_string::record_size);
    gcall<entry::stream_read_string_copy>(ctx, s, name);
    gcall<entry::image_widget_set_texture_by_name>(ctx, w, name, 1u);
    ui_widgets::padded_free(ctx, name);
    u32 atlas = 0;
    if (version >= 1) {
        atlas = stream_word(ctx, s);
        set(w, image_widget::atlas_entry_id, atlas);
        gcall<entry::stream_read_string_copy>(ctx, s, 0u);
    }
    if (version >= 2) set(w, image_widget::rotation, u2f(stream_word(ctx, s)));
    if (version >= 3) gcall<entry::image_widget_set_atlas_entry>(ctx, w, atlas);
    gcall<entry::widget_read_children>(ctx, w, s, w);
}

// a0 widget, a1 state mask, a2 rectangle (x0, y0, x1, y1): the quad drawn through the shared
// sprite, after the triggers and animations had their say.
GUEST_FUNCTION_ENTRY_UNKNOWN(image_widget_draw_content) {
    const u32 w = ctx.a0(), mask = ctx.a1(), r = ctx.a2();
    Params p;
    for (u32 i = 0; i < 4; ++i) p.colour[i] = rdf(w + widget::colour + 4 * i);
    p.mode = call_at_slot(ctx, w, entry::widget_extra_get_slot.get());
    p.texture = get(w, image_widget::texture_id);
    for (u32 i = 0; i < 2; ++i) {
        p.uv0[i] = rdf(w + image_widget::uv0 + 4 * i);
        p.uv1[i] = rdf(w + image_widget::uv1 + 4 * i);
    }
    p.rotation = get(w, image_widget::rotation);
    p.x = rdf(r);
    p.y = rdf(r + 4);
    p.width = corners::width(r);
    p.height = corners::height(r);
    const float width0 = p.width, height0 = p.height;
    {
        GuestFrame frame(ctx, pblock::size);
        const u32 b = frame.at(0);
        params_put(b, p);
        const Pointers q = pointers_at(b);
        gcall<entry::image_widget_resolve>(ctx, w, mask, q.x, q.y, q.width, q.height, q.colour, q.mode, q.texture, q.uv0, q.uv1,
                                           q.rotation);
        p = params_get(q);
    }
    const u32 s = entry::ui_sprite;
    set(s, spr::first_colour, colour_pack(p.colour));
    set(s, spr::texture, p.texture);
    set(s, spr::draw_mode, p.mode);
    set(s, spr::per_corner_colour, 0);
    set(s, spr::axis_aligned, p.rotation == 0.0f ? 1 : 0);
    const u32 flags = get(w, widget::flags);
    if ((flags & image_widget::WF_ANCHOR_RESIZE) != 0) {
        p.x += (width0 - p.width) * rdf(w + widget::mode_params);
        p.y += (height0 - p.height) * rdf(w + widget::mode_params + 4);
    }
    if (p.rotation == 0.0f) {
        gcall<entry::sprite2d_set_rect>(ctx, s, p.x, p.y, p.width, p.height);
    } else if ((flags & image_widget::WF_ROTATE_UNIT) != 0) {
        const float half = entry::image_colour_half.get();  // the turned forms alone need it
        const float unit = entry::image_rotate_unit.get();
        gcall<entry::sprite2d_set_rotated_rect>(ctx, s, 0.0f, 0.0f, unit, unit, p.rotation);
        const float cx = p.x + p.width * half, cy = p.y + p.height * half;
        for (u32 i = 0; i < 4; ++i) {
            wrf(s + spr::X + 4 * i, cx + p.width * rdf(s + spr::X + 4 * i));
            wrf(s + spr::Y + 4 * i, cy + p.height * rdf(s + spr::Y + 4 * i));
        }
    } else {
        const float half = entry::image_colour_half.get();
        gcall<entry::sprite2d_set_rotated_rect>(ctx, s, p.x + p.width * half, p.y + p.height * half, p.width, p.height, p.rotation);
    }
    const float us[4] = {p.uv0[0], p.uv1[0], p.uv1[0], p.uv0[0]}, vs[4] = {p.uv0[1], p.uv0[1], p.uv1[1], p.uv1[1]};
    for (u32 i = 0; i < 4; ++i) {
        wrf(s + spr::U + 4 * i, us[i]);
        wrf(s + spr::V + 4 * i, vs[i]);
    }
    gcall<entry::sprite2d_draw>(ctx, s, 1u);
}

// a0 widget, a1 state mask, a2..: the ten parameter pointers (position x and y, size w and h,
// colour, mode, texture, both uv corners, turn). The widget's triggers apply in order, then its own
// animations, then its parent's. A trigger takes effect only with a value of the shape its
// effect reads.
GUEST_FUNCTION_ENTRY_UNKNOWN(image_widget_resolve) {
    const u32 w = ctx.a0(), mask = ctx.a1();
    const Pointers q = pointers_from(ctx, 0);
    Params p = params_get(q);
    for (u32 i = 0; i < get(w, widget::trigger_count); ++i) {
        const u32 t = i < get(w, widget::trigger_capacity) ? rd32(get(w, widget::triggers) + 4 * i) : 0u;
        if (t == 0 || (get(t, trigger::state_mask) & mask) == 0) continue;
        if (gcall<entry::condition_set_eval>(ctx, t) == 0) continue;
        const u32 number = get(t, trigger::effect), v = get(t, trigger::value);
        if (number > LAST_EFFECT || v == 0) continue;
        const Effect e = effect_numbered(number, TRIGGER_EFFECTS);
        if (value_fits(e, get(t, trigger::value_kind))) apply_trigger(ctx, w, e, v, p);
    }
    GuestFrame frame(ctx, pblock::size);
    const u32 b = frame.at(0);
    params_put(b, p);
    for (u32 i = 0; i < get(w, widget::action_count); ++i) animate(ctx, w, rd32(get(w, widget::actions) + 4 * i), mask, b);
    if (const u32 up = get(w, widget::parent)) {
        for (u32 i = 0; i < get(up, widget::action_count); ++i) animate(ctx, w, rd32(get(up, widget::actions) + 4 * i), mask, b);
    }
    params_back(q, params_get(pointers_at(b)));
}

// a0 widget, a1 animation, a2 state mask, a3..: the ten parameter pointers. An animation that
// does not answer to the mask goes back to its start; one that does changes its parameter.
GUEST_FUNCTION_ENTRY_UNKNOWN(image_widget_animate) {
    const u32 w = ctx.a0(), a = ctx.a1(), mask = ctx.a2();
    const Pointers q = pointers_from(ctx, 1);
    if (gcall<entry::widget_anim_is_active>(ctx, a, mask) == 0) {
        set(a, widget_action::time, 0.0f);
        set(a, widget_action::delay_left, get(a, widget_action::delay));
        return;
    }
    const u32 number = gcall<entry::widget_anim_effect_kind>(ctx, a);
    if (number > LAST_EFFECT) return;
    Params p = params_get(q);
    GuestFrame frame(ctx, 16);
    const u32 out = frame.at(0);
    const auto scalar = [&] { return gcall_f<entry::widget_anim_eval_float>(ctx, a); };
    switch (effect_numbered(number, ANIM_EFFECTS)) {
    case Effect::OFFSET:
        gcall<entry::widget_anim_eval_vec2>(ctx, out, a);
        p.x += rdf(out);
        p.y += rdf(out + 4);
        break;
    case Effect::COLOUR:
        for (const u32 i : {2u, 1u, 0u}) {
            gcall<entry::widget_anim_eval_colour>(ctx, out, a);
            p.colour[i] = rdf(out + 4 * i);
        }
        break;
    case Effect::UV_RECT:
        gcall<entry::widget_anim_eval_vec4>(ctx, out, a);
        p.uv0[0] = rdf(out), p.uv0[1] = rdf(out + 4), p.uv1[0] = rdf(out + 8), p.uv1[1] = rdf(out + 12);
        break;
    case Effect::ALPHA_SCALE: p.colour[3] *= scalar(); break;
    case Effect::WIDTH_SCALE: p.width *= scalar(); break;
    case Effect::HEIGHT_SCALE: p.height *= scalar(); break;
    case Effect::ROTATION: p.rotation = scalar(); break;
    case Effect::RELATIVE_OFFSET:
        gcall<entry::widget_anim_eval_vec2>(ctx, out, a);
        move_relative(ctx, w, p, out);
        break;
    case Effect::NONE:
    case Effect::DRAW_MODE:
    case Effect::WIDTH:
    case Effect::HEIGHT:
    case Effect::TEXTURE: break;
    }
    params_back(q, p);
}

// a0 widget, a1 name (a string record), a2 absolute (its low byte): the texture of that path,
// under the image's texture folder unless absolute; a path the id map does not hold yet is added.
GUEST_FUNCTION_ENTRY_UNKNOWN(image_widget_set_texture_by_name) {
    const u32 w = ctx.a0(), name = get(ctx.a1(), padded_string::data), absolute = ctx.a2() & 0xFFu;
    const u32 prefix = absolute == 0 ? entry::image_texture_prefix.get() : 0u;
    const u32 prefix_len = prefix != 0 ? gcall<entry::libc_strlen>(ctx, prefix) : 0u;
    const u32 name_len = name != 0 ? gcall<entry::libc_strlen>(ctx, name) : 0u;
    const u32 path = gcall<entry::cxx_operator_new_array>(ctx, prefix_len + name_len + 1);
    wr8(path, 0);
    if (prefix != 0) gcall<entry::libc_strcpy>(ctx, path, prefix);
    if (name != 0) gcall<entry::libc_strcpy>(ctx, path + prefix_len, name);
    const u32 stem = gcall<entry::hash_path_stem>(ctx, path);
    i32 id = (i32)gcall<entry::idmap_lookup_banked>(ctx, stem);
    set(w, image_widget::texture_id, id);
    if (id == -1) {
        id = (i32)gcall<entry::idmap_acquire_by_name>(ctx, path, (u32)entry::idmap_current_bank.get(), 0u);
        set(w, image_widget::texture_id, id);
        if (id >= 0 && id < ID_SLOTS) {
            wr32(entry::idmap_attributes + 4 * (u32)id, NEW_TEXTURE_ATTRIBUTES);
        } else if (id != -1) {
            // No slot of the attribute table: nothing is written, beside it or before it.
            static LogOnce said;
            if (!said) log_printf("ui image: the id map gave id %d, outside its %d attribute slots; no attributes set", id, ID_SLOTS);
            said = true;
        }
    }
    set(w, image_widget::texture_name_hash, gcall<entry::hash_path_stem>(ctx, path));
    gcall<entry::cxx_operator_delete_array>(ctx, path);
}

// The image copy ends by applying the source's atlas record: the second of its two calls.
GUEST_ENTRY_RULE(image_widget_set_atlas_entry, call image_widget_copy_from 2, call image_widget_copy_from -1)
// a0 widget, a1 atlas key: the record's texture and, unless the widget keeps its uv rectangle,
// its uv corners (flipped as the widget asks). The key is kept even when no record has it.
GUEST_FUNCTION_ENTRY_UNKNOWN(image_widget_set_atlas_entry) {
    const u32 w = ctx.a0(), key = ctx.a1();
    if (const u32 rec = gcall<entry::bank_find>(ctx, key)) {
        set(w, image_widget::texture_id, get(rec, atlas_record::texture));
        const u32 flags = get(w, widget::flags);
        if ((flags & image_widget::WF_KEEP_UV) == 0) {
            const u32 uv0 = w + image_widget::uv0, uv1 = w + image_widget::uv1;
            for (u32 i = 0; i < 2; ++i) {
                wr32(uv0 + 4 * i, rd32(rec + atlas_record::corners + 4 * i));
                wr32(uv1 + 4 * i, rd32(rec + atlas_record::corners + 8 + 4 * i));
            }
            if ((flags & image_widget::WF_FLIP_U) != 0) swap_floats(uv0, uv1);
            if ((flags & image_widget::WF_FLIP_V) != 0) swap_floats(uv0 + 4, uv1 + 4);
        }
    }
    set(w, image_widget::atlas_entry_id, key);
}

// a0 widget, a1 key: only the atlas key stored.
GUEST_FUNCTION_ENTRY_UNKNOWN(image_widget_atlas_id_set) { set(ctx.a0(), image_widget::atlas_entry_id, ctx.a1()); }
// a0 widget: v0 the name hash of its texture path.
GUEST_FUNCTION_ENTRY_UNKNOWN(image_widget_texture_hash_get) { ctx.v0() = get(ctx.a0(), image_widget::texture_name_hash); }
GUEST_ENTRY_RULE(image_widget_draw, slot image_widget_image_table 0x08)
// a0 widget, a1 state mask: the content draw.
GUEST_FUNCTION_ENTRY_UNKNOWN(image_widget_draw) { gcall<entry::content_widget_draw>(ctx, ctx.a0(), ctx.a1()); }

// a0 out pair, a1 widget, a2 index: uv point 0 or 1; (0, 0) for any other index. v0 = a0.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_point_get) {
    const u32 out = ctx.a0(), w = ctx.a1(), i = ctx.a2();
    const u32 at = i < 2 ? w + image_widget::uv0 + 8 * i : 0u;
    wr32(out, at != 0 ? rd32(at) : 0u);
    wr32(out + 4, at != 0 ? rd32(at + 4) : 0u);
    ctx.v0() = out;
}
// a0 widget, a1 index, f12 x, f13 y: uv point 0 or 1 set; any other index is ignored, since the
// widget has no further point to hold it.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_point_set) {
    const u32 w = ctx.a0(), i = ctx.a1();
    if (i >= 2) return;
    wrf(w + image_widget::uv0 + 8 * i, ctx.getf(12));
    wrf(w + image_widget::uv0 + 8 * i + 4, ctx.getf(13));
}
// a0 widget, a1 index, a2 pair: the same from the pair.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_point_set_from) {
    const u32 w = ctx.a0(), i = ctx.a1(), p = ctx.a2();
    if (i >= 2) return;
    wr32(w + image_widget::uv0 + 8 * i, rd32(p));
    wr32(w + image_widget::uv0 + 8 * i + 4, rd32(p + 4));
}
