// The tint node of the handler tables. While switched on it hangs a trail beam on its owner's
// model and lights it; switched off, it stops the beam and frees it. Its apply step gives the
// texture of its model record a palette in the two colours of the owner's team. The record keeps
// its colour as four floats and travels as one packed colour word (alpha, red, green, blue from
// the top byte down) plus two floats and a flag word. The handler tables reach the methods
// through the image's class table; only the factory and the restart have callers of their own.
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/render/entries.h"
#include "game/toolkit/conv.h"

namespace {
namespace tint {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> owner;
constexpr Field<u32, 8> attach_word;  // passed on when the beam is hung on the model
constexpr Field<u8, 40> enabled;
constexpr Field<u32, 44> model_record;
constexpr Field<float, 48> red;
constexpr Field<float, 52> green;
constexpr Field<float, 56> blue;
constexpr Field<float, 60> alpha;
constexpr Field<float, 64> value1;
constexpr Field<float, 68> value2;
constexpr Field<u32, 72> flags;
constexpr Field<u32, 76> effect;
constexpr u32 size = 80;
static_assert(fields_fit(size, vtable, owner, attach_word, enabled, model_record, red, green, blue, alpha, value1, value2, flags, effect));
constexpr u32 COLOUR = 48;
constexpr u32 BASE_ONE_AT = 20;  // a word the base starts at 1
constexpr u32 START_LIT = 1u << 0;
}  // namespace tint

// What the node reads of its model record and of the owner's model.
namespace tintrec {
constexpr Field<u32, 20> texture_key;
constexpr Field<u32, 160> palette;
constexpr Field<u32, 164> palette_release;
}  // namespace tintrec

// The beam's fields and methods the node uses.
namespace beam {
constexpr Field<u32, 4> attached;
constexpr Field<float, 72> level;
constexpr Field<u8, 96> mode_byte;
constexpr u32 size = 988;
inline constexpr VOff remove = 0x4_vb;  // () frees it
inline constexpr VOff attach = 0x8_vb;  // (model, word, 0)
inline constexpr VOff stop = 0x10_vb;   // ()
}  // namespace beam

inline constexpr VOff OWNER_MODEL = 0x70_vb;  // () -> model or 0
// The owner's record word and that record's flag byte that makes the apply stop early.
constexpr u32 OWNER_RECORD = 40, OWNER_RECORD_FLAG = 76;

constexpr u32 KIND_PLAIN = 0, KIND_TINT = 1000;
constexpr u32 PLAIN_SIZE = 56;
constexpr u32 VERSION = 1;
constexpr u32 OWN_BYTES = 20;  // version, colour word, two floats, flag word
constexpr u32 NO_OBJECT = 999;
constexpr u32 NO_TEAM = 4;
constexpr u32 NO_TEXTURE = 0xFFFFFFFFu;
constexpr u32 OWNER_KIND_MODELLED = 2;

// One component for the colour word: scaled, pushed away from zero by the bias and cut to an
// integer as the guest's conversion does.
u32 component(float f, float scale, float bias) {
    const float v = f * scale;
    return f32_to_word(v > 0.0f ? v + bias : v - bias);
}
// Four floats (red, green, blue, alpha) at `colour` as one word, alpha on top. Nothing masks
// the parts, so one past a byte runs into its neighbour, as the game's own packing does.
u32 pack(u32 colour, float scale, float bias) {
    u32 word = component(rdf(colour + 12), scale, bias);
    for (u32 i = 0; i < 3; ++i) word = (word << 8) + component(rdf(colour + 4 * i), scale, bias);
    return word;
}

void light(CpuContext& ctx, u32 e, bool lit, u32 immediate) {
    if (lit) gcall<entry::trail_beam_switch_on>(ctx, e, immediate);
    else gcall<entry::trail_beam_switch_off>(ctx, e, immediate);
}

// The node's beam, when it has one, is stopped if it is attached, then freed.
void beam_drop(CpuContext& ctx, u32 node) {
    const u32 e = get(node, tint::effect);
    if (e == 0) return;
    if (get(e, beam::attached) != 0) gcall_virtual(ctx, e, beam::stop);
    if (get(node, tint::effect) == e) gcall_virtual(ctx, e, beam::remove);
    set(node, tint::effect, 0u);
}
}  // namespace

