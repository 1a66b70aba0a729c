// Handlers of seven level-file chunks: zone records and their box tree ("SBSN"), texture flag
// words ("TXFL"), bank entries ("TTXT"), a node-graph value ("WPSG"), texture animations
// ("TXAN"), the weather ("WTHR") and the texture names ("TEXT").
//
// Every count in a chunk comes from a file: a count larger than anything a level holds, or than
// the chunk has bytes left for at the least size of its records, is refused before it sizes an
// allocation or drives a loop, and the loops that remain end when a read fails.
#include <limits>
#include "game/animation/controllers/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/resources/world/entries.h"
#include "game/engine/streams.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"
#include "game/math/texture_id_records.h"
#include "game/render/shapes.h"
#include "game/resources/resources.h"
#include "game/toolkit/toolkit.h"

namespace {
// The header the chunk walk hands to every handler.
namespace chunk_header {
constexpr Field<u32, 8> version;
constexpr Field<u32, 16> count;
constexpr Field<u32, 20> extra;
}  // namespace chunk_header

// Item ids of a box tree are 16-bit, and no level holds more names, parts or sub-parts than
// that: a larger count in a chunk can only come from a damaged file.
constexpr u32 COUNT_MAX = 0x10000;

constexpr u32 NAME_MAX = 256;
constexpr u32 FLAG_TABLE_WORDS = 500;
constexpr u32 OLD_RECORD_FLAGS = 0x5E87u;
constexpr u32 NO_SLOT = 0xFFFFFFFFu;
constexpr u32 NO_OBJECT = 999;

// A heap string: text, length, block size.
namespace owned_string {
constexpr Field<u32, 0> text;
constexpr Field<u32, 4> length;
constexpr Field<u32, 8> size;
constexpr u32 record_size = 12;
}  // namespace owned_string

namespace zone {
constexpr Field<u32, 12> name_hash;
constexpr Field<u32, 16> value;
constexpr Field<u32, 20> flag;
constexpr u32 box_a = 24;
constexpr u32 box_b = 48;
constexpr u32 quad = 72;
constexpr Field<float, 84> quad_w;
constexpr Field<u32, 88> value_b;
constexpr Field<float, 92> value_c;
constexpr u32 point = 96;
constexpr Field<u32, 108> value_d;
constexpr Field<u32, 112> value_e;
constexpr Field<u32, 116> value_f;
constexpr Field<u32, 120> flags;
constexpr Field<u32, 124> value_g;
constexpr Field<u32, 128> render_data;
constexpr Field<u32, 132> id;
constexpr Field<u32, 136> object_id;
constexpr u32 size = 140;
static_assert(fields_fit(size, name_hash, value, flag, quad_w, value_b, value_c, value_d, value_e, value_f, flags, value_g,
                         render_data, id, object_id));
constexpr u32 FLAG_OLD_MOVED = 0x2u;
constexpr u32 FLAG_RENDER_DATA = 0x4u;
}  // namespace zone

namespace name_record {
constexpr Field<u32, 12> hash;
constexpr u32 value_f = 16;
constexpr u32 value = 20;
}  // namespace name_record

namespace box_tree {
constexpr Field<u32, 0> nodes;
constexpr u32 root = 4;
constexpr u32 size = 68;
}  // namespace box_tree
namespace box_node {
constexpr Field<u16, 6> child0;
constexpr Field<u16, 8> child1;
constexpr Field<u8, 10> flags;
constexpr u32 size = 12;
constexpr u8 CHILD0_ITEM = 0x40;
constexpr u8 CHILD1_ITEM = 0x80;
}  // namespace box_node

// The bank-entry descriptor handed to bank_register.
namespace bank_desc {
constexpr u32 name = 0;
constexpr Field<u32, 12> slot;
constexpr u32 words = 16;  // six words
constexpr Field<u32, 40> entry_hash;
constexpr Field<u32, 44> bank_hash;
constexpr u32 size = 48;
}  // namespace bank_desc

namespace anim_item {
constexpr Field<u32, 12> part_count;
constexpr u32 parts = 16;
}  // namespace anim_item
namespace anim_part {
constexpr Field<u32, 0> sub_count;
constexpr u32 subs = 4;
constexpr u32 size = 16;
}  // namespace anim_part
constexpr u32 ANIM_SUBPART_SIZE = 20;
// A sub-part as the file gives it: five words; versions before 2 have only the first three.
namespace anim_subpart {
constexpr Field<u32, 0> word0;
constexpr Field<u32, 4> word4;
constexpr Field<u32, 8> word8;
constexpr Field<u32, 12> word12;
constexpr Field<u32, 16> word16;
static_assert(fields_fit(ANIM_SUBPART_SIZE, word0, word4, word8, word12, word16));
}  // namespace anim_subpart
// The weather chunk's last two words: a colour (ARGB) and a value.
namespace weather_pair {
constexpr Field<u32, 0> colour;
constexpr Field<float, 4> value;
}  // namespace weather_pair


constexpr u32 CONTEXT_ZONE_TREE = 1;
constexpr u32 CONTEXT_TEXANIM = 21;

// ---- The least bytes a record takes in its chunk ------------------------------------------------
// A stored text: its units of 4 bytes, the last one holding the NUL.
constexpr u32 TEXT_MIN = 4;
// One entry of the "SBSN" shared name record, in version v.
u32 zone_name_bytes(u32 v) { return (v >= 8 ? 4 : 0) + 4 + TEXT_MIN + (v >= 4 ? 4 : 0); }
// One zone in version v (render data, when a zone has some, comes on top).
u32 zone_bytes(u32 v) {
    u32 n = 4 + 24 + 24 + TEXT_MIN;  // value, boxes A and B, name
    if (v == 0) n += 4;
    if (v >= 2) n += 16;
    if (v >= 4) n += 4;
    if (v >= 5) n += 4;
    if (v >= 6) n += 12;
    if (v >= 7) n += 20;
    if (v >= 9) n += 4;
    if (v >= 10) n += 8;
    if (v >= 11) n += 12;
    return n;
}
// One "TTXT" entry: six words, its text, and from version 2 its hash.
u32 bank_entry_bytes(u32 v) { return 24 + TEXT_MIN + (v >= 2 ? 4 : 0); }
// A "TXAN" part (two words and its sub-part count) and sub-part (three words, five from version 1).
constexpr u32 TEXANIM_PART_BYTES = 12;
u32 texanim_subpart_bytes(u32 v) { return v >= 1 ? 20 : 12; }

// ---- Reads through a FileStream ---------------------------------------------------------------
// One word into `dst`; false when the file had no more (the stream then leaves zeros).
bool sread(CpuContext& ctx, u32 s, u32 dst, u32 size = 4) { return gcall_virtual(ctx, s, stream_slot::read, size, dst) == size; }
void sskip(CpuContext& ctx, u32 s, u32 n) { gcall_virtual(ctx, s, stream_slot::skip, n); }

// True when `count` records of at least `size` bytes can still come from stream `s`. A file
// stream is held to the chunk the dispatcher is handling; any other stream fails its own reads at
// its end.
bool stream_room_for(CpuContext& ctx, u32 s, u32 count, u32 size) {
    if (get(s, stream_base::vtable) != entry::filestream_vtable) return true;
    return chunk_room_for(ctx, get(s, filestream::handle), count, size);
}

// A FileStream over the handle, in a guest frame for the duration of one handler.
struct FileStreamFrame {
    GuestFrame frame;
    FileStreamFrame(CpuContext& ctx, u32 handle) : frame(ctx, filestream::size) {
        stream_base_init(frame.at(0), entry::filestream_vtable);
        set(frame.at(0), filestream::handle, handle);
    }
    u32 stream() const { return frame.at(0); }
};

// ---- Reads through the file layer directly ----------------------------------------------------
// Four bytes into `dst`; a read past the end leaves 0 there and says so.
bool fread_word(CpuContext& ctx, u32 handle, u32 dst) {
    if (gcall<entry::file_read>(ctx, handle, dst, 4u) != 0) return true;
    wr32(dst, 0);
    return false;
}

// Gives the string record a private copy of `text` (0 or empty leaves it empty); the old copy
// goes back to the heap unless it is the very same block.
void owned_string_assign(CpuContext& ctx, u32 rec, u32 text) {
    const u32 old = get(rec, owned_string::text);
    if (old != 0 && old == text) return;
    if (old != 0) gcall<entry::cxx_operator_delete_array>(ctx, old);
    set(rec, owned_string::text, 0u);
    set(rec, owned_string::length, 0u);
    set(rec, owned_string::size, 0u);
    if (text == 0 || rd8(text) == 0) return;
    const u32 len = gcall<entry::libc_strlen>(ctx, text);
    // operator new never returns 0, so the empty result of a failed allocation cannot happen.
    const u32 copy = gcall<entry::cxx_operator_new_array>(ctx, len + 1);
    gcall<entry::libc_strcpy>(ctx, copy, text);
    set(rec, owned_string::text, copy);
    set(rec, owned_string::length, len);
    set(rec, owned_string::size, len + 1);
}
void owned_string_free(CpuContext& ctx, u32 rec) {
    if (const u32 t = get(rec, owned_string::text)) gcall<entry::cxx_operator_delete_array>(ctx, t);
    set(rec, owned_string::text, 0u);
    set(rec, owned_string::length, 0u);
    set(rec, owned_string::size, 0u);
}

// Reads a stored name of at most 256 bytes; a non-empty one replaces the record's string and
// its hash goes to `hash_at`. v = true when a name was stored.
bool read_name_into(CpuContext& ctx, u32 s, u32 rec, u32 hash_at) {
    GuestFrame frame(ctx, NAME_MAX);
    const u32 buf = frame.at(0);
    guest_fill(buf, 0, NAME_MAX);
    gcall<entry::stream_read_cstring>(ctx, s, buf, NAME_MAX);
    if (rd8(buf) == 0) return false;
    owned_string_assign(ctx, rec, buf);
    wr32(hash_at, gcall<entry::hash_path>(ctx, buf));
    return true;
}

// The stored tree is walked by index, so before anyone queries it every node must name only
// items that exist and nodes further down the array (node indices grow from parent to child,
// which also rules out cycles).
bool zone_tree_nodes_valid(u32 nodes, u32 items) {
    const u32 node_count = items - 1;
    for (u32 i = 0; i < node_count; ++i) {
        const u32 n = nodes + i * box_node::size;
        const u8 flags = get(n, box_node::flags);
        const u32 c[2] = {get(n, box_node::child0), get(n, box_node::child1)};
        const bool item[2] = {(flags & box_node::CHILD0_ITEM) != 0, (flags & box_node::CHILD1_ITEM) != 0};
        for (u32 k = 0; k < 2; ++k) {
            if (item[k] ? c[k] >= items : (c[k] <= i || c[k] >= node_count)) return false;
        }
    }
    return true;
}

// One zone record, in the layout of file version v.
void read_zone(CpuContext& ctx, u32 s, u32 r, u32 v) {
    set(r, zone::render_data, 0u);
    if (v == 0) sskip(ctx, s, 4);
    sread(ctx, s, zone::value.at(r));
    gcall<entry::stream_read_word_loop>(ctx, s, r + zone::box_a);
    gcall<entry::stream_read_word_loop>(ctx, s, r + zone::box_b);
    if (v >= 2) {
        gcall<entry::stream_read_vec4>(ctx, s, r + zone::quad);
    } else {
        guest_fill(r + zone::quad, 0, 12);
        set(r, zone::quad_w, entry::zone_default_w.get());
    }
    if (v >= 4)
        sread(ctx, s, zone::value_f.at(r));
    else
        set(r, zone::value_f, 0u);
    if (v >= 5) sskip(ctx, s, 4);
    if (!read_name_into(ctx, s, r, zone::name_hash.at(r))) set(r, zone::name_hash, 0u);
    if (v <= 5) {
        set(r, zone::flags, 1u);
        const u32 counter = entry::zone_counter.get();
        set(r, zone::id, counter);
        entry::zone_counter.set(counter + 1);
        set(r, zone::object_id, NO_OBJECT);
    } else {
        sread(ctx, s, zone::flags.at(r));
        sread(ctx, s, zone::id.at(r));
        sread(ctx, s, zone::object_id.at(r));
    }
    if (v >= 7) {
        sread(ctx, s, zone::value_b.at(r));
        sread(ctx, s, zone::value_c.at(r));
        gcall<entry::stream_read_vec3>(ctx, s, r + zone::point);
    } else {
        set(r, zone::value_b, entry::zone_default_value.get());
        set(r, zone::value_c, entry::zone_default_b.get());
        const float h = entry::zone_centre_scale.get();
        for (u32 axis = 0; axis < 3; ++axis) {
            const u32 box = r + zone::box_a;
            wrf(r + zone::point + 4 * axis, h * (rdf(box + mmbox::lo(axis)) + rdf(box + mmbox::hi(axis))));
        }
    }
    if (v >= 9)
        sread(ctx, s, zone::value_g.at(r));
    else
        set(r, zone::value_g, 0u);
    if (v >= 10) sskip(ctx, s, 8);
    if (v >= 11) {
        sread(ctx, s, zone::flag.at(r));
        sread(ctx, s, zone::value_d.at(r));
        sread(ctx, s, zone::value_e.at(r));
    } else {
        set(r, zone::value_d, entry::zone_default_value.get());
        set(r, zone::value_e, entry::zone_default_value.get());
        const u32 flags = get(r, zone::flags);
        set(r, zone::flag, (flags & zone::FLAG_OLD_MOVED) >> 1);
        set(r, zone::flags, flags & ~zone::FLAG_OLD_MOVED);
    }
    if ((get(r, zone::flags) & zone::FLAG_RENDER_DATA) != 0) {
        const u32 holder = gcall<entry::cxx_operator_new>(ctx, 16u);
        gcall<entry::renderdata_holder_ctor>(ctx, holder);
        set(r, zone::render_data, holder);
        gcall<entry::renderdata_holder_load>(ctx, holder, s);
    }
}

// The zone tree: the record, its nodes and root box from the stream, checked before use.
void read_zone_tree(CpuContext& ctx, u32 s, u32 count) {
    gcall<entry::context_id_push>(ctx, CONTEXT_ZONE_TREE);
    const u32 tree = gcall<entry::cxx_operator_new>(ctx, box_tree::size);
    set(tree, box_tree::nodes, 0u);
    entry::zone_tree.set(tree);
    if (count > 1)
        gcall<entry::array_alloc_into_12>(ctx, tree, count - 1);
    else
        set(tree, box_tree::nodes, 0u);
    gcall<entry::stream_read_word_loop>(ctx, s, tree + box_tree::root);
    const u32 nodes = get(tree, box_tree::nodes);
    if (count > 1 && nodes != 0) {
        for (u32 i = 0; i + 1 < count; ++i) gcall<entry::bbox_node_read>(ctx, nodes + i * box_node::size, s);
        if (!zone_tree_nodes_valid(nodes, count)) {
            // A damaged tree is dropped and its root box emptied, so queries find no zone
            // instead of walking outside the node array.
            gcall<entry::cxx_operator_delete_array>(ctx, nodes);
            set(tree, box_tree::nodes, 0u);
            for (u32 axis = 0; axis < 3; ++axis) {
                wrf(tree + box_tree::root + 8 * axis, std::numeric_limits<float>::infinity());
                wrf(tree + box_tree::root + 8 * axis + 4, -std::numeric_limits<float>::infinity());
            }
        }
    }
    gcall<entry::context_id_pop>(ctx);
}
// The zone chunk after the once-per-level check: 1 when it was taken, 0 for a name or zone count
// beyond what a level holds or the chunk has room for.
u32 zone_records_read(CpuContext& ctx, u32 hd, u32 s, u32 v) {
    if (v >= 6) sread(ctx, s, entry::zone_counter.addr);
    GuestFrame frame(ctx, 4);
    const u32 n_word = frame.at(0);
    wr32(n_word, 1);
    if (v >= 5) sread(ctx, s, n_word);
    const u32 n = rd32(n_word);
    if (!stream_room_for(ctx, s, n, zone_name_bytes(v))) return 0;
    // Each entry overwrites the shared name record; the last one stays. The loop ends early
    // when a read fails.
    const u32 rec = entry::level_name_record;
    for (u32 i = 0; i < n; ++i) {
        if (v >= 8 && !sread(ctx, s, frame.at(0))) break;
        if (!sread(ctx, s, rec + name_record::value_f)) break;
        read_name_into(ctx, s, rec, name_record::hash.at(rec));
        if (v >= 4 && !sread(ctx, s, rec + name_record::value)) break;
    }
    entry::zone_value.set(v >= 3 ? get(hd, chunk_header::extra) : 0u);
    const u32 count = get(hd, chunk_header::count);
    if (count > COUNT_MAX || !stream_room_for(ctx, s, count, zone_bytes(v))) return 0;
    entry::zone_count.set(count);
    if (count == 0) return 1;
    gcall<entry::record_array_alloc140>(ctx, entry::zone_array.addr, count);
    const u32 zones = entry::zone_array.get();
    for (u32 i = 0; i < count; ++i) read_zone(ctx, s, zones + i * zone::size, v);
    read_zone_tree(ctx, s, count);
    return 1;
}
}  // namespace

