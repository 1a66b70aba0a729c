// The player's save record: construction, defaults, teardown, and its byte stream. The writer
// always produces the newest layout (record version 12); the reader takes every layout from 0
// to 12, refuses newer ones, and then rebuilds the unlock and award state derived from it.
#include "game/toolkit/toolkit.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_io.h"
#include "game/flow/save/save_record.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/libcxx/cxx_new.h"

using namespace save_io;

namespace {
// A node of the unlock progress tree (a keyed tree with 8-byte values): its two child links.
namespace unlock_tree_node {
constexpr Field<u32, 12> left;
constexpr Field<u32, 16> right;
}  // namespace unlock_tree_node
// Section versions written by this layout.
constexpr u32 V_BYTES60 = 1, V_STATS = 2, V_SESSION = 3, V_CONTROLS = 1, V_BUFFER = 3;
// Compared with the version at the head of the stream. A change to the stream layout needs a
// higher number here and a branch in save_read_all for the older form.
constexpr u16 NEWEST_READABLE = 12;

// The 18 counters take 72 bytes, which is why the entries begin at 72. The counts also go into the
// stream, where the reader checks them.
constexpr u32 STAT_COUNTERS = 18, STAT_ENTRIES = 27, STAT_ENTRY_BASE = 72, STAT_ENTRY_SIZE = 12;
constexpr u32 TEXT1_UNITS = 31, TEXT2_UNITS = 51, TEXT3_UNITS = 31;
constexpr u32 PAD_END = 0x6010;  // where the record area ends, counted from the buffer's data
// Layouts before 11 hold 34 mode entries; from 11 on there are 45.
constexpr u32 MODE_ENTRIES_OLD = 34, MODE_ENTRIES_ALL = 45;

// Slots in the function table of the control options. save_write_all and save_read_all call
// through them, so the table word of that member must be set before either runs.
constexpr VOff VT_CONTROLS_WRITE = 0x0_vb;
constexpr VOff VT_CONTROLS_READ = 0x4_vb;

// Flag arrays of the player record and the bit buffers they pack into.
constexpr u32 FLAGS_A = 0, FLAGS_B = 36, FLAGS_C = 72, FLAGS_D = 87, FLAGS_E = 102;
// Arrays A and B hold 4 * 3 * 3 = 36 flags each, C and D 15 each and E 32, one byte per flag. Of
// E, only the first 15 flags go into the stream, although its full size of 32 is the one recorded.
constexpr u32 DIM_A = 4, DIM_B = 3, DIM_C = 3, FLAGS_CD = 15, FLAGS_E_DIM = 32, FLAGS_E_PACKED = 15;
// 36 bits need five bytes and 15 bits need two. E also takes five bytes in the stream, the later
// ones holding zeros.
constexpr u32 PACKED_ABC = 5, PACKED_CD = 2;

u32 stat_entry(u32 block, u32 i) { return block + STAT_ENTRY_BASE + STAT_ENTRY_SIZE * i; }

// Gives each entry a best of -1 and zero for its other two fields, then clears the counters. The
// constructor uses it before the full reset runs.
void stat_block_init(u32 block) {
    // The decrement sits in the condition, so i runs from 26 down to 0 and the unsigned counter is
    // tested before it wraps.
    for (u32 i = STAT_ENTRIES; i-- > 0;) {
        const u32 e = stat_entry(block, i);
        set(e, stat_entry_rec::key, 0u);
        set(e, stat_entry_rec::wins, 0u);
        set(e, stat_entry_rec::best, -1);
    }
    for (u32 i = 0; i < STAT_COUNTERS; ++i) wr32(block + 4 * i, 0);
}

// Replaces one bit and keeps the other seven. Only the lowest bit of the value counts, so a value
// of 2 stores 0. Bit numbers wrap at 8: bit 10 changes bit 2 of the byte.
void store_bit(u32 value, u32 bit, u32 byte_addr) {
    const u32 b = bit & 7u;
    wr8(byte_addr, (u8)((rd8(byte_addr) & ~(1u << b)) | ((value & 1u) << b)));
}
// Takes the byte's value, whereas store_bit takes its address.
u32 test_bit(u32 bit, u32 byte) { return (byte >> (bit & 7u)) & 1u; }

// Walks `count` flags at `base` (A and B: [4][3][3] in address order) against a bit buffer.
void pack(u32 base, u32 count, u32 buf) {
    // Flag 10 goes to bit 2 of byte 1, lowest bit first. Bits past the last flag are not written,
    // so the caller clears the buffer beforehand.
    for (u32 i = 0; i < count; ++i) store_bit(rd8(base + i), i % 8, buf + i / 8);
}
// The inverse of pack, with the same bit order. Each flag byte becomes exactly 0 or 1.
void unpack(u32 base, u32 count, u32 buf) {
    for (u32 i = 0; i < count; ++i) wr8(base + i, (u8)test_bit(i % 8, rd8(buf + i / 8)));
}

void put_bytes(CpuContext& ctx, u32 s, u32 buf, u32 n) {
    for (u32 i = 0; i < n; ++i) put_u8(ctx, s, rd8(buf + i));
}
void get_bytes(CpuContext& ctx, u32 s, u32 buf, u32 n) {
    for (u32 i = 0; i < n; ++i) get_u8(ctx, s, buf + i);
}

// Writes the full fixed length, including units after the terminator. The leading count lets the
// reader recognise a text of another size and step over it.
void put_units(CpuContext& ctx, u32 s, u32 text, u32 n) {
    put_u32(ctx, s, n);
    for (u32 i = 0; i < n; ++i) put_u16(ctx, s, rd16(text + 2 * i));
}

// A counted UTF-16 text: read into place when the count is the expected one (and kept
// terminated), otherwise skipped so the text keeps its value.
void get_units(CpuContext& ctx, u32 s, u32 text, u32 expected) {
    const u32 n = get_local(ctx, s);
    // A stored count of 40 where 31 is expected skips 80 bytes, which leaves the stream at the
    // start of the next field.
    if (n != expected) {
        discard(ctx, s, n, 2);
        return;
    }
    for (u32 i = 0; i < n; ++i) get_u16(ctx, s, text + 2 * i);
    terminate_utf16(text, n);
}

// The saved part of a mode entry is its option set alone; the entry's other bytes do not go
// through the stream.
void write_mode_entry(CpuContext& ctx, u32 e, u32 s) { gcall<entry::mode_set_write>(ctx, e + mode_entry::options, s); }
void read_mode_entry(CpuContext& ctx, u32 e, u32 s) { gcall<entry::mode_set_read>(ctx, e + mode_entry::options, s); }

}  // namespace

