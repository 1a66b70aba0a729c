// Private-use codes beyond the letters: inline icons (some showing the control
// bound to an action), markup commands with their colour, input-set selectors and the no-break
// space. Also the per-font icon code tables, the input glyph table and the text bank loaded at
// start-up, and the text module's start-up and shutdown hooks.
#include "game/console/entries.h"
#include "game/console/input/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libc/libc.h"
#include "game/libcxx/cxx_new.h"
#include "game/text/text.h"

namespace {
// Turns private-use character codes into inline icons, colour changes, input-set switches and
// spaces. A code goes through resolve to an icon id and then to a bank record, which gives the
// lookup, measuring and drawing routines their size and texture. These routines also share the
// markup flags, the markup colour and the selected input set, so what one code does depends on the
// codes before it. The input glyph table and the font code tree have to be built before icons can
// be resolved, which is why start-up builds them ahead of loading the bank.
constexpr u32 ICON_FIRST = 0xE800, ICON_LAST = 0xEA47, INPUT_LAST = 0xE94E;
constexpr u32 MARKUP_FIRST = 0xEAE0, MARKUP_LAST = 0xEAED;
constexpr u32 SELECT_FIRST = 0xEAF0, SELECT_LAST = 0xEAFD;
// NBSP_PRIVATE lies just past the selector range, so the selector test cannot catch it. NO_CONTROL
// is accepted by the draw routine as a code that puts nothing on screen.
constexpr u32 NBSP = 0x00A0, NBSP_PRIVATE = 0xEAFF, NO_CONTROL = 0xEB00;
constexpr u32 WHITE_RGB = 0x00FFFFFF, MARKUP_DEFAULT_COLOUR = 0x0000FFFF;

// Markup flag bits.
constexpr u32 COLOUR_NEXT = 1, COLOUR_MODE = 2, COLOUR_PENDING = 4;

// Input glyph table entries: the mapping object, then the first and the end (exclusive) code.
constexpr u32 INPUT_ENTRIES = 6, INPUT_ENTRY_SIZE = 8;

// Font-name hashes that share the image's icon code table.
constexpr u32 CODE_TABLE_KEYS[] = {0xDDC0D34Cu, 0x63A33917u, 0xA8601AA4u, 0x63A33917u};

// One entry of the input glyph table: the mapping object and its code range [first, end).
namespace input_entry {
constexpr Field<u32, 0> object;
constexpr Field<u16, 4> first;
// Exclusive: a range whose last code is 0xE807 stores 0xE808 here.
constexpr Field<u16, 6> end;
static_assert(fields_fit(INPUT_ENTRY_SIZE, object, first, end));
}  // namespace input_entry

namespace bank {
constexpr Field<i32, 12> texture;
constexpr Field<float, 16> u0;
constexpr Field<float, 20> v0;
constexpr Field<float, 24> u1;
constexpr Field<float, 28> v1;
constexpr Field<float, 32> wfactor;
constexpr Field<float, 36> hfactor;
}  // namespace bank

// Both ends are inclusive, unlike the ranges in the input glyph table.
bool in(u32 c, u32 lo, u32 hi) { return c >= lo && c <= hi; }

// Fills the one shared glyph record that the lookup returns, so a result holds only until the next
// special code is looked up. The kerning index 0xFFFF is the same value pseudo_glyph_init gives a
// fresh pseudo glyph.
void glyph_special_put(float u, float v, float adv, u32 code) {
    const u32 g = entry::glyph_special;
    set(g, glyph::u, u);
    set(g, glyph::v, v);
    set(g, glyph::advance, adv);
    set(g, glyph::code, (u16)code);
    set(g, glyph::kern_index, (u16)0xFFFF);
}

// The texture span times the bank's factor gives the unscaled width. For example, u from 0.25 to
// 0.5 with a factor of 128 gives 32.
float icon_width(u32 icon) { return (get(icon, bank::u1) - get(icon, bank::u0)) * get(icon, bank::wfactor); }
float icon_height(u32 icon) { return (get(icon, bank::v1) - get(icon, bank::v0)) * get(icon, bank::hfactor); }

// Returns the icon id for a code under the current font, or 0 when the code is outside the icon
// range, no font is set, or the font's name has no code table. Input codes are first replaced by
// the glyph their mapping picks for the selected input set.
u32 resolve(CpuContext& ctx, u32 code) {
    code &= 0xFFFF;
    if (!in(code, ICON_FIRST, ICON_LAST)) return 0;
    u32 value = code;
    const u32 table = entry::input_glyph_table.get();
    // Without a table, or for a code in a gap between the ranges, the code keeps its own value and
    // is still looked up below.
    if (code <= INPUT_LAST && table != 0) {
        for (u32 i = 0; i < INPUT_ENTRIES; ++i) {
            const u32 e = table + i * INPUT_ENTRY_SIZE;
            const u32 first = get(e, input_entry::first), end = get(e, input_entry::end);
            if (code >= first && code < end) {
                // The mapping receives the offset within its range, not the code: 0xE845 in the
                // range starting at 0xE840 is passed as 5.
                value = gcall<entry::input_mapping_glyph_index>(ctx, get(e, input_entry::object), code - first, entry::input_set_index.get());
                break;
            }
        }
    }
    const u32 f = text::current_font();
    if (f == 0) return 0;
    const u32 hash = gcall<entry::hash_path>(ctx, f + font::name);
    const u32 slot = gcall<entry::keyed_tree_find_w>(ctx, entry::font_code_tree, hash, 1u);
    if (slot == 0) return 0;
    // Folds the top codes onto low table indices by wrapping at 16 bits: 0xEA40 + 0x15D5 =
    // 0x10015, which leaves index 0x15, and 0xEA47 gives 0x1C. Lower values use their low byte
    // directly, so 0xEA04 reads index 4.
    if (value >= 0xEA40) value = (value + 0x15D5) & 0xFFFF;
    // The tree lookup returns the address of the node's value, hence two reads: the first gets the
    // code table's address, the second the icon id in it.
    return rd32(rd32(slot) + 4 * (value & 0xFF));
}

// An unresolved code is looked up as id 0. Callers take a zero result to mean that there is no
// icon.
u32 icon_of(CpuContext& ctx, u32 code) { return gcall<entry::bank_find>(ctx, resolve(ctx, code)); }

// Changes the shared state and draws nothing. 0xEAE2 and 0xEAE3 switch colour mode on and off
// without touching the colour, 0xEAE4 announces that the next code is a colour, and 0xEAE1 resets
// both colour and flags. Other codes have no effect.
void markup_command(u32 code) {
    switch (code & 0xFFFF) {
    case 0xEAE1:
        entry::markup_colour.set(MARKUP_DEFAULT_COLOUR);
        entry::markup_flags.set(0);
        break;
    case 0xEAE2: entry::markup_flags.set(entry::markup_flags.get() | COLOUR_MODE); break;
    case 0xEAE3: entry::markup_flags.set(entry::markup_flags.get() & ~COLOUR_MODE); break;
    case 0xEAE4: entry::markup_flags.set(entry::markup_flags.get() | COLOUR_NEXT); break;
    default: break;
    }
}

// Each nibble of the code becomes the high nibble of one colour byte.
u32 colour_from_code(u32 code) {
    u32 c = 0;
    // Code 0x1234 becomes 0x10203040. The low nibble of each byte stays zero, so a component
    // reaches at most 0xF0.
    for (u32 i = 0; i < 4; ++i) c |= ((code >> (4 * i)) & 0xF) << (8 * i + 4);
    return c;
}

// Calls a virtual method on each mapping present, then frees the array. Clearing the pointer makes
// a second call harmless and makes resolve skip the input mapping step.
void table_destroy(CpuContext& ctx) {
    const u32 table = entry::input_glyph_table.get();
    if (table == 0) return;
    for (u32 i = 0; i < INPUT_ENTRIES; ++i) {
        if (const u32 obj = rd32(table + i * INPUT_ENTRY_SIZE)) gcall_virtual(ctx, obj, 0x4_vb);
    }
    gcall<entry::cxx_operator_delete_array>(ctx, table);
    entry::input_glyph_table.set(0);
}

// A base input mapping with one of the image's class tables stored over the base's.
u32 plain_mapping(CpuContext& ctx, u32 vtable) {
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, 112u);
    gcall<entry::input_mapping_construct>(ctx, obj, 0u);
    // Must follow the base constructor, since it replaces the class table set there.
    wr32(obj, vtable);
    return obj;
}

