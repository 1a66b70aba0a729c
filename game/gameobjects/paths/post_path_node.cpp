// The post path node (type 55): an oriented node that one logic object at a time holds. Its
// complete and base-part constructors and destructors (registered in table A), the loader's
// factory, its messages, its record, taking and leaving with their level events, the facing of
// a unit at the post, the kind test and the file's statics.
#include "game/objects/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/pool/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/registry/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/paths/paths.h"
#include "runtime/core/float_math.h"
#include "game/math/geometry.h"

namespace {
constexpr u32 SAVE_VERSION = 0;
constexpr u16 MSG_HOLD = 81, MSG_SIGNAL = 59, MSG_PASS_A = 76, MSG_PASS_B = 89;

u32 table() { return entry::object_table_a; }
// The record sits where the post's table says (the word 12 bytes before its address point).
u32 record_of(u32 node) { return object_root_of(node, Flavour::shared); }

// The construction shared by both forms, the record already built: the oriented node, the
// given table words, the own fields, then table A (once per id, never while going away).
void construct(CpuContext& ctx, u32 node, u32 id, u32 own_table, u32 record_table, float value_default) {
    oriented_path_node_construct(ctx, node, id);
    set(node, oroot::vtable, own_table);
    set(record_of(node), llink::vtable, record_table);
    set(node, pnode::type, post::TYPE_ID);
    set(node, post::flags, 0u);
    set(node, post::value_a, value_default);
    set(node, post::value_b, value_default);
    set(node, post::pitch, 0.0f);
    set(node, post::yaw, 0.0f);
    set(node, post::word, 0u);
    set(node, post::holder_id, OBJECT_ID_NONE);
    set(node, post::take_event, post::NO_EVENT);
    set(node, post::leave_event, post::NO_EVENT);
    gcall<entry::object_table_a_insert>(ctx, table(), node);
}

void destroy_complete(CpuContext& ctx, u32 node) {
    set(node, oroot::vtable, entry::post_path_node_vtable);
    set(record_of(node), llink::vtable, entry::post_path_node_record_vtable);
    const u32 record = record_of(node);
    post_path_node_teardown(ctx, node);
    gcall<entry::logic_link_record_dtor>(ctx, record);
}

// The holder gets a copy from the post; a free post passes nothing on.
void forward(CpuContext& ctx, u32 node, u32 m) {
    const u32 holder = get(node, post::holder_id);
    if (holder != OBJECT_ID_NONE) gcall<entry::netmsg_clone_send>(ctx, m, holder, get(node, oroot::id), 0u);
}

u32 handle_message(CpuContext& ctx, u32 node, u32 m) {
    switch (m != 0 ? get(m, netmsg::kind) : u16{0}) {
    case MSG_HOLD:
        set(node, post::flags, (get(node, post::flags) & ~(post::HELD_BY_MESSAGE | post::SIGNALLED)) | post::HELD_BY_MESSAGE);
        return 1;
    case MSG_SIGNAL:
        set(node, post::flags, get(node, post::flags) | post::SIGNALLED);
        forward(ctx, node, m);
        return 1;
    case MSG_PASS_A:
    case MSG_PASS_B:
        forward(ctx, node, m);
        return 1;
    default:
        return gcall<entry::object_handle_base_message>(ctx, node, m);
    }
}

void load(CpuContext& ctx, u32 node, u32 s) {
    const u32 version = stream_word(ctx, s);
    gcall<entry::oriented_path_node_load>(ctx, node, s);
    gcall<entry::logic_link_record_load>(ctx, record_of(node), s);
    if (version != 0) return;
    for (const u32 at : {post::flags.at(node), post::value_a.at(node), post::value_b.at(node), post::pitch.at(node),
                         post::yaw.at(node), post::word.at(node), post::holder_id.at(node)})
        gcall<entry::stream_read_u32>(ctx, s, at);
    gcall<entry::stream_read_u16>(ctx, s, post::take_event.at(node));
    gcall<entry::stream_read_u16>(ctx, s, post::leave_event.at(node));
}

void save(CpuContext& ctx, u32 node, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, SAVE_VERSION);
    gcall<entry::oriented_path_node_save>(ctx, node, s);
    gcall<entry::logic_link_record_save>(ctx, record_of(node), s);
    gcall<entry::stream_write_u32>(ctx, s, get(node, post::flags));
    for (const float v : {get(node, post::value_a), get(node, post::value_b), get(node, post::pitch), get(node, post::yaw)})
        gcall<entry::stream_write_f32>(ctx, s, v);
    gcall<entry::stream_write_u32>(ctx, s, get(node, post::word));
    gcall<entry::stream_write_u32>(ctx, s, get(node, post::holder_id));
    gcall<entry::stream_write_u16>(ctx, s, (u32)get(node, post::take_event));
    gcall<entry::stream_write_u16>(ctx, s, (u32)get(node, post::leave_event));
}