// "SBSN": a0 = chunk header, a1 = stream. v0 = 0 when the level's zones are already loaded
// (or a name or zone count is beyond what a level holds or the chunk has room for), else 1.
GUEST_FUNCTION(zone_records_load, 0x088438DC) {
    const u32 hd = ctx.a0(), s = ctx.a1();
    const u32 v = get(hd, chunk_header::version);
    ctx.v0() = 0;
    if (entry::zone_count.get() != 0) return;
    ctx.v0() = zone_records_read(ctx, hd, s, v);
}

// a0 = chunk header, a1 = file handle: "SBSN" through a FileStream.
GUEST_FUNCTION(zone_chunk_load, 0x08843F68) {
    const u32 hd = ctx.a0();
    FileStreamFrame fs(ctx, ctx.a1());
    ctx.v0() = gcall<entry::zone_records_load>(ctx, hd, fs.stream());
}

// "TXFL": a0 = chunk header, a1 = stream. One flag word per file-local texture index; v0 = 0
// for a count of more words than the chunk holds, which is refused before any is read.
GUEST_FUNCTION(texture_flags_load, 0x088440F0) {
    const u32 hd = ctx.a0(), s = ctx.a1();
    const u32 v = get(hd, chunk_header::version), count = get(hd, chunk_header::count);
    if (!stream_room_for(ctx, s, count, 4)) return void(ctx.v0() = 0);
    GuestFrame frame(ctx, 4);
    for (u32 i = 0; i < count; ++i) {
        if (!sread(ctx, s, frame.at(0))) break;
        u32 w = rd32(frame.at(0));
        if (w == 0) continue;
        if (v == 0) {
            const u32 rec = gcall<entry::idrec_lookup>(ctx, gcall<entry::idrec_word_at>(ctx, i));
            if (rec != 0) set(rec, idrec::flags, get(rec, idrec::flags) | (w & OLD_RECORD_FLAGS));
            w &= ~OLD_RECORD_FLAGS;
        }
        const u32 k = gcall<entry::idmap_local_get>(ctx, i);
        // The flag table has 500 entries; a slot beyond it keeps no flags.
        if (k != NO_SLOT && k < FLAG_TABLE_WORDS) {
            const u32 at = entry::idmap_attributes + 4 * k;
            wr32(at, rd32(at) | w);
        }
    }
    ctx.v0() = 1;
}