// Takes the last code inclusively and stores it plus one as the exclusive end.
void put_input_entry(u32 table, u32 i, u32 obj, u32 first, u32 last) {
    const u32 e = table + i * INPUT_ENTRY_SIZE;
    set(e, input_entry::object, obj);
    set(e, input_entry::first, (u16)first);
    set(e, input_entry::end, (u16)(last + 1));
}

void code_tables_register(CpuContext& ctx) {
    const u32 tree = entry::font_code_tree;
    GuestFrame frame(ctx, 8);
    // The insert routine reads the value through a guest address, so the table's address needs a
    // slot in guest memory.
    wr32(frame.at(0), entry::font_code_table);
    // The first key is linked directly; the others go through the insert routine, which refuses
    // the repeated key.
    if (!tree_busy(tree) && tree_find(tree, CODE_TABLE_KEYS[0], LINKS_V4, false) == 0) {
        if (const u32 n = tree_add(ctx, tree, CODE_TABLE_KEYS[0], 16, LINKS_V4)) set(n, ktnode4::value, u32{entry::font_code_table});

    }
    for (u32 i = 1; i < 4; ++i) gcall<entry::keyed_tree_insert_w>(ctx, tree, CODE_TABLE_KEYS[i], frame.at(0));
}

// Rebuilds from scratch: the input set goes back to 0, the markup flags are cleared, and an
// existing table is destroyed before its pointer is overwritten.
void table_build(CpuContext& ctx) {
    entry::input_set_index.set(0);
    entry::markup_flags.set(0);
    table_destroy(ctx);
    const u32 table = gcall<entry::cxx_operator_new_array>(ctx, INPUT_ENTRIES * INPUT_ENTRY_SIZE);
    // Zeroed entries have no object and the empty range [0, 0), so a lookup or a destroy that
    // meets an unfilled entry passes over it.
    for (u32 i = 0; i < INPUT_ENTRIES * INPUT_ENTRY_SIZE; i += 4) wr32(table + i, 0);
    entry::input_glyph_table.set(table);
    // The ranges do not overlap, so their order in the table does not affect which mapping a code
    // finds.
    put_input_entry(table, 0, plain_mapping(ctx, entry::input_mapping_vtable_a), 0xE800, 0xE807);
    u32 obj = gcall<entry::cxx_operator_new>(ctx, 116u);
    gcall<entry::input_mapping_soldier_init>(ctx, obj, 0u);
    put_input_entry(table, 1, obj, 0xE840, 0xE85F);
    obj = gcall<entry::cxx_operator_new>(ctx, 112u);
    gcall<entry::input_mapping_flyer_ctor>(ctx, obj, 0u);
    put_input_entry(table, 2, obj, 0xE8C0, 0xE8D3);
    put_input_entry(table, 3, plain_mapping(ctx, entry::input_mapping_vtable_b), 0xE880, 0xE890);
    put_input_entry(table, 4, plain_mapping(ctx, entry::input_mapping_vtable_c), 0xE900, 0xE90B);
    obj = gcall<entry::cxx_operator_new>(ctx, 112u);
    gcall<entry::input_mapping_ctor_8c0>(ctx, obj, 0u);
    put_input_entry(table, 5, obj, 0xE940, 0xE94E);
    code_tables_register(ctx);
}