void fire(CpuContext& ctx, u32 node, u16 event) {
    if (event != post::NO_EVENT)
        gcall<entry::event_fire_id>(ctx, entry::timed_event_dispatch, (u32)event, get(node, oroot::id), 0.0f);
}
}  // namespace

void post_path_node_teardown(CpuContext& ctx, u32 node) {
    gcall<entry::object_table_a_remove>(ctx, table(), node);
    set(node, oroot::vtable, entry::oriented_path_node_vtable);
    path_node_teardown(ctx, node);
}

// a0 node, a1 table of tables (the post's table, then its record's), a2 id. The record is built.
GUEST_REGION(post_path_node_base_ctor, 0x0886EF50, 0x0886F030, 0x0886F07C) {
    using L = post_path_node_base_ctor_label;
    switch (const L at = GUEST_LABEL(post_path_node_base_ctor)) {
    case L::at_0886EF50: {
        const u32 vtt = ctx.a1();
        construct(ctx, ctx.a0(), ctx.a2(), rd32(vtt + post::CTABLE_OWN), rd32(vtt + post::CTABLE_RECORD),
                  entry::post_value_default_base.get());
        break;
    }
    // Inside the table insertion: where the node and the bucket are kept is not known.
    case L::at_0886F030:
    case L::at_0886F07C:
        label_fatal(ctx, at);
    }
}

// a0 node, a1 id: a complete post, its record behind the post's own part.
GUEST_FUNCTION(post_path_node_ctor, 0x0886F0C0) {
    const u32 node = ctx.a0();
    gcall<entry::logic_link_record_ctor>(ctx, node + post::size);
    construct(ctx, node, ctx.a1(), entry::post_path_node_vtable, entry::post_path_node_record_vtable,
              entry::post_value_default.get());
}

// a0 id, a1 the loader's argument, handed to the new post's record reader.
GUEST_REGION(post_path_node_create, 0x0886F334, 0x0886F378) {
    using L = post_path_node_create_label;
    switch (const L at = GUEST_LABEL(post_path_node_create)) {
    case L::at_0886F334: {
        const u32 id = ctx.a0(), arg = ctx.a1();
        const u32 node = gcall<entry::cxx_operator_new>(ctx, post::complete_size);
        gcall<entry::post_path_node_ctor>(ctx, node, id);
        gcall_virtual(ctx, node, path_slot::read_stream, arg);
        break;
    }
    case L::at_0886F378:  // after the allocation: which register holds the node is not known
        label_fatal(ctx, at);
    }
}

// a0 node, a1 table of tables: the post as a base part.
GUEST_FUNCTION(post_path_node_base_dtor, 0x0886F160) {
    const u32 node = ctx.a0(), vtt = ctx.a1();
    set(node, oroot::vtable, rd32(vtt + post::CTABLE_OWN));
    set(record_of(node), llink::vtable, rd32(vtt + post::CTABLE_RECORD));
    post_path_node_teardown(ctx, node);
}