GUEST_FUNCTION(texture_flags_chunk_load, 0x088440A4) {
    const u32 hd = ctx.a0();
    FileStreamFrame fs(ctx, ctx.a1());
    ctx.v0() = gcall<entry::texture_flags_load>(ctx, hd, fs.stream());
}

// One "TTXT" entry: a0 = stream, a1 = descriptor, a2 = chunk version. Fills the six words, the
// entry hash and the id-map slot (the bank hash at +44 is already set). v0 = 0 when the file
// ran out.
GUEST_FUNCTION(bank_entry_read, 0x08844670) {
    const u32 s = ctx.a0(), d = ctx.a1(), v = ctx.a2();
    for (u32 i = 0; i < 6; ++i)
        if (!sread(ctx, s, d + bank_desc::words + 4 * i)) return void(ctx.v0() = 0);
    if (v < 2) {
        GuestFrame frame(ctx, owned_string::record_size);
        const u32 name = frame.at(0);
        guest_fill(name, 0, owned_string::record_size);
        gcall<entry::stream_read_string_copy>(ctx, s, name);
        set(d, bank_desc::entry_hash, gcall<entry::hash_path>(ctx, get(name, owned_string::text)));
        set(d, bank_desc::slot, NO_SLOT);
        owned_string_free(ctx, name);
    } else {
        gcall<entry::stream_read_string_copy>(ctx, s, 0u);
        if (!sread(ctx, s, bank_desc::entry_hash.at(d))) return void(ctx.v0() = 0);
        set(d, bank_desc::slot, gcall<entry::idmap_lookup_banked>(ctx, get(d, bank_desc::bank_hash)));
    }
    ctx.v0() = 1;
}