// Loads "<folder><bank file>", the folder being the string a word of the image points to.
void load_bank(CpuContext& ctx, u32 folder_word) {
    const u32 folder = rd32(folder_word);
    const u32 file = entry::text_bank_file;
    // The extra byte is for the terminator. A null folder counts as an empty string.
    const u32 n = (folder != 0 ? libc::strlen(folder) : 0u) + libc::strlen(file) + 1;
    const u32 path = gcall<entry::cxx_operator_new_array>(ctx, n);
    // Gives strcat a valid empty string to append to when there is no folder.
    wr8(path, 0);
    if (folder != 0) libc::strcpy(path, folder);
    libc::strcat(path, file);
    gcall<entry::idmap_load>(ctx, path, 1u);
    gcall<entry::cxx_operator_delete_array>(ctx, path);
}
}  // namespace

namespace text {
// Returns the shared glyph for a code handled here, or 0 for one that is not. The byte at
// markup_byte_addr is set to 1 for colours, commands and icons, and also for plain characters in
// colour mode. The space and selector branches leave it untouched.
u32 special_glyph_lookup(CpuContext& ctx, u32 code, u32 markup_byte_addr) {
    code &= 0xFFFF;
    const u32 flags = entry::markup_flags.get();
    // Tested before anything else because a colour may have any 16-bit value, including one that
    // would otherwise read as a command or an icon. The flag stays set here; draw_special_glyph
    // clears it.
    if ((flags & COLOUR_NEXT) != 0) {
        entry::markup_colour.set(colour_from_code(code));
        glyph_special_put(0.0f, 0.0f, 0.0f, 0);
        wr8(markup_byte_addr, 1);
        return entry::glyph_special;
    }
    if (in(code, MARKUP_FIRST, MARKUP_LAST)) {
        markup_command(code);
        glyph_special_put(0.0f, 0.0f, 0.0f, 0);
        wr8(markup_byte_addr, 1);
        return entry::glyph_special;
    }
    if (code == NBSP || code == NBSP_PRIVATE) {
        const float a = gcall_f<entry::glyph_advance_scaled>(ctx, (u32)' ', entry::nbsp_factor.get());
        glyph_special_put(0.0f, 0.0f, a, code);
        return entry::glyph_special;
    }
    if (in(code, SELECT_FIRST, SELECT_LAST)) {
        // 0xEAF3 selects set 3. The choice affects how later input codes resolve, until another
        // selector or a table rebuild changes it.
        entry::input_set_index.set((i32)(code - SELECT_FIRST));
        glyph_special_put(0.0f, 0.0f, 0.0f, code);
        return entry::glyph_special;
    }
    const u32 icon = icon_of(ctx, code);
    wr8(markup_byte_addr, icon != 0 ? 1 : 0);
    if (icon != 0) {
        glyph_special_put(get(icon, bank::u0), get(icon, bank::v0), icon_width(icon), code);
        return entry::glyph_special;
    }
    // Returns no glyph but still sets the byte: a plain character in colour mode has its drawing
    // branch in draw_special_glyph, which applies the markup colour.
    if ((entry::markup_flags.get() & COLOUR_MODE) != 0) wr8(markup_byte_addr, 1);
    return 0;
}

// Measures a code without touching the colour, the colour mode or COLOUR_NEXT. It tracks a colour
// announced by 0xEAE4 with its own COLOUR_PENDING bit, so measuring does not use up the flag that
// lookup and drawing rely on.
float special_advance(CpuContext& ctx, u32 code, float scale) {
    code &= 0xFFFF;
    if (code == NBSP_PRIVATE) return gcall_f<entry::glyph_advance_scaled>(ctx, (u32)' ', scale);
    if (in(code, ICON_FIRST, ICON_LAST)) {
        const u32 icon = icon_of(ctx, code);
        return icon != 0 ? icon_width(icon) * scale : entry::icon_missing_advance.get() * scale;
    }
    if (in(code, MARKUP_FIRST, MARKUP_LAST)) {
        if (code == 0xEAE4) entry::markup_flags.set(entry::markup_flags.get() | COLOUR_PENDING);
        // Not multiplied by the scale, unlike the other advances here.
        return entry::markup_advance.get();
    }
    if ((entry::markup_flags.get() & COLOUR_PENDING) != 0) {
        entry::markup_flags.set(entry::markup_flags.get() & ~COLOUR_PENDING);
        return entry::icon_missing_advance.get() * scale;
    }
    return 0.0f;
}

// Returns 1 when the code is dealt with, even if nothing is visible, and 0 when it is not a
// special code or its glyph cannot be drawn. In colour mode the result is that of quad_clip.
u32 draw_special_glyph(CpuContext& ctx, u32 clip, u32 colour, u32 code, u32 page, float x, float y, float s) {
    code &= 0xFFFF;
    if (code == NBSP_PRIVATE || code == NO_CONTROL) return 1;
    if (const u32 icon = icon_of(ctx, code)) {
        const float iw = icon_width(icon), ih = icon_height(icon);
        const float line = gcall_f<entry::font_line_height>(ctx);
        const float c = entry::icon_top_factor.get();
        // Apart from rounding this equals y + s * c * (line - ih), so c places the icon within the
        // line's spare height. With c at 0.5, a line of 20, an icon of 12, s at 1 and y at 100,
        // the top is 104.
        const float top = y + s * (ih * c + (line - ih) * c) - c * (s * ih);
        const u32 sp = SHARED_SPRITE;
        set(sp, spr::axis_aligned, 1);
        set(sp, spr::per_corner_colour, 0);
        // An untinted icon keeps the text colour's top byte and has its lower three set to full:
        // 0x80123456 becomes 0x80FFFFFF.
        const bool tinted = gcall<entry::icon_takes_text_colour>(ctx, code) != 0;
        set(sp, spr::first_colour, tinted ? colour : colour | WHITE_RGB);
        set(sp, spr::texture, get(icon, bank::texture));
        set(sp, spr::draw_mode, 1u);
        // The rectangle is given as an origin and a size, so the bank's corner coordinates are
        // subtracted.
        gcall<entry::sprite2d_set_uv_rect>(ctx, sp, get(icon, bank::u0), get(icon, bank::v0),
                                           get(icon, bank::u1) - get(icon, bank::u0),
                                           get(icon, bank::v1) - get(icon, bank::v0));
        gcall<entry::sprite2d_set_rect>(ctx, sp, x, top, s * iw, s * ih);
        draw_sprite(ctx, sp, true);
        return 1;
    }
    // Has to come before the COLOUR_NEXT test: 0xEAE4 has just set that flag, and clearing it
    // while drawing the command itself would leave the following colour code to be read as text.
    if (in(code, MARKUP_FIRST, MARKUP_LAST)) return 1;
    const u32 flags = entry::markup_flags.get();
    if ((flags & COLOUR_NEXT) != 0) {
        entry::markup_flags.set(flags & ~COLOUR_NEXT);
        return 1;
    }
    if ((flags & COLOUR_MODE) == 0) return 0;
    const u32 f = current_font();
    if (f == 0) return 0;
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), 0);
    // The page written to the frame slot is the one used for drawing; the page argument plays no
    // part.
    const u32 g = find_glyph(ctx, f, code, entry::text_options.get(), frame.at(0));
    const u32 found_page = rd32(frame.at(0));
    if (clip == 0 || g == 0 || found_page == 0) return 0;
    // The quad takes its colour from this global, not from the colour argument. Afterwards it is
    // set to 0xFFFFFFFF rather than to its previous value.
    entry::text_colour.set(entry::markup_colour.get());
    const u32 drawn = quad_clip(ctx, clip, g, found_page, x, y, s);
    entry::text_colour.set(0xFFFFFFFFu);
    (void)page;
    return drawn;
}
}  // namespace text

