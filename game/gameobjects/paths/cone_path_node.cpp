// The cone path node (type 56): an oriented node that sees through a flat cone (its half-angle and
// a minimum distance), holding at most two slot records. Its two constructor copies, the destructors, the
// loader's factory, the record (registration in the cone table on load), the cone test, the slot
// lookup, the kind test and the file's statics.
#include <cmath>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/transform.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/paths/paths.h"
#include "runtime/core/float_math.h"
#include "game/math/geometry.h"

namespace {
constexpr u32 SAVE_VERSION = 7;

u32 table() { return entry::cone_path_node_table; }
u32 slot_at(u32 node, u32 i) { return node + cnode::slots + cnode::slot_size * i; }
u32 slot_byte_at(u32 node, u32 i) { return node + cnode::slot_bytes + 4 * i; }

void set_cosine(u32 node, float k1, float k2) { set(node, cnode::cosine, float_cos(get(node, cnode::angle) * k1 * k2)); }

struct Defaults {
    float angle, k1, k2, value;
};

void construct(CpuContext& ctx, u32 node, u32 id, const Defaults& d) {
    oriented_path_node_construct(ctx, node, id);
    set(node, cnode::slot_word, 0u);
    set(node, cnode::angle, d.angle);
    set_cosine(node, d.k1, d.k2);
    set(node, cnode::min_distance, 0.0f);
    set(node, oroot::vtable, entry::cone_path_node_vtable);
    set(node, pnode::type, cnode::TYPE_ID);
    set(node, cnode::value, d.value);
    set(node, cnode::slot_word_high, u16{0xFFFF});  // the word reads 0xFFFF0000
    for (u32 i = 0; i < cnode::SLOTS; ++i) {
        const u32 slot = slot_at(node, i);
        for (u32 off = 0; off < 12; off += 4) {
            wr32(slot + off, rd32(entry::vec3_zero + off));
            wr32(slot + cnode::slot_vector + off, rd32(entry::cone_slot_vector + off));
        }
        wr8(slot_byte_at(node, i), 0);
    }
}

void destroy(CpuContext& ctx, u32 node) {
    set(node, oroot::vtable, entry::cone_path_node_vtable);
    gcall<entry::cone_path_node_table_remove>(ctx, table(), node);
    set(node, oroot::vtable, entry::oriented_path_node_vtable);
    path_node_teardown(ctx, node);
}

void skip(CpuContext& ctx, u32 s, u32 n) { gcall<entry::stream_slot3_if_nonzero>(ctx, s, n); }
void read_floats(CpuContext& ctx, u32 s, u32 at, u32 n) {
    for (u32 i = 0; i < n; ++i) gcall<entry::stream_read_u32>(ctx, s, at + 4 * i);
}

// The record's slot count may claim three slots, one more than the node has: the first two are
// read and the third's bytes are skipped.
void load(CpuContext& ctx, u32 node, u32 s) {
    const u32 version = stream_word(ctx, s);
    gcall<entry::oriented_path_node_load>(ctx, node, s);
    if (version >= 5 && version <= 7) {
        gcall<entry::stream_read_u32>(ctx, s, cnode::angle.at(node));
        if (version >= 6) gcall<entry::stream_read_u32>(ctx, s, cnode::min_distance.at(node));
        else set(node, cnode::min_distance, 0.0f);
        gcall<entry::stream_read_u32>(ctx, s, cnode::value.at(node));
        gcall<entry::stream_read_u32>(ctx, s, cnode::slot_word.at(node));
        const u32 claimed = cnode::slot_count(get(node, cnode::slot_word));
        const u32 n = claimed < cnode::SLOTS ? claimed : cnode::SLOTS;
        for (u32 i = 0; i < n; ++i) gcall<entry::stream_read_u8>(ctx, s, slot_byte_at(node, i));
        skip(ctx, s, (claimed - n) + ((4 - claimed) & 3u));
        const u32 record_words = version == 7 ? 6u : 3u;
        for (u32 i = 0; i < n; ++i) read_floats(ctx, s, slot_at(node, i), record_words);
        skip(ctx, s, (claimed - n) * 4 * record_words);
    }
    set_cosine(node, entry::cone_load_factor_a.get(), entry::cone_load_factor_b.get());
    if ((get(node, pnode::flags) & pnode::REGISTER_CONE) != 0) id_table_insert(ctx, table(), node, Flavour::game);
}

void save(CpuContext& ctx, u32 node, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, SAVE_VERSION);
    gcall<entry::oriented_path_node_save>(ctx, node, s);
    for (const float v : {get(node, cnode::angle), get(node, cnode::min_distance), get(node, cnode::value)})
        gcall<entry::stream_write_f32>(ctx, s, v);
    const u32 word = get(node, cnode::slot_word);
    gcall<entry::stream_write_u32>(ctx, s, word);
    for (u32 i = 0; i < cnode::SLOTS; ++i) {
        const u32 b = rd8(slot_byte_at(node, i));
        if (b & 1u) gcall<entry::stream_write_u8>(ctx, s, b);
    }
    if (const u32 pad = (4 - cnode::slot_count(word)) & 3u) gcall<entry::stream_write_bytes>(ctx, s, pad, 0u);
    for (u32 i = 0; i < cnode::SLOTS; ++i) {
        if ((rd8(slot_byte_at(node, i)) & 1u) == 0) continue;
        for (u32 off = 0; off < cnode::slot_size; off += 4) gcall<entry::stream_write_f32>(ctx, s, rdf(slot_at(node, i) + off));
    }
}

