// Small game services from five short source files of the game: the system-language group, the
// default text style, the debug text of a spawned entity, the object movie trigger, the
// local-player test and one boolean property. Each file also makes its colour constants.
#include <bit>
#include "game/toolkit/toolkit.h"
#include "game/flow/flow/entries.h"
#include "game/gameplay/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/math/geometry.h"
#include "game/platform/platform.h"
#include "game/players/records/entries.h"
#include "game/text/entries.h"

GUEST_STATIC_INIT(language_statics) {
    if (construct) service_colours_make(entry::colours_language, entry::colour_scale_language.get());
}
GUEST_STATIC_INIT(text_style_statics) {
    if (construct) service_colours_make(entry::colours_text_style, entry::colour_scale_text_style.get());
}
GUEST_STATIC_INIT(movie_trigger_statics) {
    if (construct) service_colours_make(entry::colours_movie_trigger, entry::colour_scale_movie_trigger.get());
}
GUEST_STATIC_INIT(local_test_statics) {
    if (construct) service_colours_make(entry::colours_local_test, entry::colour_scale_local_test.get());
}
GUEST_STATIC_INIT(flag_property_statics) {
    if (construct) service_colours_make(entry::colours_flag_property, entry::colour_scale_flag_property.get());
}

// ---- System language ----------------------------------------------------------------------------
namespace {
constexpr u32 PARAM_LANGUAGE = 8;
}

GUEST_FUNCTION(system_language_group, 0x08B5B528) {
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), 0);
    gsyscall<sys::sceUtilityGetSystemParamInt>(ctx, PARAM_LANGUAGE, frame.at(0));
    const u32 lang = rd32(frame.at(0));
    ctx.v0() = lang == 2 ? 1u : lang == 3 ? 4u : 6u;
}

// ---- Text style of one text element ------------------------------------------------------------------
GUEST_FUNCTION(default_font_slot, 0x08B5B64C) { ctx.v0() = gcall<entry::font_find_by_name>(ctx, entry::default_font_name); }

GUEST_FUNCTION(default_text_scale, 0x08B5B66C) { ctx.setf(0, entry::default_text_scale_value.get()); }

// a1 = four words of a text box, a2 = one word. The image keeps the box's values in another order.
namespace {
namespace text_box {
constexpr Field<u32, 0> word0;
constexpr Field<u32, 4> word4;
constexpr Field<u32, 8> word8;
constexpr Field<u32, 12> word12;
}  // namespace text_box
namespace text_box_values {  // the image's words, named by the box word each one goes to
constexpr Field<u32, 0> for_word0;
constexpr Field<u32, 4> for_word8;
constexpr Field<u32, 8> for_word4;
constexpr Field<u32, 12> for_word12;
}  // namespace text_box_values
}  // namespace
GUEST_FUNCTION(default_text_box, 0x08B5B678) {
    const u32 box = ctx.a1(), extra = ctx.a2(), v = entry::default_text_box_values;
    set(box, text_box::word12, get(v, text_box_values::for_word12));
    wr32(extra, 68u);
    set(box, text_box::word0, get(v, text_box_values::for_word0));
    set(box, text_box::word8, get(v, text_box_values::for_word8));
    set(box, text_box::word4, get(v, text_box_values::for_word4));
}

// ---- Debug text of a spawned entity ------------------------------------------------------------------
namespace {
constexpr u32 NO_OBJECT = 999;
constexpr u32 TEXT_COLOUR = 0xFFFFFFFFu;
constexpr u32 TEXT_FLAGS = 3;
constexpr u32 TEXT_FLAGS_ARGS = 0x1003;
constexpr u32 CHAIN_LIMIT = 1u << 20;

namespace id_table {
constexpr Field<u32, 0> buckets;
constexpr Field<u32, 4> size;
}  // namespace id_table
namespace id_node {
constexpr Field<u32, 0> item;
constexpr Field<u32, 4> next;
constexpr Field<u8, 8> deleted;
}  // namespace id_node
// A networked object's shared base: found through the offset kept 16 bytes before the address
// its virtual table pointer names.
constexpr u32 VBASE_OFFSET_SLOT = 16;
constexpr u32 ROOT_ID = 4;
constexpr u32 ROOT_STATUS = 10;
constexpr Field<u32, 28> debug_record_entity;  // of the record the debug text is drawn for
constexpr Field<float, 464> entity_debug_value;  // the value line 4 shows

u32 object_root(u32 obj) { return obj + rd32(rd32(obj) - VBASE_OFFSET_SLOT); }

// The entity of `id` in the table, passing over deleted nodes and objects being removed; 0 when
// there is none.
u32 find_entity(u32 table, u32 id) {
    const u32 size = get(table, id_table::size);
    if (size == 0) return 0;
    LoopBound bound("entity id table", CHAIN_LIMIT);
    for (u32 n = rd32(get(table, id_table::buckets) + 4u * (id & (size - 1u))); n != 0; n = get(n, id_node::next)) {
        bound.step();
        if (get(n, id_node::deleted) != 0) continue;
        const u32 obj = get(n, id_node::item);
        const u32 root = object_root(obj);
        if (rd16(root + ROOT_STATUS) & 1u) continue;
        if (rd32(root + ROOT_ID) == id) return obj;
    }
    return 0;
}
}  // namespace

