// The pose link (type 0x44): a game object tied by id to one pose point, with two floats and a
// colour of its own. While active it moves other objects onto the point when asked (kind 83) and
// publishes the point's pose with its own values to everyone (kind 5 answered by kind 149). It
// stays out of the object manager's replication set; the file's id table holds every live one,
// the subclass of the sides' objects included.
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace plink {
constexpr Field<u32, 60> flags;
constexpr Field<u32, 64> first;
constexpr Field<u32, 68> second;
constexpr Field<u32, 72> colour;
constexpr Field<u32, 76> point_id;
constexpr u32 size = 80;
static_assert(fields_fit(size, flags, first, second, colour, point_id));
constexpr u16 TYPE_ID = 0x44;
constexpr u32 ACTIVE = 1u << 0, PUBLISH_OWN = 1u << 1;
constexpr u32 DEFAULT_FLAGS = PUBLISH_OWN;
constexpr u32 DEFAULT_COLOUR = 0xff000000u;
constexpr u32 NO_POINT = 999;
constexpr u32 VERSION = 1, NOTHING_ABOVE = 1;
constexpr u32 INSTANCE_EXPONENT = 2;  // 4 buckets
// The most point ids a record may list (only the first is kept).
constexpr u32 POINT_COUNT_MAX = 4096;
}  // namespace plink
// The published pose: a slot mask, the point's position and orientation, the own values.
namespace pose_msg {
constexpr u32 mask = 0, position = 4, orientation = 16, second = 32, first = 36, colour = 40;
constexpr u32 size = 44;
constexpr u32 HAS_POINT = 1u << 0;
}  // namespace pose_msg
constexpr u16 KIND_START = 3, KIND_STOP = 4, KIND_PUBLISH = 5, KIND_PLACE = 83, KIND_POSE = 149;
constexpr u32 RECEIVER = 8;
// Where a pose point keeps its position and its orientation.
constexpr u32 POINT_POSITION = 60, POINT_ORIENTATION = 72;

void construct(CpuContext& ctx, u32 obj, u32 id, u32 value) {
    gcall<entry::object_base_ctor>(ctx, obj, id);
    set(obj, oroot::vtable, u32{entry::pose_link_vtable});
    set(obj, plink::flags, plink::DEFAULT_FLAGS);
    set(obj, oroot::type_id, plink::TYPE_ID);
    set(obj, plink::first, value);
    set(obj, plink::second, value);
    set(obj, plink::colour, plink::DEFAULT_COLOUR);
    set(obj, plink::point_id, plink::NO_POINT);
    gcall<entry::objmgr_idset_erase>(ctx, obj);
    id_table_insert(ctx, entry::pose_link_instances, obj, Flavour::game);
}
void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, u32{entry::pose_link_vtable});
    id_table_remove(ctx, entry::pose_link_instances, obj, Flavour::game);
    gcall<entry::object_dtor>(ctx, obj);
}

u32 set_active(u32 obj, bool on) {
    const u32 f = get(obj, plink::flags);
    const u32 now = (f & ~plink::ACTIVE) | (on ? plink::ACTIVE : 0u);
    set(obj, plink::flags, now);
    return now != f ? 1u : 0u;
}

void publish(CpuContext& ctx, u32 obj) {
    object_message_send(ctx, (u32)KIND_POSE, pose_msg::size, 0u, obj, RECEIVER, [&](u32 m, u32 p) {
        u32 mask = 0;
        if ((get(obj, plink::flags) & plink::PUBLISH_OWN) != 0) {
            wr32(p + pose_msg::second, get(obj, plink::second));
            wr32(p + pose_msg::first, get(obj, plink::first));
            wr32(p + pose_msg::colour, get(obj, plink::colour));
        } else {
            wr32(p + pose_msg::colour, 0u);
        }
        const u32 id = get(obj, plink::point_id);
        const u32 point = id != plink::NO_POINT ? id_table_find(entry::fx_pose_objects, id, true, Flavour::shared) : 0u;
        if (point != 0) {
            for (u32 i = 0; i < 3; ++i) wr32(p + pose_msg::position + 4 * i, rd32(point + POINT_POSITION + 4 * i));
            for (u32 i = 0; i < 4; ++i) wr32(p + pose_msg::orientation + 4 * i, rd32(point + POINT_ORIENTATION + 4 * i));
            mask |= pose_msg::HAS_POINT;
        }
        wr32(p + pose_msg::mask, mask);
        set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    });
}
}  // namespace

// The image's table of the class: its destructors, message handler, load and save where every
// game object's table has them.
GUEST_IMAGE_SLOT(pose_link_vtable, 0x00, pose_link_dtor_complete)
GUEST_IMAGE_SLOT(pose_link_vtable, 0x04, pose_link_dtor_delete)
GUEST_IMAGE_SLOT(pose_link_vtable, 0x0C, pose_link_handle_message)
GUEST_IMAGE_SLOT(pose_link_vtable, 0x2C, pose_link_load)
GUEST_IMAGE_SLOT(pose_link_vtable, 0x30, pose_link_save)