// "TTXT": a0 = chunk header, a1 = stream. Every entry is registered under the bank's name; v0 = 0
// when the chunk has no room for the entry count, and then no entry is read.
GUEST_FUNCTION(bank_entries_load, 0x0884445C) {
    const u32 hd = ctx.a0(), s = ctx.a1();
    const u32 v = get(hd, chunk_header::version), count = get(hd, chunk_header::count);
    GuestFrame frame(ctx, owned_string::record_size + bank_desc::size);
    const u32 bank_name = frame.at(0), d = frame.at(owned_string::record_size);
    guest_fill(bank_name, 0, owned_string::record_size + bank_desc::size);
    gcall<entry::stream_read_string_copy>(ctx, s, bank_name);
    u32 bank_hash = 0;
    if (v < 2) {
        bank_hash = gcall<entry::hash_path_stem>(ctx, get(bank_name, owned_string::text));
    } else {
        sread(ctx, s, bank_desc::bank_hash.at(d));
        bank_hash = get(d, bank_desc::bank_hash);
    }
    const bool room = stream_room_for(ctx, s, count, bank_entry_bytes(v));
    for (u32 i = 0; room && i < count; ++i) {
        set(d, bank_desc::bank_hash, bank_hash);
        if (gcall<entry::bank_entry_read>(ctx, s, d, v) == 0) break;
        owned_string_assign(ctx, d + bank_desc::name, get(bank_name, owned_string::text));
        gcall<entry::bank_register>(ctx, d);
    }
    owned_string_free(ctx, bank_name);
    owned_string_free(ctx, d + bank_desc::name);
    ctx.v0() = room ? 1u : 0u;
}