GUEST_FUNCTION(special_code_resolve, 0x08B48024) { ctx.v0() = resolve(ctx, ctx.a0()); }

// Options and the page output are not used.
GUEST_FUNCTION(special_glyph, 0x08B477DC) {
    ctx.v0() = text::special_glyph_lookup(ctx, ctx.a0(), entry::text_markup_byte.addr);
}

GUEST_FUNCTION(special_glyph_lookup, 0x08B47E90) { ctx.v0() = text::special_glyph_lookup(ctx, ctx.a0(), ctx.a3()); }

GUEST_COPIES(special_advance, 0x08B4780C, 0x08B47D98) { ctx.setf(0, text::special_advance(ctx, ctx.a0(), ctx.getf(12))); }

GUEST_FUNCTION(special_kerning, 0x08B47800) { ctx.setf(0, 0.0f); }

GUEST_FUNCTION(replacement_char, 0x08B47828) { ctx.v0() = '?'; }

// Gives 0xFFFFFFFF when the code has no icon.
GUEST_FUNCTION(icon_texture_of, 0x08B47830) {
    const u32 icon = icon_of(ctx, ctx.a0());
    ctx.v0() = icon != 0 ? (u32)get(icon, bank::texture) : 0xFFFFFFFFu;
}

// Icons and ordinary characters give 1: 0xEADF passes and 0xEAE0 does not. Selectors and the
// private no-break space give 0.
GUEST_FUNCTION(code_below_markup, 0x08B47870) { ctx.v0() = (ctx.a0() & 0xFFFF) < MARKUP_FIRST ? 1u : 0u; }

