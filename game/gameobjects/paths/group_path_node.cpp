// The group path node (type 57): a path node that names member nodes by id (the first one kept
// resolved), with a float and a list of ten-float records. Its two constructor copies, the three
// destructors, the loader's factory, the record (counts bounded by what the stream still holds),
// the resolution step, the kind test and the file's colour copies.
#include "game/objects/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/waypoint/entries.h"
#include "game/gameobjects/paths/paths.h"

namespace {
constexpr u32 SAVE_VERSION = 2;
constexpr u32 RECORD_WORDS = gnode::RECORD_SIZE / 4;

// An owned array goes back to the heap and its word is cleared.
template <u32 Off>
void free_array(CpuContext& ctx, u32 node, Field<u32, Off> word) {
    if (const u32 a = get(node, word)) gcall<entry::cxx_operator_delete_array>(ctx, a);
    set(node, word, 0u);
}

// The member set's first values: both words 0, six pairs {0, pair_default}, the last word 0.
void fill_member_set(u32 m, float pair_default) {
    set(m, gmember::word, 0u);
    set(m, gmember::first, 0u);
    for (u32 i = 0; i < gmember::PAIRS; ++i) {
        wr32(m + gmember::pairs + gmember::pair_size * i, 0);
        wrf(m + gmember::pairs + gmember::pair_size * i + 4, pair_default);
    }
    set(m, gmember::tail, 0u);
}

// Everything but the member set, which each constructor fills in its own way.
void construct(CpuContext& ctx, u32 node, u32 id, float value_default) {
    path_node_construct(ctx, node, id);
    set(node, oroot::vtable, entry::group_path_node_vtable);
    set(node, gnode::member_count, 0);
    set(node, gnode::members, 0u);
    set(node, pnode::type, gnode::TYPE_ID);
    set(node, gnode::value, value_default);
    set(node, gnode::record_flag, u8{0});
    set(node, gnode::record_count, 0);
    set(node, gnode::records, 0u);
}

void destroy(CpuContext& ctx, u32 node, bool free_it) {
    set(node, oroot::vtable, entry::group_path_node_vtable);
    free_array(ctx, node, gnode::members);
    free_array(ctx, node, gnode::records);
    path_node_teardown(ctx, node);
    if (free_it) gcall<entry::cxx_operator_delete>(ctx, node);
}

// A count from a level or save record: never negative and never more elements of `element_size`
// bytes than the stream still holds (in 64-bit arithmetic).
u32 count_bound(i32 count, u32 s, u32 element_size) {
    if (count <= 0) return 0;
    const u64 fits = (u64)stream_bytes_left(s) / element_size;
    return (u64)(u32)count <= fits ? (u32)count : (u32)fits;
}

// A fresh array of `n` words read from the stream (the old one goes first); 0 for none.
u32 read_words(CpuContext& ctx, u32 s, u32 n) {
    if (n == 0) return 0;
    const u32 a = gcall<entry::cxx_operator_new_array>(ctx, n * 4);
    for (u32 i = 0; i < n; ++i) {
        wr32(a + 4 * i, 0);
        gcall<entry::stream_read_u32>(ctx, s, a + 4 * i);
    }
    return a;
}

void load(CpuContext& ctx, u32 node, u32 s) {
    const u32 version = stream_word(ctx, s);
    if (version > 2) return;  // not even the node record
    gcall<entry::path_node_load>(ctx, node, s);
    const u32 members = count_bound((i32)stream_word(ctx, s), s, 4);
    set(node, gnode::member_count, (i32)members);
    if (members != 0) {
        free_array(ctx, node, gnode::members);
        set(node, gnode::members, read_words(ctx, s, members));
    }
    gcall<entry::stream_read_u32>(ctx, s, gnode::value.at(node));
    if (version == 0) return;
    if (version == 1) {
        set(node, gnode::record_flag, (u8)(stream_byte(ctx, s) != 0 ? 1 : 0));
    } else {
        set(node, gnode::record_flag, (u8)(stream_word(ctx, s) != 0 ? 1 : 0));
    }
    const u32 records = count_bound((i32)stream_word(ctx, s), s, gnode::RECORD_SIZE);
    set(node, gnode::record_count, (i32)records);
    if (records != 0) {
        free_array(ctx, node, gnode::records);
        set(node, gnode::records, read_words(ctx, s, records * RECORD_WORDS));
    }
}

void save(CpuContext& ctx, u32 node, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, SAVE_VERSION);
    gcall<entry::path_node_save>(ctx, node, s);
    const i32 members = get(node, gnode::member_count);
    gcall<entry::stream_write_u32>(ctx, s, (u32)members);
    const u32 ids = get(node, gnode::members);
    for (i32 i = 0; i < members; ++i) gcall<entry::stream_write_u32>(ctx, s, ids != 0 ? rd32(ids + 4 * (u32)i) : OBJECT_ID_NONE);
    gcall<entry::stream_write_f32>(ctx, s, get(node, gnode::value));
    const bool with_records = get(node, gnode::record_flag) != 0;
    gcall<entry::stream_write_u32>(ctx, s, with_records ? 1u : 0u);
    const u32 records = get(node, gnode::records);
    const i32 n = with_records && records != 0 ? get(node, gnode::record_count) : 0;
    gcall<entry::stream_write_u32>(ctx, s, (u32)(n > 0 ? n : 0));
    for (i32 i = 0; i < n; ++i)
        for (u32 w = 0; w < RECORD_WORDS; ++w) gcall<entry::stream_write_f32>(ctx, s, rdf(records + gnode::RECORD_SIZE * (u32)i + 4 * w));
}