GUEST_FUNCTION(bank_chunk_load, 0x08844408) {
    const u32 hd = ctx.a0();
    FileStreamFrame fs(ctx, ctx.a1());
    ctx.v0() = gcall<entry::bank_entries_load>(ctx, hd, fs.stream());
}

// "WPSG": a0 = chunk header, a1 = stream. Only version 0 is known: one value for the node
// graph among values this build does not keep.
GUEST_FUNCTION(nodegraph_value_load, 0x088446E4) {
    const u32 hd = ctx.a0(), s = ctx.a1();
    ctx.v0() = 0;
    if (get(hd, chunk_header::version) != 0) return;
    GuestFrame frame(ctx, 4);
    const u32 scratch = frame.at(0);
    sread(ctx, s, scratch, 1);
    sread(ctx, s, scratch, 1);
    sread(ctx, s, scratch);
    sread(ctx, s, entry::node_graph_chunk_value.addr);
    for (u32 i = 0; i < 6; ++i) sread(ctx, s, scratch);
    ctx.v0() = 1;
}

GUEST_FUNCTION(nodegraph_chunk_load, 0x08844794) {
    const u32 hd = ctx.a0();
    FileStreamFrame fs(ctx, ctx.a1());
    ctx.v0() = gcall<entry::nodegraph_value_load>(ctx, hd, fs.stream());
}