GUEST_FUNCTION(icon_takes_text_colour, 0x08B481B8) { ctx.v0() = in(ctx.a0() & 0xFFFF, 0xEA44, 0xEA46) ? 1u : 0u; }

// Initialises a glyph record supplied by the caller and returns it, leaving the shared one alone.
GUEST_FUNCTION(pseudo_glyph_init, 0x08B48328) {
    const u32 g = ctx.a1();
    set(g, glyph::u, 0.0f);
    set(g, glyph::v, 0.0f);
    set(g, glyph::advance, 0.0f);
    set(g, glyph::code, (u16)ctx.a0());
    set(g, glyph::kern_index, (u16)0xFFFF);
    ctx.v0() = g;
}

GUEST_FUNCTION(markup_command, 0x08B48260) { markup_command(ctx.a0()); }

GUEST_FUNCTION(markup_colour_from_code, 0x08B482D4) { entry::markup_colour.set(colour_from_code(ctx.a0() & 0xFFFF)); }

// Has the same effect as the 0xEAE1 command.
GUEST_FUNCTION(markup_reset, 0x08B481A0) {
    entry::markup_colour.set(MARKUP_DEFAULT_COLOUR);
    entry::markup_flags.set(0);
}

// The code is narrowed to 16 bits on the way.
GUEST_FUNCTION(text_draw_glyph_hook, 0x08B477C0) {
    ctx.v0() = text::draw_special_glyph(ctx, ctx.a0(), ctx.a1(), ctx.a2() & 0xFFFF, ctx.a3(), ctx.getf(12),
                                        ctx.getf(13), ctx.getf(14));
}