// a0 passed to the base constructor, a1 kind; v0 the new node, or 0 for a kind not made here.
GUEST_REGION(tint_node_create, 0x089F2C64, 0x089F2CA8) {
    using L = tint_node_create_label;
    if (const L at = GUEST_LABEL(tint_node_create); at != L::at_089F2C64) label_fatal(ctx, at);
    const u32 a0 = ctx.a0(), kind = ctx.a1();
    u32 node = 0;
    if (kind == KIND_PLAIN) {
        node = gcall<entry::cxx_operator_new>(ctx, PLAIN_SIZE);
        gcall<entry::tint_kind0_base_ctor>(ctx, node, a0);
        set(node, tint::vtable, u32{entry::flow_service_c_vtable});
    } else if (kind == KIND_TINT) {
        node = gcall<entry::cxx_operator_new>(ctx, tint::size);
        gcall<entry::tint_node_ctor>(ctx, node, a0);
    }
    ctx.v0() = node;
}

// The base part every tint node starts from: its class table, the owner, one in word +20 and
// every other word of the base cleared (the enabled byte included). a0 node, a1 owner.
GUEST_ENTRY_RULE(tint_node_base_ctor, call tint_node_ctor 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(tint_node_base_ctor) {
    const u32 node = ctx.a0();
    set(node, tint::vtable, u32{entry::tint_node_base_vtable});
    set(node, tint::owner, ctx.a1());
    for (const u32 at : {8u, 12u, 16u, 24u, 28u, 32u, 36u, 44u}) wr32(node + at, 0u);
    wr32(node + tint::BASE_ONE_AT, 1u);
    set(node, tint::enabled, u8{0});
}

// a0 node, a1 owner. Red and alpha start at full strength, the rest dark.
GUEST_FUNCTION(tint_node_ctor, 0x089F2CE8) {
    const u32 node = ctx.a0();
    gcall<entry::tint_node_base_ctor>(ctx, node, ctx.a1());
    set(node, tint::vtable, u32{entry::flow_service_b_vtable});
    const float full = 255.0f * entry::tint_colour_start_scale.get();
    set(node, tint::alpha, full);
    set(node, tint::green, 0.0f);
    set(node, tint::blue, 0.0f);
    set(node, tint::value1, entry::tint_value1_start.get());
    set(node, tint::effect, 0u);
    set(node, tint::value2, entry::tint_value2_start.get());
    set(node, tint::red, full);
    set(node, tint::flags, 0u);
}

// a0 node. Switched on: a new beam on the owner's model, lit at once or left dark by flag bit 0;
// a beam the node still holds from before goes first, so switching on twice leaves one beam.
// Switched off: the beam is stopped if it is attached, then freed.
GUEST_REGION(tint_node_enable_changed, 0x089F2D68, 0x089F2DA0, 0x089F2DAC, 0x089F2DB0) {
    using L = tint_node_enable_changed_label;
    if (const L at = GUEST_LABEL(tint_node_enable_changed); at != L::at_089F2D68) label_fatal(ctx, at);
    const u32 node = ctx.a0();
    if (get(node, tint::enabled) != 0) {
        const u32 owner = get(node, tint::owner);
        if (owner == 0) return;
        const u32 model = gcall_virtual(ctx, owner, OWNER_MODEL);
        if (model == 0) return;
        beam_drop(ctx, node);
        const u32 e = gcall<entry::cxx_operator_new>(ctx, beam::size);
        gcall<entry::trail_beam_ctor>(ctx, e, node + tint::COLOUR, NO_OBJECT, 0xFFFFFFFFu, get(node, tint::value2), get(node, tint::value1));
        set(node, tint::effect, e);
        gcall_virtual(ctx, e, beam::attach, model, get(node, tint::attach_word), 0u);
        light(ctx, e, (get(node, tint::flags) & tint::START_LIT) != 0, 1u);
        return;
    }
    beam_drop(ctx, node);
}

GUEST_FUNCTION(tint_effect_toggle, 0x089F2E80) {
    if (const u32 e = get(ctx.a0(), tint::effect)) set(e, beam::mode_byte, u8(get(e, beam::mode_byte) == 0 ? 1 : 0));
}

// a0 node. A lit beam fades out, a dark one fades in.
GUEST_REGION(tint_effect_restart, 0x089F2EA0, 0x089F2EDC) {
    using L = tint_effect_restart_label;
    if (const L at = GUEST_LABEL(tint_effect_restart); at != L::at_089F2EA0) label_fatal(ctx, at);
    if (const u32 e = get(ctx.a0(), tint::effect)) light(ctx, e, !(get(e, beam::level) > 0.0f), 0u);
}

// The size is the base record's size plus the node's own bytes: its one call.
GUEST_ENTRY_RULE(record_base_size2, call tint_node_size 1, call tint_node_size -1)
GUEST_FUNCTION(tint_node_size, 0x089F2EF4) { ctx.v0() = gcall<entry::record_base_size2>(ctx, ctx.a0()) + OWN_BYTES; }

// a0 node, a1 cursor word (the address of the next byte), moved past what is written.
GUEST_REGION(tint_node_write_memory, 0x089F2F14, 0x089F2FA0, 0x089F2FD0, 0x089F3004, 0x089F3038, 0x089F31F4, 0x089F3228, 0x089F325C) {
    using L = tint_node_write_memory_label;
    if (const L at = GUEST_LABEL(tint_node_write_memory); at != L::at_089F2F14) label_fatal(ctx, at);
    const u32 node = ctx.a0(), cursor = ctx.a1();
    cursor_put_u32(cursor, VERSION);
    gcall<entry::record_base_write_memory>(ctx, node, cursor);
    cursor_put_u32(cursor, pack(node + tint::COLOUR, entry::tint_memory_scale.get(), entry::tint_memory_bias.get()));
    cursor_put_u32(cursor, f2u(get(node, tint::value1)));
    cursor_put_u32(cursor, f2u(get(node, tint::value2)));
    cursor_put_u32(cursor, get(node, tint::flags));
}

// a0 node, a1 stream.
// The version word goes out first, the base record second.
GUEST_ENTRY_RULE(record_base_write_stream2, call tint_node_write_stream 2)
GUEST_REGION(tint_node_write_stream, 0x089F3164, 0x089F31C4) {
    using L = tint_node_write_stream_label;
    if (const L at = GUEST_LABEL(tint_node_write_stream); at != L::at_089F3164) label_fatal(ctx, at);
    const u32 node = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::record_base_write_stream2>(ctx, node, s);
    gcall<entry::stream_write_u32>(ctx, s, pack(node + tint::COLOUR, entry::tint_stream_scale.get(), entry::tint_stream_bias.get()));
    gcall<entry::stream_write_f32>(ctx, s, get(node, tint::value1));
    gcall<entry::stream_write_f32>(ctx, s, get(node, tint::value2));
    gcall<entry::stream_write_u32>(ctx, s, get(node, tint::flags));
}

// a0 node, a1 record header, a2 open file. A file that ends before the colour word gives white;
// a version word of 0 (or none) leaves the flag word as it was.
// The version word is read first, the base record second.
GUEST_ENTRY_RULE(record_base_load2, call tint_node_load 2)
GUEST_REGION(tint_node_load, 0x089F32D8, 0x089F33EC) {
    using L = tint_node_load_label;
    if (const L at = GUEST_LABEL(tint_node_load); at != L::at_089F32D8) label_fatal(ctx, at);
    const u32 node = ctx.a0(), header = ctx.a1(), file = ctx.a2();
    GuestFrame frame(ctx, 8);
    const u32 version = frame.at(0), colour = frame.at(4);
    wr32(version, 0);
    gcall<entry::file_read>(ctx, file, version, 4u);
    gcall<entry::record_base_load2>(ctx, node, header, file);
    wr32(colour, 0xFFFFFFFFu);
    gcall<entry::file_read>(ctx, file, colour, 4u);
    const u32 w = rd32(colour);
    const float k = entry::tint_read_scale.get();
    set(node, tint::blue, u32_to_f32(w & 0xFFu) * k);
    set(node, tint::green, u32_to_f32((w >> 8) & 0xFFu) * k);
    set(node, tint::red, u32_to_f32((w >> 16) & 0xFFu) * k);
    set(node, tint::alpha, u32_to_f32(w >> 24) * k);
    gcall<entry::file_read>(ctx, file, node + tint::value1.offset, 4u);
    gcall<entry::file_read>(ctx, file, node + tint::value2.offset, 4u);
    if (rd32(version) != 0) gcall<entry::file_read>(ctx, file, node + tint::flags.offset, 4u);
}

// a0 node: v0 = the flag byte +76 of the record the node's owner holds at +40.
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_record_flag76) { ctx.v0() = rd8(rd32(get(ctx.a0(), tint::owner) + OWNER_RECORD) + OWNER_RECORD_FLAG); }