// a0 node.
GUEST_FUNCTION(post_path_node_dtor, 0x0886F1BC) { destroy_complete(ctx, ctx.a0()); }
GUEST_FUNCTION(post_path_node_delete, 0x0886F220) {
    const u32 node = ctx.a0();
    destroy_complete(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// a0 node, a1 message or 0: v0 = 1 for the post's own kinds, else the base handler's answer.
// None of the kinds reads the payload.
GUEST_REGION(post_path_node_handle_message, 0x0886F294, 0x0886F2D4, 0x0886F2E4) {
    using L = post_path_node_handle_message_label;
    switch (const L at = GUEST_LABEL(post_path_node_handle_message)) {
    case L::at_0886F294:
        ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1());
        break;
    // Inside the kind switch: which registers hold the node and the message is not known.
    case L::at_0886F2D4:
    case L::at_0886F2E4:
        label_fatal(ctx, at);
    }
}

// a0 node, a1 stream: the version, the oriented node's and the record's records, then the own
// fields (version 0 only).
GUEST_REGION(post_path_node_load, 0x0886F3A4, 0x0886F3FC) {
    using L = post_path_node_load_label;
    switch (const L at = GUEST_LABEL(post_path_node_load)) {
    case L::at_0886F3A4:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_0886F3FC:  // past the base records: where the version is kept is not known
        label_fatal(ctx, at);
    }
}

// a0 node, a1 stream: version 0 with every field.
GUEST_FUNCTION(post_path_node_save, 0x0886F47C) { save(ctx, ctx.a0(), ctx.a1()); }

// a0 node, a1 the logic object's id.
GUEST_FUNCTION(post_path_node_take, 0x0886F540) {
    const u32 node = ctx.a0();
    set(node, post::holder_id, ctx.a1());
    fire(ctx, node, get(node, post::take_event));
}

// a0 node.
GUEST_FUNCTION(post_path_node_leave, 0x0886F584) {
    const u32 node = ctx.a0();
    set(node, post::holder_id, OBJECT_ID_NONE);
    fire(ctx, node, get(node, post::leave_event));
}

// a0 node, a1 three floats: the direction the unit at the post faces, from pitch and yaw.
GUEST_FUNCTION(post_path_node_facing, 0x0886F5C8) {
    const u32 node = ctx.a0(), out = ctx.a1();
    const float p = get(node, post::pitch), y = get(node, post::yaw);
    const float cp = float_cos(p);
    set(out, vec3f::x, cp * float_sin(y));
    set(out, vec3f::y, -float_sin(p));
    set(out, vec3f::z, cp * float_cos(y));

}

// a0 node, a1 type (low 16 bits): the post's kinds, then its record's.
GUEST_REGION(post_path_node_is_kind, 0x0886F690, 0x0886F6D0) {
    using L = post_path_node_is_kind_label;
    switch (const L at = GUEST_LABEL(post_path_node_is_kind)) {
    case L::at_0886F690: {
        const u32 node = ctx.a0(), type = ctx.a1();
        const u32 t = type & 0xFFFFu;
        if (t == post::TYPE_ID || t == opnode::TYPE_ID || t == pnode::TYPE_ID) ctx.v0() = 1;
        else ctx.v0() = gcall<entry::logic_link_record_is_kind>(ctx, record_of(node), type);
        break;
    }
    case L::at_0886F6D0:  // the record's test: where the node is kept is not known
        label_fatal(ctx, at);
    }
}

// The colour copies and table A (4 buckets).
GUEST_STATIC_INIT(post_path_node_file_statics, 0x0886F710, 0x0886F8C8, 0x0886F8E8, 0x0886F854, 0x0886F88C) {
    if (construct) store_scaled_colours(entry::post_path_node_colours, entry::post_path_node_colour_scale);
    path_file_statics<entry::object_table_a_init>(ctx, construct, table());
}