namespace {
// The new item's parts and sub-parts. A count beyond any level's or the chunk's room, or a failed
// read, ends the chunk; what was not read keeps a count of 0.
void read_texanim_parts(CpuContext& ctx, u32 h, u32 item, u32 v) {
    if (!fread_word(ctx, h, anim_item::part_count.at(item)) || get(item, anim_item::part_count) > COUNT_MAX ||
        !chunk_room_for(ctx, h, get(item, anim_item::part_count), TEXANIM_PART_BYTES)) {
        set(item, anim_item::part_count, 0u);
        wr32(item + anim_item::parts, 0);
        return;
    }
    const u32 n = get(item, anim_item::part_count);
    gcall<entry::array_alloc_16>(ctx, item + anim_item::parts, n);
    const u32 parts = rd32(item + anim_item::parts);
    bool more = parts != 0;
    for (u32 j = 0; more && j < n; ++j) {
        const u32 p = parts + j * anim_part::size;
        more = fread_word(ctx, h, p + 8) && fread_word(ctx, h, p + 12) && fread_word(ctx, h, anim_part::sub_count.at(p));
        const u32 m = get(p, anim_part::sub_count);
        if (!more || m > COUNT_MAX || !chunk_room_for(ctx, h, m, texanim_subpart_bytes(v))) {
            set(p, anim_part::sub_count, 0u);
            wr32(p + anim_part::subs, 0);
            break;
        }
        gcall<entry::anim_subpart_array_alloc>(ctx, p + anim_part::subs, m);
        const u32 subs = rd32(p + anim_part::subs);
        for (u32 k = 0; more && subs != 0 && k < m; ++k) {
            const u32 sp = subs + k * ANIM_SUBPART_SIZE;
            more = fread_word(ctx, h, anim_subpart::word0.at(sp)) && fread_word(ctx, h, anim_subpart::word4.at(sp)) &&
                   fread_word(ctx, h, anim_subpart::word8.at(sp));
            if (more && v >= 1) more = fread_word(ctx, h, anim_subpart::word12.at(sp)) && fread_word(ctx, h, anim_subpart::word16.at(sp));
            if (v < 2) {
                set(sp, anim_subpart::word12, 0u);
                set(sp, anim_subpart::word16, 0u);
            }
        }
    }
}
}  // namespace