GUEST_FUNCTION(text_draw_special_glyph, 0x08B47AF8) {
    ctx.v0() = text::draw_special_glyph(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.getf(12), ctx.getf(13),
                                        ctx.getf(14));
}

GUEST_FUNCTION(input_glyph_table_build, 0x08B47884) { table_build(ctx); }
GUEST_FUNCTION(input_glyph_table_destroy, 0x08B481D0) { table_destroy(ctx); }
GUEST_COPIES(input_glyph_table_release, 0x08B477A4, 0x08B47ADC) { gcall<entry::input_glyph_table_destroy>(ctx); }

GUEST_FUNCTION(input_glyph_table_refresh, 0x08B47A74) {
    const u32 table = entry::input_glyph_table.get();
    if (table == 0) return;
    for (u32 i = 0; i < INPUT_ENTRIES; ++i) {
        const u32 obj = rd32(table + i * INPUT_ENTRY_SIZE);
        // Stops at the first empty entry, whereas table_destroy skips it and goes on.
        if (obj == 0) break;
        gcall_virtual(ctx, obj, 0x8_vb);
    }
}

GUEST_FUNCTION(font_code_tables_register, 0x08B5C974) { code_tables_register(ctx); }

GUEST_FUNCTION(text_bank_load, 0x08B474F4) {
    // Comes first because the icon test below needs the font code tables that the build registers.
    gcall<entry::input_glyph_table_build>(ctx);
    load_bank(ctx, entry::text_bank_folder_a.addr);
    // Icon 0xEA04 serves as the probe: if it cannot be found after the first load, the bank is
    // loaded from the second folder.
    if (icon_of(ctx, 0xEA04) == 0) load_bank(ctx, entry::text_bank_folder_b.addr);
}

// The engine's pre-init and shutdown lists know these hooks by these names.
GUEST_FUNCTION(text_module_preinit, 0x088FF768) { gcall<entry::text_bank_load>(ctx); }

GUEST_FUNCTION(text_module_shutdown, 0x088FF784) {
    gcall<entry::font_table_clear>(ctx);
    gcall<entry::input_glyph_table_release>(ctx);
}

// Construction zeroes the tree header. Destruction frees both subtrees, then the root, then the
// deferred array.
GUEST_STATIC_INIT(font_code_map_static, 0x08B48348, 0x08B48450, 0x08B48470) {
    const u32 tree = entry::font_code_tree;
    if (construct) {
        for (u32 i = 0; i < ktree::size; i += 4) wr32(tree + i, 0);
        return;
    }
    if (const u32 root = get(tree, ktree::root)) {
        gcall<entry::keyed_tree_destroy_subtree>(ctx, tree, rd32(root + LINKS_V4));
        gcall<entry::keyed_tree_destroy_subtree>(ctx, tree, rd32(root + LINKS_V4 + 4));
        // The root goes last because its left and right links are read from it for the two calls
        // above.
        tree_release(ctx, tree, root);
    }
    if (const u32 arr = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    set(tree, ktree::deferred_count, 0);
    set(tree, ktree::deferred, 0u);
}