// a0 = a record whose word +28 is an entity id. Lines 1 to 5 only while the overlay is on. Each
// line is a byte format drawn at an offset inside the position box P (the boxed printf: box,
// colour, options, format, the format's arguments from t0), not a text handed to the plain draw.
GUEST_FUNCTION(object_debug_text_draw, 0x08B5B6B4) {
    const u32 id = get(ctx.a0(), debug_record_entity);
    GuestFrame frame(ctx, 16);
    const u32 pos = frame.at(0);
    const float a = entry::debug_text_pos_a.get(), b = entry::debug_text_pos_b.get();
    set(pos, vec4::x, a);
    set(pos, vec4::y, a);
    set(pos, vec4::z, b);
    set(pos, vec4::w, b);
    if (id == NO_OBJECT) return;
    const u32 obj = find_entity(entry::spawn_entity_table, id);
    if (obj == 0) return;

    const float scale = entry::debug_text_scale.get();
    constexpr u32 offsets = entry::debug_text_offsets;
    const auto line_offset = [](u32 i) { return rdf(offsets + 4u * i); };  // one float per line 2..6
    if (entry::debug_overlay_on.get() != 0) {
        gcall<entry::text_draw_printf_box>(ctx, pos, TEXT_COLOUR, TEXT_FLAGS, entry::debug_text_format_1, 0.0f, 0.0f, 0.0f, scale);
        gcall<entry::text_draw_printf_box>(ctx, pos, TEXT_COLOUR, TEXT_FLAGS, entry::debug_text_format_2, 0.0f, line_offset(0), 0.0f, scale);
        gcall<entry::text_draw_printf_box>(ctx, pos, TEXT_COLOUR, TEXT_FLAGS, entry::debug_text_format_3, 0.0f, line_offset(1), 0.0f, scale);
        const u64 value = std::bit_cast<u64>(f32_to_f64(get(obj, entity_debug_value)));
        gcall<entry::text_draw_printf_box>(ctx, pos, TEXT_COLOUR, TEXT_FLAGS_ARGS, entry::debug_text_format_4, value, 0.0f, line_offset(2), 0.0f, scale);
        const u32 state = gcall<entry::entity_state_test>(ctx, obj) != 0 ? entry::debug_text_state_on : entry::debug_text_state_off;
        gcall<entry::text_draw_printf_box>(ctx, pos, TEXT_COLOUR, TEXT_FLAGS_ARGS, entry::debug_text_format_5, state, 0.0f, line_offset(3), 0.0f, scale);
    }
    gcall<entry::text_draw_printf_box>(ctx, pos, TEXT_COLOUR, TEXT_FLAGS, entry::debug_text_format_6, 0.0f, line_offset(4), 0.0f, scale);
}

// ---- Object services ------------------------------------------------------------------------------------
namespace {
namespace movie_object {
constexpr Field<u32, 68> movie;
constexpr Field<u32, 80> flags;  // FLAG_MOVIE: the object shows its movie
constexpr u32 FLAG_MOVIE = 0x10u;
}  // namespace movie_object
constexpr Field<u32, 32> record_owner_net_id;  // of the record the local test reads
}  // namespace
GUEST_FUNCTION(object_movie_trigger, 0x08B5B9B8) {
    const u32 obj = ctx.a0();
    if ((get(obj, movie_object::flags) & movie_object::FLAG_MOVIE) == 0) return;
    gcall<entry::movie_show>(ctx, get(obj, movie_object::movie), (u32)entry::movie_trigger_byte.get(), 1u, entry::movie_trigger_delay.get());
}

// a0 an object whose word +32 names the controller that drives it: v0 1 when that is this
// machine's own (the companions' test is the same routine at a second address).
GUEST_COPIES(object_is_local, 0x08B5BADC, 0x08A8F734) {
    const u32 rec = ctx.a0();
    const u32 local = gcall<entry::net_local_id>(ctx);
    ctx.v0() = local == get(rec, record_owner_net_id) ? 1u : 0u;
}


GUEST_FUNCTION(object_flag_property, 0x08B5BBF0) {
    ctx.v0() = gcall<entry::param_get_bool>(ctx, ctx.a0(), 0x972F54B9u, 0u);
}