// The base's state-bit step first, then the first member's node (0 when it names none).
void resolve(CpuContext& ctx, u32 node) {
    gcall<entry::object_state_bit_refresh>(ctx, node);
    if (get(node, gnode::member_count) <= 0 || get(node, gnode::members) == 0) return;
    const u32 first = id_table_find(entry::waypoint_object_table, rd32(get(node, gnode::members)), true, Flavour::game);
    set(node + gnode::member_set, gmember::first, first);
}
}  // namespace

// a0 member set (the 60-byte record a group node embeds): its first values, the pairs' floats
// from the image's default.
GUEST_FUNCTION_ENTRY_UNKNOWN(slot_pair_list_init) { fill_member_set(ctx.a0(), entry::group_pair_default.get()); }

// a0 node, a1 id.
GUEST_FUNCTION(group_path_node_ctor, 0x0886C60C) {
    const u32 node = ctx.a0();
    construct(ctx, node, ctx.a1(), entry::group_value_default.get());
    gcall<entry::slot_pair_list_init>(ctx, node + gnode::member_set);
}
// The copy a derived class uses: the same, with its own copies of the two defaults and the member
// set filled in place.
GUEST_FUNCTION(group_path_node_ctor_second, 0x0886C57C) {
    const u32 node = ctx.a0();
    construct(ctx, node, ctx.a1(), entry::group_value_default_b.get());
    fill_member_set(node + gnode::member_set, entry::group_pair_default_b.get());
}

// a0 id, a1 the loader's argument, handed to the new node's record reader.
GUEST_REGION(group_path_node_create, 0x0886C7B8, 0x0886C7FC) {
    using L = group_path_node_create_label;
    switch (const L at = GUEST_LABEL(group_path_node_create)) {
    case L::at_0886C7B8: {
        const u32 id = ctx.a0(), arg = ctx.a1();
        const u32 node = gcall<entry::cxx_operator_new>(ctx, gnode::size);
        gcall<entry::group_path_node_ctor>(ctx, node, id);
        gcall_virtual(ctx, node, path_slot::read_stream, arg);
        break;
    }
    case L::at_0886C7FC:  // after the allocation: which register holds the node is not known
        label_fatal(ctx, at);
    }
}

// a0 node: the complete-object, base-object and deleting destructors.
GUEST_REGION(group_path_node_dtor, 0x0886C66C, 0x0886C698, 0x0886C6A0) {
    using L = group_path_node_dtor_label;
    switch (const L at = GUEST_LABEL(group_path_node_dtor)) {
    case L::at_0886C66C:
        destroy(ctx, ctx.a0(), false);
        break;
    // Between the two arrays: where the node is kept is not known.
    case L::at_0886C698:
    case L::at_0886C6A0:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(group_path_node_dtor_base, 0x0886C6D8, 0x0886C704, 0x0886C70C) {
    using L = group_path_node_dtor_base_label;
    switch (const L at = GUEST_LABEL(group_path_node_dtor_base)) {
    case L::at_0886C6D8:
        destroy(ctx, ctx.a0(), false);
        break;
    case L::at_0886C704:
    case L::at_0886C70C:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(group_path_node_dtor_deleting, 0x0886C744, 0x0886C770, 0x0886C778) {
    using L = group_path_node_dtor_deleting_label;
    switch (const L at = GUEST_LABEL(group_path_node_dtor_deleting)) {
    case L::at_0886C744:
        destroy(ctx, ctx.a0(), true);
        break;
    case L::at_0886C770:
    case L::at_0886C778:
        label_fatal(ctx, at);
    }
}

// a0 node, a1 stream: versions 0-2 (1 and 2 with the records); any other only its word.
GUEST_REGION(group_path_node_load, 0x0886C828, 0x0886C878) {
    using L = group_path_node_load_label;
    switch (const L at = GUEST_LABEL(group_path_node_load)) {
    case L::at_0886C828:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_0886C878:  // past the node record: where the version is kept is not known
        label_fatal(ctx, at);
    }
}

// a0 node, a1 stream: version 2; the records only while the record flag is set.
GUEST_FUNCTION(group_path_node_save, 0x0886CB2C) { save(ctx, ctx.a0(), ctx.a1()); }

// a0 node.
GUEST_REGION(group_path_node_resolve, 0x0886CC38, 0x0886CCE4) {
    using L = group_path_node_resolve_label;
    switch (const L at = GUEST_LABEL(group_path_node_resolve)) {
    case L::at_0886CC38:
        resolve(ctx, ctx.a0());
        break;
    case L::at_0886CCE4:  // inside the lookup: where the node and the bucket are kept is not known
        label_fatal(ctx, at);
    }
}

// a0 node, a1 type (as a signed 16-bit value).
GUEST_FUNCTION(group_path_node_is_kind, 0x0886CD3C) {
    const i16 t = (i16)ctx.a1();
    ctx.v0() = t == (i16)gnode::TYPE_ID || t == (i16)pnode::TYPE_ID ? 1u : 0u;
}

// The colour copies; the file keeps nothing to release at exit.
GUEST_STATIC_INIT(group_path_node_file_statics, 0x0886CD74, 0x0886CE34, -) {
    if (construct) store_scaled_colours(entry::group_path_node_colours, entry::group_path_node_colour_scale);
}
