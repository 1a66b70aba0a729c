// The oriented path node (type 54): a path node with a packed rotation word. Construction, the
// loader's factory, the record reader (old records carry three angles) and writer, the kind
// test and the file's colour copies.
#include "game/animation/skeletal/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/gameobjects/paths/paths.h"
#include "game/resources/anim/entries.h"
#include "runtime/core/float_math.h"
#include "game/math/geometry.h"

namespace {
constexpr u32 SAVE_VERSION = 1;

// Three angles about x, y and z (radians) as one quaternion, the y turn outermost and the z
// turn innermost; the result is packed into the node's word.
void pack_angles(CpuContext& ctx, u32 node, float a, float b, float c) {
    const float sa = float_sin(a * 0.5f), ca = float_cos(a * 0.5f);
    const float sb = float_sin(b * 0.5f), cb = float_cos(b * 0.5f);
    const float sc = float_sin(c * 0.5f), cc = float_cos(c * 0.5f);
    GuestFrame frame(ctx, 16);
    const u32 q = frame.at(0);
    set(q, vec4::x, sa * cb * cc + ca * sb * sc);
    set(q, vec4::y, ca * sb * cc - sa * cb * sc);
    set(q, vec4::z, ca * cb * sc - sa * sb * cc);
    set(q, vec4::w, ca * cb * cc + sa * sb * sc);

    gcall<entry::quat_pack_10bit>(ctx, opnode::rotation.at(node), q);
}

void load(CpuContext& ctx, u32 node, u32 s) {
    const u32 version = stream_word(ctx, s);
    gcall<entry::path_node_load>(ctx, node, s);
    if (version == 1) {
        gcall<entry::stream_read_u32>(ctx, s, opnode::rotation.at(node));
    } else if (version == 0) {
        GuestFrame frame(ctx, 12);
        gcall<entry::stream_read_vec3>(ctx, s, frame.at(0));
        pack_angles(ctx, node, rdf(frame.at(0)), rdf(frame.at(4)), rdf(frame.at(8)));
    }
}
}  // namespace

void oriented_path_node_construct(CpuContext& ctx, u32 node, u32 id) {
    path_node_construct(ctx, node, id);
    set(node, oroot::vtable, entry::oriented_path_node_vtable);
    gcall<entry::quat_pack_10bit>(ctx, opnode::rotation.at(node), entry::quat_identity);
    set(node, pnode::type, opnode::TYPE_ID);
}

// a0 node, a1 id.
GUEST_COPIES(oriented_path_node_ctor, 0x0886FDCC, 0x0886FE14) { oriented_path_node_construct(ctx, ctx.a0(), ctx.a1()); }

// a0 id, a1 the loader's argument, handed to the new node's record reader.
GUEST_REGION(oriented_path_node_create, 0x0886FE94, 0x0886FED8) {
    using L = oriented_path_node_create_label;
    switch (const L at = GUEST_LABEL(oriented_path_node_create)) {
    case L::at_0886FE94: {
        const u32 id = ctx.a0(), arg = ctx.a1();
        const u32 node = gcall<entry::cxx_operator_new>(ctx, opnode::size);
        oriented_path_node_construct(ctx, node, id);
        gcall_virtual(ctx, node, path_slot::read_stream, arg);
        break;
    }
    case L::at_0886FED8:  // after the allocation: which register holds the node is not known
        label_fatal(ctx, at);
    }
}

// a0 node, a1 stream: the version, the node base's record, then the rotation word (version 1)
// or three angles (version 0); any other version leaves the rotation as it is.
GUEST_REGION(oriented_path_node_load, 0x0886FF04, 0x0886FF58) {
    using L = oriented_path_node_load_label;
    switch (const L at = GUEST_LABEL(oriented_path_node_load)) {
    case L::at_0886FF04:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_0886FF58:  // past the base record: where the version is kept is not known
        label_fatal(ctx, at);
    }
}

// a0 node, a1 stream.
GUEST_FUNCTION(oriented_path_node_save, 0x0886FFF0) {
    const u32 node = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, SAVE_VERSION);
    gcall<entry::path_node_save>(ctx, node, s);
    gcall<entry::stream_write_u32>(ctx, s, get(node, opnode::rotation));
}

// a0 node, a1 type: the node's own kind and its base's.
GUEST_FUNCTION(oriented_path_node_is_kind, 0x0886FE5C) {
    const i16 t = (i16)ctx.a1();
    ctx.v0() = t == (i16)opnode::TYPE_ID || t == (i16)pnode::TYPE_ID ? 1u : 0u;
}

// The colour copies; the file keeps nothing to release at exit.
GUEST_STATIC_INIT(oriented_path_node_file_statics, 0x08870044, 0x08870104, -) {
    if (construct) store_scaled_colours(entry::oriented_path_node_colours, entry::oriented_path_node_colour_scale);
}