// "TXAN": a0 = chunk header, a1 = file handle. A new texture animation item of the current
// animation scope with its parts and sub-parts; v0 = 0 when the item already existed.
GUEST_FUNCTION(texanim_chunk_load, 0x088441FC) {
    const u32 hd = ctx.a0(), h = ctx.a1();
    const u32 v = get(hd, chunk_header::version);
    gcall<entry::context_id_push>(ctx, CONTEXT_TEXANIM);
    GuestFrame frame(ctx, 4);
    const u32 out = frame.at(0);
    wr32(out, 0);
    const u32 name = gcall<entry::file_read_string_padded>(ctx, h, 0u, 0u);
    const u32 created = gcall<entry::anim_item_find_or_create>(ctx, entry::anim_scope_entry.get(), name, out);
    const u32 item = rd32(out);
    if (created != 0 && item != 0) read_texanim_parts(ctx, h, item, v);
    gcall<entry::context_id_pop>(ctx);
    ctx.v0() = created != 0 && item != 0 ? 1u : 0u;
}

// "WTHR": a0 = chunk header, a1 = file handle. The weather globals, its colour and value.
GUEST_FUNCTION(weather_chunk_load, 0x088447E0) {
    const u32 hd = ctx.a0(), h = ctx.a1();
    const u32 v = get(hd, chunk_header::version);
    gcall<entry::weather_fx_reset>(ctx);
    GuestFrame frame(ctx, 40);
    const u32 word = frame.at(0), colour = frame.at(8), copy = frame.at(24);
    if (v < 10) {
        fread_word(ctx, h, word);
        // Old files carry records of 36 bytes that are passed over; a count too large for any
        // file is cut to the most the file layer can skip at once.
        const u64 bytes = (u64)rd32(word) * 36u;
        gcall<entry::file_skip>(ctx, h, (u32)(bytes > 0x7FFFFFFFu ? 0x7FFFFFFFu : bytes));
    }
    fread_word(ctx, h, entry::weather_value.addr);
    for (u32 i = 0; i < 3; ++i) fread_word(ctx, h, entry::weather_vector + 4 * i);
    fread_word(ctx, h, entry::weather_word_a.addr);
    fread_word(ctx, h, entry::weather_word_b.addr);
    fread_word(ctx, h, entry::weather_word_c.addr);
    fread_word(ctx, h, word);
    fread_word(ctx, h, word + 4);
    const u32 c = get(word, weather_pair::colour);
    const float f = get(word, weather_pair::value);
    const float k = entry::weather_colour_scale.get();
    const u32 channel[4] = {(c >> 16) & 0xFFu, (c >> 8) & 0xFFu, c & 0xFFu, c >> 24};
    for (u32 i = 0; i < 4; ++i) {
        wrf(colour + 4 * i, u32_to_f32(channel[i]) * k);
        wrf(copy + 4 * i, u32_to_f32(channel[i]) * k);
    }
    gcall<entry::weather_set_colour>(ctx, colour, copy);
    // The value travels in f13; f12 carries the same value.
    gcall<entry::weather_set_level>(ctx, f, f);
    fread_word(ctx, h, entry::weather_word_d.addr);
    fread_word(ctx, h, entry::weather_word_e.addr);
    ctx.v0() = 1;
}