// Gives the unlock progress tree's nodes back and leaves it empty (the profile reset empties it too).
void clear_unlock_tree(CpuContext& ctx) {
    const u32 tree = entry::unlock_progress_tree;
    // Both subtrees are destroyed before the root, because the links to them are read from the
    // root itself. An empty tree skips this block but still gives up its deferred array below.
    if (const u32 root = get(tree, ktree::root)) {
        gcall<entry::keyed_tree_destroy_v8>(ctx, tree, get(root, unlock_tree_node::left));
        gcall<entry::keyed_tree_destroy_v8>(ctx, tree, get(root, unlock_tree_node::right));

        // A tree with its own release function gets its root back through that function; otherwise
        // the root goes to operator delete.
        if (const u32 release = get(tree, ktree::release_fn))
            gcall_addr(ctx, release, root);
        else
            gcall<entry::cxx_operator_delete>(ctx, root);
    }
    // The array is released before its pointer and count are zeroed, so a second call finds
    // nothing left to free.
    if (const u32 arr = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    set(tree, ktree::count, 0);
    set(tree, ktree::deferred_count, 0);
    set(tree, ktree::deferred, 0u);
    set(tree, ktree::root, 0u);
}

namespace {
// The tree is emptied first, so entries from the previously loaded record do not survive into the
// rebuilt state. The scene choice comes last, after the award records have been reloaded and
// refreshed.
void rebuild_derived(CpuContext& ctx) {
    clear_unlock_tree(ctx);
    gcall<entry::award_records_reload>(ctx);
    gcall<entry::award_records_refresh>(ctx);
    gcall<entry::fe_scene_pick_by_progress>(ctx);
}

// Fills the fields after the table word and leaves that word to the caller; control_options_init
// sets it first.
void control_defaults(u32 c) {
    set(c, control_opts::sensitivity, entry::control_rate_default.get());
    for (u32 k = 0; k < 6; ++k) wr8(c + control_opts::switches + k, 0);
    set(c, control_opts::auto_pitch, u8{1});
    set(c, control_opts::flyer_levelling, u8{1});
    set(c, control_opts::word16, 1u);
    set(c, control_opts::layout_index, 0);
    set(c, control_opts::switch24, u8{1});
}
}  // namespace

// ---- Construction, defaults and teardown ------------------------------------------------------------
GUEST_FUNCTION(save_record_construct, 0x089ECFD8) {
    const u32 r = ctx.a0();
    set(r, save_rec::vtable, u32{entry::save_record_vtable});
    // The members are set up before save_record_reset is called, because that function resets the
    // queues and clears the buffer and expects them to exist.
    gcall<entry::control_options_init>(ctx, r + save_rec::control_options);
    stat_block_init(r + save_rec::stat_block);
    gcall<entry::mode_block_clear_flags>(ctx, r + save_rec::mode_block);
    gcall<entry::queue_record_construct>(ctx, r + save_rec::queue1);
    gcall<entry::queue_record_construct>(ctx, r + save_rec::queue2);
    gcall<entry::save_buffer_init>(ctx, r + save_rec::buffer);
    // The reset ends by setting the dirty byte to 1. The constructor clears it afterwards, so a
    // new record starts out clean; swapping the two steps would leave it marked.
    gcall<entry::save_record_reset>(ctx, r);
    set(r, save_rec::dirty, u8{0});
}

// Puts the whole record back to its defaults without touching its table word. It ends with the
// dirty byte set, because the contents may now differ from what was saved.
GUEST_FUNCTION(save_record_reset, 0x089ED848) {
    const u32 r = ctx.a0();
    set(r, save_rec::version, save_rec::layout_version);
    // The default name stands in the format's place here, with no further argument after the size
    // and flag.
    gcall<entry::text_printf_alt>(ctx, r + save_rec::name, u32{entry::save_default_name}, save_rec::name_units, 1u);
    set(r, save_rec::session_value_local, 1);
    set(r, save_rec::flag56, u8{1});
    set(r, save_rec::value60, u8{50});
    set(r, save_rec::switch61, u8{0});
    set(r, save_rec::switch62, u8{1});
    set(r, save_rec::switch63, u8{1});
    set(r, save_rec::word64, 0u);
    set(r, save_rec::word68, 0u);
    for (u32 i = 0; i < 4; ++i) wrf(r + save_rec::floats100 + 4 * i, entry::save_float_default.get());
    gcall<entry::save_block116_reset>(ctx, r + save_rec::stat_block);
    // The three floats and the eight settings after them repeat save_session512_reset; keep the
    // two in step.
    for (u32 i = 0; i < 3; ++i) wrf(r + save_rec::session512 + 4 * i, entry::session_float_default.get());
    set(r, save_rec::session_count_single, 16);
    set(r, save_rec::session_count_b, 6);
    set(r, save_rec::session_count_a, 6);
    set(r, save_rec::session_value_net, 1);
    set(r, save_rec::setting540, 3);
    set(r, save_rec::setting544, 1000);
    set(r, save_rec::setting548, 5);
    set(r, save_rec::setting552, 50);
    gcall<entry::mode_tables_fill_default>(ctx, r);
    {
        // The member keeps its table word: only the fields after it take the defaults.
        GuestFrame frame(ctx, 28);
        gcall<entry::control_options_init>(ctx, frame.at(0));
        // Copies the six words at offsets 4 to 24 out of the temporary. Its word 0 holds the table
        // address written by control_options_init and is left behind.
        for (u32 off = 4; off < 28; off += 4) wr32(r + save_rec::control_options + off, rd32(frame.at(off)));
    }
    gcall<entry::player_record_reset>(ctx, r + save_rec::player_record);
    // Four index words, one per table, each starting at 9. The value 9 is a plain default in the
    // record and is saved like any other.
    for (u32 t = 0; t < 4; ++t) wr32(r + save_rec::mode_block + mode_block::index_words + 4 * t, 9);
    for (u32 i = 0; i < 3; ++i) wr32(r + save_rec::value_table + 4 * i, 0);
    set(r, save_rec::save_enable, u8{1});
    set(r, save_rec::word3112, 0u);
    set(r, save_rec::content_flags, u8{0});
    // Zeroing the first unit makes a text empty. The remaining units are still written to the
    // stream with whatever they hold.
    for (u32 t : {save_rec::text1, save_rec::text2, save_rec::text3}) wr16(r + t, 0);
    gcall<entry::queue_record_reset>(ctx, r + save_rec::queue1);
    gcall<entry::queue_record_reset>(ctx, r + save_rec::queue2);
    gcall<entry::save_buffer_clear>(ctx, r + save_rec::buffer);
    set(r, save_rec::dirty, u8{1});
}

// Takes the members apart in the reverse order of construction: the buffer first, then queue 2,
// then queue 1. The record's own memory is not freed here.
GUEST_FUNCTION(save_record_destruct, 0x089ED040) {
    const u32 r = ctx.a0();
    set(r, save_rec::vtable, u32{entry::save_record_vtable});
    gcall<entry::save_buffer_release>(ctx, r + save_rec::buffer);
    gcall<entry::queue_record_destruct>(ctx, r + save_rec::queue2);
    gcall<entry::queue_record_destruct>(ctx, r + save_rec::queue1);
}

GUEST_FUNCTION(save_record_delete, 0x089ED088) {
    const u32 r = ctx.a0();
    // The members must be released while the record still exists, so the destructor runs before
    // the memory is given back.
    gcall<entry::save_record_destruct>(ctx, r);
    gcall<entry::cxx_operator_delete>(ctx, r);
}

// ---- Small sections (a0 the field, a1 the stream) --------------------------------------------------
GUEST_FUNCTION(save_value52_write, 0x089EA724) {
    const u32 f = ctx.a0(), s = ctx.a1();
    // A section opens with its own version number, separate from the record's. This section has a
    // single form, hence the 0.
    put_u32(ctx, s, 0);
    // put_raw4 takes the address of the four bytes, while put_u32 and put_u8 take the value.
    put_raw4(ctx, s, value52::value.at(f));
    put_u8(ctx, s, get(f, value52::flag));
}

GUEST_FUNCTION(save_value52_read, 0x089EA780) {
    const u32 f = ctx.a0(), s = ctx.a1();
    // The version is read only to move the stream past it; no branch depends on it.
    get_local(ctx, s);
    get_raw4(ctx, s, value52::value.at(f));
    get_bool(ctx, s, value52::flag.at(f));
}

GUEST_FUNCTION(save_bytes60_write, 0x089EA7E4) {
    const u32 f = ctx.a0(), s = ctx.a1();
    put_u32(ctx, s, V_BYTES60);
    // The value byte and the three switches go out as one run of four bytes, in memory order.
    for (u32 i = 0; i < 4; ++i) put_u8(ctx, s, rd8(f + bytes60::bytes + i));
    put_u32(ctx, s, get(f, bytes60::word_a));
    put_u32(ctx, s, get(f, bytes60::word_b));
}

GUEST_REGION(save_bytes60_read, 0x089EA864, 0x089EA8D0) {
    if (GUEST_LABEL(save_bytes60_read) != save_bytes60_read_label::at_089EA864)
        region_label_fatal(ctx, entry::save_bytes60_read, entry);
    const u32 f = ctx.a0(), s = ctx.a1();
    const u32 p = get_local(ctx, s);
    get_u8(ctx, s, bytes60::value.at(f));
    // The first byte is a number, 50 by default, and is read as it stands. The other three are
    // switches and go through get_bool.
    for (u32 i = 1; i < 4; ++i) get_bool(ctx, s, f + bytes60::bytes + i);
    // Version 0 of the section ends after the four bytes. The two words then keep what the record
    // already held.
    if (p != 0) {
        get_u32(ctx, s, bytes60::word_a.at(f));
        get_u32(ctx, s, bytes60::word_b.at(f));
    }
}

GUEST_FUNCTION(control_options_init, 0x089EA8FC) {
    const u32 c = ctx.a0();
    set(c, control_opts::vtable, u32{entry::control_options_vtable});
    control_defaults(c);
}

GUEST_FUNCTION(control_options_write, 0x089EA94C) {
    const u32 c = ctx.a0(), s = ctx.a1();
    put_u32(ctx, s, V_CONTROLS);
    put_f32(ctx, s, control_opts::sensitivity.at(c));
    // Every byte from the first switch up to word16 goes out in memory order. A field added or
    // moved in that range changes the stream, and control_options_read walks the same range.
    for (u32 off = control_opts::switches; off < control_opts::word16.offset; ++off) put_u8(ctx, s, rd8(c + off));
    put_raw4(ctx, s, control_opts::word16.at(c));
    put_u32(ctx, s, (u32)get(c, control_opts::layout_index));
    put_u8(ctx, s, get(c, control_opts::switch24));
}

GUEST_REGION(control_options_read, 0x089EAA20, 0x089EAAF0) {
    if (GUEST_LABEL(control_options_read) != control_options_read_label::at_089EAA20)
        region_label_fatal(ctx, entry::control_options_read, entry);
    const u32 c = ctx.a0(), s = ctx.a1();
    const u32 p = get_local(ctx, s);
    // The float is read as its four bytes through get_u32, which leaves its bit pattern unchanged.
    get_u32(ctx, s, control_opts::sensitivity.at(c));
    for (u32 off = control_opts::switches; off < control_opts::word16.offset; ++off) get_u8(ctx, s, c + off);
    get_raw4(ctx, s, control_opts::word16.at(c));
    get_u32(ctx, s, control_opts::layout_index.at(c));
    // Version 0 has no byte for this switch; reading one would consume the first byte of whatever
    // follows.
    if (p >= 1) get_u8(ctx, s, control_opts::switch24.at(c));
}

// One version word and three data words, 16 bytes per entry. stat_block_read counts on this size
// when it drops surplus entries.
GUEST_FUNCTION(stat_entry_write, 0x089EAB40) {
    const u32 e = ctx.a0(), s = ctx.a1();
    put_u32(ctx, s, 0);
    for (u32 off = 0; off < STAT_ENTRY_SIZE; off += 4) put_u32(ctx, s, rd32(e + off));
}

GUEST_REGION(stat_entry_read, 0x089EAB9C, 0x089EABD4) {
    if (GUEST_LABEL(stat_entry_read) != stat_entry_read_label::at_089EAB9C)
        region_label_fatal(ctx, entry::stat_entry_read, entry);
    const u32 e = ctx.a0(), s = ctx.a1();
    // A version other than 0 leaves the entry unchanged and consumes nothing beyond the version
    // word.
    if (get_local(ctx, s) != 0) return;
    for (u32 off = 0; off < STAT_ENTRY_SIZE; off += 4) get_u32(ctx, s, e + off);
}

GUEST_FUNCTION(stat_block_write, 0x089EB024) {
    const u32 b = ctx.a0(), s = ctx.a1();
    // The counts precede both lists, so a reader built for other sizes can tell how much to skip.
    // The section comes to 4 + 4 + 72 + 4 + 27 * 16 = 516 bytes.
    put_u32(ctx, s, V_STATS);
    put_u32(ctx, s, STAT_COUNTERS);
    for (u32 i = 0; i < STAT_COUNTERS; ++i) put_u32(ctx, s, rd32(b + 4 * i));
    put_u32(ctx, s, STAT_ENTRIES);
    for (u32 i = 0; i < STAT_ENTRIES; ++i) gcall<entry::stat_entry_write>(ctx, stat_entry(b, i), s);
}

GUEST_REGION(stat_block_read, 0x089EB0E4, 0x089EB140, 0x089EB150, 0x089EB16C) {
    if (GUEST_LABEL(stat_block_read) != stat_block_read_label::at_089EB0E4)
        region_label_fatal(ctx, entry::stat_block_read, entry);
    const u32 b = ctx.a0(), s = ctx.a1();
    const u32 p = get_local(ctx, s);
    const u32 c = get_local(ctx, s);
    if (c == STAT_COUNTERS) {
        for (u32 i = 0; i < STAT_COUNTERS; ++i) get_u32(ctx, s, b + 4 * i);
    } else {
        // Counters of another count cannot be matched to the fields here, so their words are
        // skipped and the counters start again from 0.
        discard(ctx, s, c, 4);
        for (u32 i = 0; i < STAT_COUNTERS; ++i) wr32(b + 4 * i, 0);
    }
    if (p == 0) return;
    // Version 1 stored the entries without a count, so 27 is assumed. Reading a count there would
    // swallow the version word of the first entry.
    const u32 n = p == 1 ? STAT_ENTRIES : get_local(ctx, s);
    // With fewer stored entries, the remaining ones in the block keep their values. With 30
    // stored, 27 are read here and the last three are dropped below.
    for (u32 i = 0; i < n && i < STAT_ENTRIES; ++i) gcall<entry::stat_entry_read>(ctx, stat_entry(b, i), s);
    // The block holds 27 entries: further stored ones are read into a stack copy and dropped,
    // stopping at the first one the stream no longer holds.
    if (n > STAT_ENTRIES) {
        GuestFrame frame(ctx, 4 + STAT_ENTRY_SIZE);
        for (u32 i = STAT_ENTRIES; i < n; ++i) {
            wr32(frame.at(0), 0);
            // Reads the entry's version word straight from the stream to learn how many bytes
            // arrived. Anything but 4 ends the loop, so a huge stored count cannot keep it running
            // past the end of the data.
            if (gcall_virtual(ctx, s, stream_slot::read, 4u, frame.at(0)) != 4) break;
            // Follows the rule of stat_entry_read: three data words come after version 0 and none
            // after another version.
            if (rd32(frame.at(0)) == 0) discard(ctx, s, 3, 4);
        }
    }
}

GUEST_FUNCTION(save_floats100_write, 0x089EB2A0) {
    const u32 f = ctx.a0(), s = ctx.a1();
    put_u32(ctx, s, 0);
    for (u32 i = 0; i < 4; ++i) put_f32(ctx, s, f + 4 * i);
}

GUEST_FUNCTION(save_floats100_read, 0x089EB308) {
    const u32 f = ctx.a0(), s = ctx.a1();
    get_local(ctx, s);
    // Floats again travel as plain four-byte words, so no conversion takes place.
    for (u32 i = 0; i < 4; ++i) get_u32(ctx, s, f + 4 * i);
}

GUEST_FUNCTION(save_session512_write, 0x089EB378) {
    const u32 f = ctx.a0(), s = ctx.a1();
    put_u32(ctx, s, V_SESSION);
    for (u32 i = 0; i < 3; ++i) put_f32(ctx, s, f + 4 * i);
    for (u32 off : {12u, 16u, 20u}) put_u32(ctx, s, rd32(f + off));
    // The word at offset 24 stands apart because versions 1 and 2 of this section do not have it.
    put_raw4(ctx, s, f + 24);
    for (u32 off : {28u, 32u, 36u, 40u}) put_u32(ctx, s, rd32(f + off));
}

GUEST_REGION(save_session512_read, 0x089EB440, 0x089EB4D0, 0x089EB508) {
    if (GUEST_LABEL(save_session512_read) != save_session512_read_label::at_089EB440)
        region_label_fatal(ctx, entry::save_session512_read, entry);
    const u32 f = ctx.a0(), s = ctx.a1();
    const u32 p = get_local(ctx, s);
    for (u32 off : {0u, 4u, 8u, 12u, 16u, 20u}) get_u32(ctx, s, f + off);
    // Versions 1 and 2 go from offset 20 straight to 28, and the word at 24 keeps its value.
    // Version 0 does hold it, so a test for 3 and above would misread the oldest form.
    if (p != 1 && p != 2) get_raw4(ctx, s, f + 24);
    for (u32 off : {28u, 32u, 36u}) get_u32(ctx, s, f + off);
    // The last word exists from version 2 on. A version 2 section therefore lacks the word at 24
    // but has the one at 40, while version 0 is the other way round.
    if (p >= 2) get_u32(ctx, s, f + 40);
}

// ---- Player record: flag arrays and choice slots -----------------------------------------------------
GUEST_FUNCTION(bit_store, 0x089EB968) { store_bit(ctx.a0(), ctx.a1(), ctx.a2()); }
// The bit number comes first and the byte's value second.
GUEST_FUNCTION(bit_test, 0x089EB984) { ctx.v0() = test_bit(ctx.a0(), ctx.a1()); }

GUEST_FUNCTION(player_flags_write, 0x089EB9A0) {
    const u32 r = ctx.a0(), s = ctx.a1();
    put_u32(ctx, s, 0);
    // The six sizes are 4, 3, 3, 3, 15 and 32. A and B share the first two and have one last
    // dimension each, the third and the fourth; C and D share the fifth.
    for (u32 d : {DIM_A, DIM_B, DIM_C, DIM_C, FLAGS_CD, FLAGS_E_DIM}) put_u32(ctx, s, d);
    GuestFrame frame(ctx, 8);
    struct Packed {
        u32 base, flags, bytes;
    };
    // The order of this list is the order in the stream, and player_flags_read unpacks in the same
    // order.
    for (const Packed& p : {Packed{FLAGS_A, DIM_A * DIM_B * DIM_C, PACKED_ABC}, Packed{FLAGS_B, DIM_A * DIM_B * DIM_C, PACKED_ABC},
                            Packed{FLAGS_C, FLAGS_CD, PACKED_CD}, Packed{FLAGS_D, FLAGS_CD, PACKED_CD},
                            Packed{FLAGS_E, FLAGS_E_PACKED, PACKED_ABC}}) {
        // Cleared for each array, because pack sets only the bits that have a flag. Otherwise the
        // top bit of C's second byte could carry over from B.
        guest_fill(frame.at(0), 0, 8);
        pack(r + p.base, p.flags, frame.at(0));
        put_bytes(ctx, s, frame.at(0), p.bytes);
    }
}

GUEST_REGION(player_flags_read, 0x089EBC8C, 0x089EBD98, 0x089EBDEC, 0x089EBE2C, 0x089EBE6C) {
    if (GUEST_LABEL(player_flags_read) != player_flags_read_label::at_089EBC8C)
        region_label_fatal(ctx, entry::player_flags_read, entry);
    const u32 r = ctx.a0(), s = ctx.a1();
    get_local(ctx, s);
    u32 d[6];
    // All six sizes precede the packed data, so they are read together before any array is
    // handled.
    for (u32& w : d) w = get_local(ctx, s);
    GuestFrame frame(ctx, 8);
    const u32 buf = frame.at(0);
    // A packed array whose stored size matches is unpacked in place; any other is skipped by
    // the byte count its dimensions give (the product taken in 64 bits).
    auto one = [&](bool match, u64 flags_stored, u32 base, u32 flags, u32 bytes) {
        if (!match) {
            // 36 flags give 36 / 8 + 1 = 5 bytes and 15 flags give 2, the same as the packed sizes
            // written. The array in the record keeps its contents.
            discard(ctx, s, flags_stored / 8 + 1, 1);
            return;
        }
        guest_fill(buf, 0, 8);
        get_bytes(ctx, s, buf, bytes);
        unpack(r + base, flags, buf);
    };
    const u32 abc = DIM_A * DIM_B * DIM_C;
    // A takes its last dimension from the third size, and B below takes it from the fourth.
    one(d[0] == DIM_A && d[1] == DIM_B && d[2] == DIM_C, (u64)d[0] * d[1] * d[2], FLAGS_A, abc, PACKED_ABC);
    one(d[0] == DIM_A && d[1] == DIM_B && d[3] == DIM_C, (u64)d[0] * d[1] * d[3], FLAGS_B, abc, PACKED_ABC);
    if (d[4] == FLAGS_CD) {
        // The flag count is 0 because it is used only for skipping, and a match skips nothing.
        one(true, 0, FLAGS_C, FLAGS_CD, PACKED_CD);
        one(true, 0, FLAGS_D, FLAGS_CD, PACKED_CD);
    } else {
        discard(ctx, s, d[4] / 8 + 1, 1);
    }
    // The size compared is 32, yet only 15 flags are unpacked from the five bytes. Flags 15 to 31
    // of E keep their values.
    one(d[5] == FLAGS_E_DIM, d[5], FLAGS_E, FLAGS_E_PACKED, PACKED_ABC);
}

// A slot is written as a version word, its two words and its two bytes. choice_slot_read takes
// them in the same order.
GUEST_FUNCTION(choice_slot_write, 0x089EC180) {
    const u32 c = ctx.a0(), s = ctx.a1();
    put_u32(ctx, s, 0);
    put_raw4(ctx, s, choice_slot::word_a.at(c));
    put_raw4(ctx, s, choice_slot::word_b.at(c));
    put_u8(ctx, s, get(c, choice_slot::byte_a));
    put_u8(ctx, s, get(c, choice_slot::byte_b));
}

GUEST_FUNCTION(choice_slot_read, 0x089EC200) {
    const u32 c = ctx.a0(), s = ctx.a1();
    get_local(ctx, s);
    get_raw4(ctx, s, choice_slot::word_a.at(c));
    get_raw4(ctx, s, choice_slot::word_b.at(c));
    get_u8(ctx, s, choice_slot::byte_a.at(c));
    get_u8(ctx, s, choice_slot::byte_b.at(c));
}

// a0 = the player record + 136: four slots, then the record's last word.
GUEST_FUNCTION(choice_slots_write, 0x089EC288) {
    const u32 c = ctx.a0(), s = ctx.a1();
    put_u32(ctx, s, 0);
    for (u32 i = 0; i < 4; ++i) gcall<entry::choice_slot_write>(ctx, c + choice_slot::size * i, s);
    // The last word lies 184 - 136 = 48 bytes on, directly after the four slots of 12 bytes.
    put_u32(ctx, s, rd32(c + (player_rec::last_word.offset - player_rec::choice_slots)));
}

GUEST_FUNCTION(choice_slots_read, 0x089EC2FC) {
    const u32 c = ctx.a0(), s = ctx.a1();
    get_local(ctx, s);
    for (u32 i = 0; i < 4; ++i) gcall<entry::choice_slot_read>(ctx, c + choice_slot::size * i, s);
    get_u32(ctx, s, c + (player_rec::last_word.offset - player_rec::choice_slots));
}

// save_write_all makes these two calls itself and does not come through here, so a part added here
// would not reach the saved record.
GUEST_FUNCTION(player_record_write, 0x089EB8E8) {
    const u32 r = ctx.a0(), s = ctx.a1();
    gcall<entry::player_flags_write>(ctx, r, s);
    gcall<entry::choice_slots_write>(ctx, r + player_rec::choice_slots, s);
}

GUEST_FUNCTION(player_record_read, 0x089EB928) {
    const u32 r = ctx.a0(), s = ctx.a1();
    gcall<entry::player_flags_read>(ctx, r, s);
    gcall<entry::choice_slots_read>(ctx, r + player_rec::choice_slots, s);
}

// ---- Game-mode option sets ----------------------------------------------------------------------------
// a0 = the set + 4: the nine saved options (option 5 stays out).
GUEST_FUNCTION(mode_options_write, 0x089EB540) {
    const u32 o = ctx.a0(), s = ctx.a1();
    put_u32(ctx, s, 0);
    // Offset 20 is missing on purpose of the format: it is option 5. mode_options_read uses the
    // same list, and the two must stay identical.
    for (u32 off : {0u, 4u, 8u, 12u, 16u, 24u, 28u, 32u, 36u}) put_u32(ctx, s, rd32(o + off));
}

GUEST_FUNCTION(mode_options_read, 0x089EB5E4) {
    const u32 o = ctx.a0(), s = ctx.a1();
    get_local(ctx, s);
    // Option 5 is not read, so it keeps the value the set had before loading.
    for (u32 off : {0u, 4u, 8u, 12u, 16u, 24u, 28u, 32u, 36u}) get_u32(ctx, s, o + off);
}

// Writes the set's first word, its total and then the options, which begin 4 bytes into the set.
// That is why the options functions receive the set's address plus 4.
GUEST_FUNCTION(mode_set_write, 0x089EB6C0) {
    const u32 m = ctx.a0(), s = ctx.a1();
    put_u32(ctx, s, 0);
    put_raw4(ctx, s, m);
    put_u32(ctx, s, (u32)get(m, mode_set::total));
    gcall<entry::mode_options_write>(ctx, m + 4, s);
}

// Takes the fields in the order written. The total comes from the stream and is not recomputed
// from the options.
GUEST_FUNCTION(mode_set_read, 0x089EB72C) {
    const u32 m = ctx.a0(), s = ctx.a1();
    get_local(ctx, s);
    get_raw4(ctx, s, m);
    get_u32(ctx, s, mode_set::total.at(m));
    gcall<entry::mode_options_read>(ctx, m + 4, s);
}

GUEST_FUNCTION(mode_entry_write, 0x089EB7C4) { write_mode_entry(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(mode_entry_read, 0x089EB7E0) { read_mode_entry(ctx, ctx.a0(), ctx.a1()); }

// ---- Texts and the save buffer's section --------------------------------------------------------------
GUEST_FUNCTION(save_texts_write, 0x089EC3A0) {
    // t is the address of the first text; the other two are reached by their distance from it, not
    // from the start of the record.
    const u32 t = ctx.a0(), s = ctx.a1();
    put_u32(ctx, s, 0);
    put_units(ctx, s, t, TEXT1_UNITS);
    put_units(ctx, s, t + (save_rec::text2 - save_rec::text1), TEXT2_UNITS);
    put_units(ctx, s, t + (save_rec::text3 - save_rec::text1), TEXT3_UNITS);
}

GUEST_REGION(save_texts_read, 0x089EC4D4, 0x089EC554, 0x089EC5A0, 0x089EC5EC) {
    if (GUEST_LABEL(save_texts_read) != save_texts_read_label::at_089EC4D4)
        region_label_fatal(ctx, entry::save_texts_read, entry);
    const u32 t = ctx.a0(), s = ctx.a1();
    // The section version is read and dropped. Each text then carries its own count, so one with
    // an unexpected length is skipped without affecting the other two.
    get_local(ctx, s);
    get_units(ctx, s, t, TEXT1_UNITS);
    get_units(ctx, s, t + (save_rec::text2 - save_rec::text1), TEXT2_UNITS);
    get_units(ctx, s, t + (save_rec::text3 - save_rec::text1), TEXT3_UNITS);
}

// The buffer's flag and word, then zeros up to the end of the record area. A stream already at
// or past that end gets no padding: the count would wrap to about four billion bytes.
GUEST_FUNCTION(save_buffer_write, 0x089ECD98) {
    const u32 b = ctx.a0(), s = ctx.a1();
    // This section must stay last in the record, since its padding runs to the end of the record
    // area and anything after it would fall outside.
    put_u32(ctx, s, V_BUFFER);
    put_u8(ctx, s, get(b, save_buffer::flag));
    put_u32(ctx, s, get(b, save_buffer::word));
    const u32 pos = gcall_virtual(ctx, s, stream_slot::tell);
    if (pos < PAD_END) {
        // A stream standing at 0x5000 gets 0x6010 - 0x5000 = 0x1010 zeros, 4112 bytes.
        gcall<entry::stream_write_bytes>(ctx, s, PAD_END - pos, 0u);
    } else {
        log_printf("save_write_all: record ends at %u, past the record area; no padding written", pos);
    }
}

GUEST_REGION(save_buffer_read, 0x089ECE0C, 0x089ECE54) {
    if (GUEST_LABEL(save_buffer_read) != save_buffer_read_label::at_089ECE0C)
        region_label_fatal(ctx, entry::save_buffer_read, entry);
    const u32 b = ctx.a0(), s = ctx.a1();
    const u32 p = get_local(ctx, s);
    // Read for every version, because the byte is in the stream either way. For versions below 3
    // the value is replaced with 0 just below, together with the word.
    get_bool(ctx, s, b + 0);
    if (p >= 3) {
        get_u32(ctx, s, b + 4);
    } else {
        set(b, save_buffer::word, 0u);
        set(b, save_buffer::flag, u8{0});
    }
}

// ---- The whole record ---------------------------------------------------------------------------------
GUEST_FUNCTION(save_write_all, 0x089ED0D4) {
    // The order of the calls below is the stream format. save_read_all has to follow it step by
    // step, and moving a section needs a new record version.
    const u32 r = ctx.a0(), s = ctx.a1();
    // The version comes from the record's own field, which save_record_reset sets to the layout
    // version.
    put_u32(ctx, s, get(r, save_rec::version));
    put_units(ctx, s, r + save_rec::name, save_rec::name_units);
    gcall<entry::save_value52_write>(ctx, r + 52, s);
    gcall<entry::save_bytes60_write>(ctx, r + 60, s);
    gcall<entry::stat_block_write>(ctx, r + save_rec::stat_block, s);
    gcall<entry::save_floats100_write>(ctx, r + save_rec::floats100, s);
    gcall<entry::save_session512_write>(ctx, r + save_rec::session512, s);
    // The block of local player 0 (the only one the record holds).
    const u32 controls = r + save_rec::control_options;
    // Called through the member's function table and not directly, which is why the reset takes
    // care to keep the table word.
    gcall_virtual(ctx, controls, VT_CONTROLS_WRITE, s);
    gcall<entry::player_flags_write>(ctx, r + save_rec::player_record, s);
    gcall<entry::choice_slots_write>(ctx, r + save_rec::choice_slots, s);
    for (u32 t = 0; t < 4; ++t) put_u32(ctx, s, rd32(r + save_rec::mode_block + mode_block::index_words + 4 * t));
    // All 45 entries are written regardless of use; the reader derives the number from the record
    // version and no count is stored.
    for (u32 i = 0; i < MODE_ENTRIES_ALL; ++i) write_mode_entry(ctx, r + save_rec::mode_block + mode_entry::size * i, s);
    put_u8(ctx, s, get(r, save_rec::content_flags));
    for (u32 i = 0; i < 3; ++i) put_u32(ctx, s, rd32(r + save_rec::value_table + 4 * i));
    put_u32(ctx, s, get(r, save_rec::word3112));
    put_u8(ctx, s, get(r, save_rec::save_enable));
    gcall<entry::save_texts_write>(ctx, r + save_rec::text1, s);
    gcall<entry::queue_record_write>(ctx, r + save_rec::queue1, s);
    gcall<entry::queue_record_write>(ctx, r + save_rec::queue2, s);
    gcall<entry::save_buffer_write>(ctx, r + save_rec::buffer, s);
}

GUEST_REGION(save_read_all, 0x089ED3E0, 0x089ED424, 0x089ED440, 0x089ED44C, 0x089ED460, 0x089ED46C, 0x089ED540, 0x089ED568, 0x089ED5A8, 0x089ED608, 0x089ED724, 0x089ED740) {
    if (GUEST_LABEL(save_read_all) != save_read_all_label::at_089ED3E0)
        region_label_fatal(ctx, entry::save_read_all, entry);
    const u32 r = ctx.a0(), s = ctx.a1();
    // The stored version stays in this local and is not copied into the record. A record loaded
    // from an older layout is therefore written in the newest one next time.
    const u32 v = get_local(ctx, s);
    // Nothing past the version has been read at this point, so the record's fields are as they
    // were. The derived state is still rebuilt from them.
    if (v > NEWEST_READABLE) {
        log_printf("save_read_all: saved layout %u is newer than this game reads; the record is kept", v);
        rebuild_derived(ctx);
        return;
    }
    const u32 name_len = get_local(ctx, s);
    if (name_len == save_rec::name_units) {
        for (u32 i = 0; i < name_len; ++i) get_u16(ctx, s, r + save_rec::name + 2 * i);
        // Ends the name within its own units even when the stored one fills the whole field.
        terminate_utf16(r + save_rec::name, save_rec::name_units);
    } else {
        discard(ctx, s, name_len, 1);
    }
    gcall<entry::save_value52_read>(ctx, r + 52, s);
    gcall<entry::save_bytes60_read>(ctx, r + 60, s);
    const u32 controls = r + save_rec::control_options;
    // Layouts before 9 keep the control options here, ahead of the statistics. From 9 on they
    // follow the session section, and the second test further down reads them there; exactly one
    // of the two applies.
    if (v < 9) gcall_virtual(ctx, controls, VT_CONTROLS_READ, s);
    gcall<entry::stat_block_read>(ctx, r + save_rec::stat_block, s);
    gcall<entry::save_floats100_read>(ctx, r + save_rec::floats100, s);
    gcall<entry::save_session512_read>(ctx, r + save_rec::session512, s);
    // Layouts before 7 end after the session section. The player record, mode entries, texts and
    // queues keep what the record already held.
    if (v < 7) return;

    if (v >= 9) gcall_virtual(ctx, controls, VT_CONTROLS_READ, s);
    gcall<entry::player_flags_read>(ctx, r + save_rec::player_record, s);
    gcall<entry::choice_slots_read>(ctx, r + save_rec::choice_slots, s);
    const u32 index_words = r + save_rec::mode_block + mode_block::index_words;
    // Layouts before 11 have three index words, and the fourth then keeps its value. The word must
    // be taken before the entries, because it precedes them in the stream.
    for (u32 t = 0; t < 3; ++t) get_u32(ctx, s, index_words + 4 * t);
    if (v >= 11) get_u32(ctx, s, index_words + 12);
    // With 34 stored entries, numbers 34 to 44 keep their current contents, which are the defaults
    // if the record was reset before loading.
    const u32 entries = v >= 11 ? MODE_ENTRIES_ALL : MODE_ENTRIES_OLD;
    for (u32 i = 0; i < entries; ++i) read_mode_entry(ctx, r + save_rec::mode_block + mode_entry::size * i, s);
    get_u8(ctx, s, save_rec::content_flags.at(r));
    get_u32(ctx, s, r + save_rec::value_table);
    // Before layout 10 the value table was a single word; its second and third words are left
    // alone for those.
    if (v >= 10) {
        get_u32(ctx, s, r + save_rec::value_table + 4);
        get_u32(ctx, s, r + save_rec::value_table + 8);
    }
    get_u32(ctx, s, save_rec::word3112.at(r));
    // Layouts before 12 do not hold this byte, so the switch keeps its current value.
    if (v >= 12) get_bool(ctx, s, save_rec::save_enable.at(r));
    gcall<entry::save_texts_read>(ctx, r + save_rec::text1, s);
    gcall<entry::queue_record_read>(ctx, r + save_rec::queue1, s);
    gcall<entry::queue_record_read>(ctx, r + save_rec::queue2, s);
    gcall<entry::save_buffer_read>(ctx, r + save_rec::buffer, s);
    // Runs after the last section, because the unlock and award state has to be built from the
    // loaded values and not from those they replace.
    rebuild_derived(ctx);
}