GUEST_STATIC_INIT(pose_link_statics) {
    if (construct) {
        id_table_init(ctx, entry::pose_link_instances, plink::INSTANCE_EXPONENT);
    } else {
        id_table_destroy(ctx, entry::pose_link_instances);
    }
}

// a0 object, a1 object id: inactive, publishing its own values, no point. The subclasses' form
// and the create's form differ only in the constant their floats start from.
GUEST_ENTRY_RULE(pose_link_ctor, call type44_ctor 1, call type44_ctor -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(pose_link_ctor) { construct(ctx, ctx.a0(), ctx.a1(), f2u(entry::pose_link_value_default.get())); }
GUEST_FUNCTION_ENTRY_UNKNOWN(pose_link_ctor_own) {
    construct(ctx, ctx.a0(), ctx.a1(), f2u(entry::pose_link_value_default_own.get()));
}
// a0 object id: a new link; the loader then runs its load over the record.
GUEST_FUNCTION_ENTRY_UNKNOWN(pose_link_create) {
    const u32 id = ctx.a0();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, plink::size);
    gcall<entry::pose_link_ctor_own>(ctx, obj, id);
    ctx.v0() = obj;
}

// a0 object: the subclasses' destructor, the complete one and the deleting one.
GUEST_FUNCTION_ENTRY_UNKNOWN(pose_link_dtor) { destroy(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(pose_link_dtor_complete, slot pose_link_vtable 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(pose_link_dtor_complete) { destroy(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(pose_link_dtor_delete, slot pose_link_vtable 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(pose_link_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object, a1 stream: version 1, the object's record, flags, both floats, colour, one point id.
GUEST_ENTRY_RULE(pose_link_save, calls stream_write_u32 * stream_write_u32 stream_write_u32 stream_write_u32 stream_write_u32 stream_write_u32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(pose_link_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, plink::VERSION);
    gcall<entry::object_base_write>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, plink::flags));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, plink::first));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, plink::second));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, plink::colour));
    gcall<entry::stream_write_u32>(ctx, s, 1u);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, plink::point_id));
}

// a0 object, a1 stream: the same read back; version 0 has no object record, a later version
// than 1 reads nothing more. Of the listed point ids the first is kept (none: no point); a count
// past the stream or the limit reads no ids.
GUEST_ENTRY_RULE(pose_link_load, slot pose_link_vtable 0x2C)
GUEST_FUNCTION_ENTRY_UNKNOWN(pose_link_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    const u32 v = stream_word(ctx, s, plink::NOTHING_ABOVE + 1);
    if (v > plink::NOTHING_ABOVE) return;
    if (v == plink::VERSION) gcall<entry::object_base_read>(ctx, obj, s);
    gcall<entry::stream_read_u32>(ctx, s, plink::flags.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, plink::first.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, plink::second.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, plink::colour.at(obj));
    u32 n = stream_word(ctx, s);
    if (n > plink::POINT_COUNT_MAX || n > stream_bytes_left(s) / 4) {
        log_printf("pose link: %u point ids do not fit the stream; none read", n);
        n = 0;
    }
    set(obj, plink::point_id, plink::NO_POINT);
    for (u32 i = 0; i < n; ++i) {
        const u32 id = stream_word(ctx, s, plink::NO_POINT);
        if (i == 0) set(obj, plink::point_id, id);
    }
}

// a0 object, a1 truth value; v0 1 when the active bit changed.
GUEST_FUNCTION_ENTRY_UNKNOWN(pose_link_set_active) { ctx.v0() = set_active(ctx.a0(), (ctx.a1() & 1u) != 0); }

// a0 object, a1 message: start and stop, the pose published, an object placed on the point;
// other kinds go to the game object's handler. A kind-83 payload shorter than the id is dropped.
GUEST_ENTRY_RULE(pose_link_handle_message, slot pose_link_vtable 0x0C)
GUEST_FUNCTION_ENTRY_UNKNOWN(pose_link_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    const u16 kind = m != 0 ? get(m, netmsg::kind) : u16{0};
    const bool active = (get(obj, plink::flags) & plink::ACTIVE) != 0;
    switch (m != 0 ? kind : u16{0xFFFF}) {
    case KIND_STOP: gcall<entry::pose_link_set_active>(ctx, obj, 0u); break;
    case KIND_START: gcall<entry::pose_link_set_active>(ctx, obj, 1u); break;
    case KIND_PUBLISH:
        if (active) publish(ctx, obj);
        break;
    case KIND_PLACE: {
        const u32 p = get(m, netmsg::payload);
        if (active && p != 0 && get(m, netmsg::size) >= 4)
            gcall<entry::object_copy_transform>(ctx, rd32(p), get(obj, plink::point_id));
        break;
    }
    default: ctx.v0() = gcall<entry::object_handle_base_message>(ctx, obj, m); return;
    }
    ctx.v0() = 1;
}