// a0 node. The record's texture gets a palette in the owner's team colours, unless the owner's
// own model already shows that texture: then the record borrows the model's palette. A palette
// the record holds from an earlier apply is let go through its release routine first, as the
// other team tints do.
// The base's apply runs first, then the owner's record flag is asked.
GUEST_ENTRY_RULE(tint_node_base_apply, call tint_node_apply 1)
GUEST_ENTRY_RULE(owner_record_flag76, call tint_node_apply 2)
GUEST_REGION(tint_node_apply, 0x089F3410, 0x089F345C, 0x089F354C, 0x089F357C, 0x089F35B0, 0x089F35E4, 0x089F3614, 0x089F3644, 0x089F3678, 0x089F36AC) {
    using L = tint_node_apply_label;
    if (const L at = GUEST_LABEL(tint_node_apply); at != L::at_089F3410) label_fatal(ctx, at);
    const u32 node = ctx.a0();
    gcall<entry::tint_node_base_apply>(ctx, node);
    if (gcall<entry::owner_record_flag76>(ctx, node) != 0) return;
    const u32 owner = get(node, tint::owner);
    if (owner == 0) return;
    if (get(owner, tint::owner) == OWNER_KIND_MODELLED && gcall_virtual(ctx, owner, OWNER_MODEL) == 0) return;
    // Without a model record there is nothing to tint, whatever kind the owner is.
    const u32 rec = get(node, tint::model_record);
    if (rec == 0) return;
    const u32 team = gcall<entry::item_definition_team>(ctx, owner);
    if (team == NO_TEAM) return;
    GuestFrame frame(ctx, 32);
    const u32 c1 = frame.at(0), c2 = frame.at(16);
    gcall<entry::team_colour_pair>(ctx, team, c1, c2);
    const u32 key = get(rec, tintrec::texture_key);
    if (key == 0) return;
    const u32 tex = gcall<entry::texture_find_by_key>(ctx, key);
    if (tex == NO_TEXTURE) return;
    if (get(rec, tintrec::palette) != 0) gcall<entry::model_instance_drop_callback>(ctx, rec);
    const u32 model = gcall_virtual(ctx, owner, OWNER_MODEL);
    const u32 model_key = model != 0 ? get(model, tintrec::texture_key) : 0u;
    if (model_key != 0 && gcall<entry::texture_find_by_key>(ctx, model_key) == tex) {
        set(rec, tintrec::palette_release, 0u);
        set(rec, tintrec::palette, get(model, tintrec::palette));
        return;
    }
    const float k = entry::tint_palette_scale.get(), bias = entry::tint_palette_bias.get();
    const u32 palette = gcall<entry::texture_palette_make_adjusted>(ctx, pack(c1, k, bias), pack(c2, k, bias), tex);
    set(rec, tintrec::palette_release, guest_entry_address(entry::palette_variant_release));
    set(rec, tintrec::palette, palette);
}

GUEST_STATIC_INIT(tint_file_statics, 0x089F3750, 0x089F3810, -) {
    if (construct) store_scaled_colours(entry::tint_file_colours, entry::tint_file_colour_scale);
}