// Whether the point lies inside the horizontal cone: never nearer than the minimum distance;
// else the angle between the node's ground-plane forward direction and the point decides.
u32 sees(u32 node, u32 p) {
    const float dx = get(p, vec3f::x) - get(node, pnode::x), dz = get(p, vec3f::z) - get(node, pnode::z);

    const u32 word = get(node, opnode::rotation);
    const float sc = entry::cone_unpack_scale.get(), of = entry::cone_unpack_offset.get();
    const Quat q = quat_unpack_10bit(word, sc, of, entry::cone_unpack_unit.get());
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float fx = 2.0f * (x * z + w * y), fz = 1.0f - 2.0f * (x * x + y * y);
    const float near = get(node, cnode::min_distance), d2 = dx * dx + dz * dz;
    if (near * near > d2) return 0;
    return fx * dx + fz * dz >= std::sqrt(d2) * get(node, cnode::cosine) ? 1u : 0u;
}
}  // namespace

// a0 node, a1 id.
GUEST_FUNCTION(cone_path_node_ctor, 0x0886CF5C) {
    construct(ctx, ctx.a0(), ctx.a1(),
              {entry::cone_angle_default.get(), entry::cone_angle_factor_a.get(), entry::cone_angle_factor_b.get(),
               entry::cone_value_default.get()});
}
// The copy derived classes use: the same steps with its own copies of the four constants.
GUEST_FUNCTION(cone_path_node_ctor_second, 0x0886CE54) {
    construct(ctx, ctx.a0(), ctx.a1(),
              {entry::cone_angle_default_b.get(), entry::cone_angle_factor_a_b.get(), entry::cone_angle_factor_b_b.get(),
               entry::cone_value_default_b.get()});
}

// a0 id, a1 the loader's argument, handed to the new node's record reader.
GUEST_REGION(cone_path_node_create, 0x0886D18C, 0x0886D1D0) {
    using L = cone_path_node_create_label;
    switch (const L at = GUEST_LABEL(cone_path_node_create)) {
    case L::at_0886D18C: {
        const u32 id = ctx.a0(), arg = ctx.a1();
        const u32 node = gcall<entry::cxx_operator_new>(ctx, cnode::size);
        gcall<entry::cone_path_node_ctor>(ctx, node, id);
        gcall_virtual(ctx, node, path_slot::read_stream, arg);
        break;
    }
    case L::at_0886D1D0:  // after the allocation: which register holds the node is not known
        label_fatal(ctx, at);
    }
}

// a0 node.
GUEST_COPIES(cone_path_node_dtor, 0x0886D064, 0x0886D0C4) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(cone_path_node_delete, 0x0886D124) {
    const u32 node = ctx.a0();
    destroy(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// a0 node, a1 stream: versions 5-7 carry the cone and the slots.
GUEST_REGION(cone_path_node_load, 0x0886D1FC, 0x0886D25C, 0x0886D314, 0x0886D378, 0x0886D5E4) {
    using L = cone_path_node_load_label;
    switch (const L at = GUEST_LABEL(cone_path_node_load)) {
    case L::at_0886D1FC:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    // The version branches and the slot loops: the registers there are not known.
    case L::at_0886D25C:
    case L::at_0886D314:
    case L::at_0886D378:
    case L::at_0886D5E4:
        label_fatal(ctx, at);
    }
}

// a0 node, a1 stream: version 7.
GUEST_REGION(cone_path_node_save, 0x0886D650, 0x0886D6D8, 0x0886D6FC, 0x0886D724) {
    using L = cone_path_node_save_label;
    switch (const L at = GUEST_LABEL(cone_path_node_save)) {
    case L::at_0886D650:
        save(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_0886D6D8:
    case L::at_0886D6FC:
    case L::at_0886D724:
        label_fatal(ctx, at);
    }
}

// a0 node, a1 point (3 floats): v0 = 1 inside the cone, else 0.
GUEST_REGION(cone_path_node_sees, 0x0886D798, 0x0886D7FC, 0x0886D834, 0x0886D858) {
    using L = cone_path_node_sees_label;
    switch (const L at = GUEST_LABEL(cone_path_node_sees)) {
    case L::at_0886D798:
        ctx.v0() = sees(ctx.a0(), ctx.a1());
        break;
    case L::at_0886D7FC:
    case L::at_0886D834:
    case L::at_0886D858:
        label_fatal(ctx, at);
    }
}

// a0 node, a1 slot index: v0 = the used slot's record, else the constant zero vector.
GUEST_FUNCTION(cone_path_node_slot, 0x0886DB04) {
    const u32 node = ctx.a0(), i = ctx.a1();
    const u32 n = cnode::slot_count(get(node, cnode::slot_word));
    ctx.v0() = i < cnode::SLOTS && i < n ? slot_at(node, i) : u32{entry::vec3_zero};
}

// a0 node, a1 type (as a signed 16-bit value).
GUEST_FUNCTION(cone_path_node_is_kind, 0x0886DB40) {
    const i16 t = (i16)ctx.a1();
    ctx.v0() = t == (i16)cnode::TYPE_ID || t == (i16)opnode::TYPE_ID || t == (i16)pnode::TYPE_ID ? 1u : 0u;
}

// The colour copies and the cone table.
GUEST_STATIC_INIT(cone_path_node_file_statics, 0x0886DB78, 0x0886DD30, 0x0886DD50, 0x0886DCBC, 0x0886DCF4) {
    if (construct) store_scaled_colours(entry::cone_path_node_colours, entry::cone_path_node_colour_scale);
    path_file_statics<entry::cone_path_node_table_init>(ctx, construct, table());
}