// "TEXT": a0 = chunk header, a1 = file handle. The level's texture names in file order, each
// bound to an id-map slot under its file-local index; old versions also give each a texture id
// record. A name count beyond any level's, or than the chunk has room for, is refused (v0 = 0)
// before anything is read.
GUEST_FUNCTION(texture_names_chunk_load, 0x08843FB4) {
    const u32 hd = ctx.a0(), h = ctx.a1();
    const u32 v = get(hd, chunk_header::version), count = get(hd, chunk_header::count);
    // The room check asks the file for its position: the refusal is answered after it.
    if (count > COUNT_MAX || !chunk_room_for(ctx, h, count, TEXT_MIN)) return void(ctx.v0() = 0);
    gcall<entry::idmap_local_table_alloc>(ctx, count);
    if (v < 3) gcall<entry::idrec_table_resize>(ctx, count);
    for (u32 i = 0; i < count; ++i) {
        const u32 name = gcall<entry::file_read_string_padded>(ctx, h, 0u, 0u);
        const u32 slot = gcall<entry::idmap_local_set_by_name>(ctx, name, i, 1u);
        if (v < 3) {
            const u32 rec = gcall<entry::idrec_lookup>(ctx, gcall<entry::idrec_alloc_for_index>(ctx, i));
            if (rec != 0) wr32(rec, slot);
        }
    }
    ctx.v0() = 1;
}
