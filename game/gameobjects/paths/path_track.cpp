// The path track (type 59): a path node with a point path as its second base, a source and a
// target id and a list of timed markers that fire level events. Construction, the destructors,
// the loader's factory, the record (versions 3 to 5), the two messages it turns into state
// messages, the path's evaluation and the marker services, the kind test and the file's statics.
#include "game/objects/entries.h"
#include "game/engine/curves.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/registry/entries.h"
#include "game/gameobjects/paths/paths.h"

namespace {
constexpr u32 SAVE_VERSION = 5;
constexpr u16 MSG_ON = 66, MSG_OFF = 67, KIND_STATE_ON = 3, KIND_STATE_OFF = 4;
// A whole spline segment takes four points.
constexpr u32 SEGMENT_POINTS = 4;

float knot(u32 track, u32 i) { return rdf(get(track, pathtrack::knots) + 4 * i); }
u32 point(u32 track, u32 i) { return get(track, pathtrack::points) + 12 * i; }
u32 flag(u32 track, u32 i) { return rd8(get(track, pathtrack::point_flags) + i) & 1u; }
bool evaluable(u32 track) {
    const u32 n = get(track, pathtrack::point_count);
    return n >= SEGMENT_POINTS && n <= vcurve::MAX_POINTS && get(track, pathtrack::points) != 0 &&
           get(track, pathtrack::knots) != 0 && get(track, pathtrack::point_flags) != 0;
}

void marker_init(u32 m) {
    set(m, tmarker::time, 0.0f);
    set(m, tmarker::event_id, tmarker::NO_EVENT);
}

}  // namespace

void path_track_construct(CpuContext& ctx, u32 t, u32 id) {
    path_node_construct(ctx, t, id);
    gcall<entry::oriented_curve_init>(ctx, t + pathtrack::path);
    set(t, oroot::vtable, entry::path_track_vtable);
    set(t, pathtrack::path_vtable, entry::path_track_path_vtable);
    set(t, pnode::type, pathtrack::TYPE_ID);
    set(t, pathtrack::source_id, OBJECT_ID_NONE);
    set(t, pathtrack::target_id, OBJECT_ID_NONE);
    set(t, pathtrack::markers, 0u);
    set(t, pathtrack::marker_count, 0u);
}

namespace {
void free_markers(CpuContext& ctx, u32 t) {
    if (const u32 m = get(t, pathtrack::markers)) gcall<entry::cxx_operator_delete_array>(ctx, m);
    set(t, pathtrack::markers, 0u);
}

void destroy(CpuContext& ctx, u32 t, bool free_it) {
    path_track_teardown(ctx, t);
    if (free_it) gcall<entry::cxx_operator_delete>(ctx, t);
}

// Skips to the next multiple of 4 of what the stream has moved.
void align_read(CpuContext& ctx, u32 s) {
    gcall<entry::stream_slot3_if_nonzero>(ctx, s, (0u - get(s, stream_base::transferred)) & 3u);
}

// The marker count comes from the record: never more markers than its remaining bytes could
// hold at their array's size (64-bit arithmetic), and every marker read in full or left as made.
void read_markers(CpuContext& ctx, u32 t, u32 s) {
    const u32 claimed = stream_word(ctx, s);
    const u64 fits = (u64)stream_bytes_left(s) / tmarker::size;
    const u32 n = (u64)claimed <= fits ? claimed : (u32)fits;
    set(t, pathtrack::marker_count, n);
    if (n != 0) {
        free_markers(ctx, t);
        const u32 a = gcall<entry::cxx_operator_new_array>(ctx, n * tmarker::size);
        for (u32 i = 0; i < n; ++i) marker_init(a + tmarker::size * i);
        set(t, pathtrack::markers, a);
        for (u32 i = 0; i < n; ++i) {
            const u32 m = a + tmarker::size * i;
            gcall<entry::stream_read_u32>(ctx, s, tmarker::time.at(m));
            gcall<entry::stream_read_u16>(ctx, s, tmarker::event_id.at(m));
            gcall<entry::stream_read_string_copy>(ctx, s, 0u);  // the marker's name is not kept
        }
    }
    align_read(ctx, s);
}

void load(CpuContext& ctx, u32 t, u32 s) {
    PathContextScope scope(ctx);
    const u32 version = stream_word(ctx, s);
    gcall<entry::path_node_load>(ctx, t, s);
    if (version < 3 || version > 5) return;
    gcall<entry::stream_read_u32>(ctx, s, pathtrack::source_id.at(t));
    gcall<entry::stream_read_u32>(ctx, s, pathtrack::target_id.at(t));
    gcall<entry::oriented_curve_read>(ctx, t + pathtrack::path, s);
    if (version == 5) read_markers(ctx, t, s);
    else if (version == 4) align_read(ctx, s);
}

void save(CpuContext& ctx, u32 t, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, SAVE_VERSION);
    gcall<entry::path_node_save>(ctx, t, s);
    gcall<entry::stream_write_u32>(ctx, s, get(t, pathtrack::source_id));
    gcall<entry::stream_write_u32>(ctx, s, get(t, pathtrack::target_id));
    gcall<entry::oriented_curve_write>(ctx, t + pathtrack::path, s);
    const u32 n = get(t, pathtrack::marker_count), a = get(t, pathtrack::markers);
    gcall<entry::stream_write_u32>(ctx, s, a != 0 ? n : 0u);
    GuestFrame frame(ctx, padded_string::record_size);
    guest_fill(frame.at(0), 0, padded_string::record_size);  // an empty name: the null-string word
    for (u32 i = 0; a != 0 && i < n; ++i) {
        const u32 m = a + tmarker::size * i;
        gcall<entry::stream_write_f32>(ctx, s, get(m, tmarker::time));
        gcall<entry::stream_write_u16>(ctx, s, (u32)get(m, tmarker::event_id));
        gcall<entry::stream_write_string_padded>(ctx, s, frame.at(0));
    }
    if (const u32 pad = (0u - get(s, stream_base::transferred)) & 3u)
        gcall<entry::stream_write_bytes>(ctx, s, pad, (u32)entry::stream_pad_byte.get());
}

// Kinds 66 and 67 reach the base handler as copies of the state messages 3 and 4; the received
// message stays as it was.
u32 handle_message(CpuContext& ctx, u32 t, u32 m) {
    const u16 kind = m != 0 ? get(m, netmsg::kind) : u16{0};
    if (kind != MSG_ON && kind != MSG_OFF) return gcall<entry::object_handle_base_message>(ctx, t, m);
    const u32 copy = gcall<entry::netmsg_clone>(ctx, m, 0u);
    if (copy == 0) return 0;  // the pool has no message for the copy
    set(copy, netmsg::kind, kind == MSG_ON ? KIND_STATE_ON : KIND_STATE_OFF);
    const u32 result = gcall<entry::object_handle_base_message>(ctx, t, copy);
    gcall<entry::netmsg_release>(ctx, copy);
    return result;
}

// The position at parameter t (rotation too when asked). Without a rotation the result is t as
// given. A path without a whole segment places the point at the origin.
float eval(CpuContext& ctx, u32 t, u32 pos, u32 rot, float at) {
    if (rot != 0) {
        gcall<entry::oriented_curve_eval>(ctx, t + pathtrack::path, pos, rot, at);
        return ctx.getf(0);
    }
    if (!evaluable(t)) {
        for (u32 i = 0; i < 3; ++i) wrf(pos + 4 * i, 0.0f);
        return at;
    }
    const u32 n = get(t, pathtrack::point_count);
    float tc = at >= 0.0f ? at : 0.0f;
    if (knot(t, n - 3) < tc) tc = knot(t, n - 3);
    // The last whole segment starts at point n - 4; knots out of order stop there.
    u32 i = 0;
    while (i + SEGMENT_POINTS < n && !(knot(t, i + 1) >= tc)) ++i;
    const float span = knot(t, i + 1) - knot(t, i);
    const float f = span > 0.0f && knot(t, i) < tc ? (tc - knot(t, i)) / span : 0.0f;
    const u32 prev = i > 0 ? flag(t, i - 1) : 0u, here = flag(t, i), next = i + 3 < n ? flag(t, i + 1) : 0u;
    gcall<entry::spline_eval_vec3>(ctx, point(t, i), point(t, i + 1), point(t, i + 2), point(t, i + 3), f, prev, here, next, pos);
    return at;
}

float path_end(u32 t) {
    const u32 n = get(t, pathtrack::point_count);
    return n >= 3 && get(t, pathtrack::knots) != 0 ? knot(t, n - 3) : 0.0f;
}

// The marker services take an index from the logic core; one past the list answers 0 or does
// nothing.
u32 marker_at(u32 t, u32 i) {
    const u32 a = get(t, pathtrack::markers);
    return a != 0 && i < get(t, pathtrack::marker_count) ? a + tmarker::size * i : 0u;
}
}  // namespace

// a0 marker.
GUEST_FUNCTION(track_marker_init, 0x08871F40) { marker_init(ctx.a0()); }

// a0 track, a1 id.
GUEST_COPIES(path_track_ctor, 0x08871F50, 0x08871FAC) { path_track_construct(ctx, ctx.a0(), ctx.a1()); }

void path_track_teardown(CpuContext& ctx, u32 t) {
    set(t, oroot::vtable, entry::path_track_vtable);
    set(t, pathtrack::path_vtable, entry::path_track_path_vtable);
    free_markers(ctx, t);
    gcall<entry::oriented_curve_destroy>(ctx, t + pathtrack::path);
    path_node_teardown(ctx, t);
}

// a0 track.
GUEST_REGION(path_track_dtor, 0x08872008, 0x08872038) {
    using L = path_track_dtor_label;
    switch (const L at = GUEST_LABEL(path_track_dtor)) {
    case L::at_08872008:
        destroy(ctx, ctx.a0(), false);
        break;
    case L::at_08872038:  // after the markers: where the track is kept is not known
        label_fatal(ctx, at);
    }
}
GUEST_REGION(path_track_dtor_b, 0x08872068, 0x08872098) {
    using L = path_track_dtor_b_label;
    switch (const L at = GUEST_LABEL(path_track_dtor_b)) {
    case L::at_08872068:
        destroy(ctx, ctx.a0(), false);
        break;
    case L::at_08872098:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(path_track_delete, 0x088720C8, 0x088720F8) {
    using L = path_track_delete_label;
    switch (const L at = GUEST_LABEL(path_track_delete)) {
    case L::at_088720C8:
        destroy(ctx, ctx.a0(), true);
        break;
    case L::at_088720F8:
        label_fatal(ctx, at);
    }
}

// a0 id, a1 the loader's argument, handed to the new track's record reader.
GUEST_REGION(path_track_create, 0x088721D0, 0x08872214) {
    using L = path_track_create_label;
    switch (const L at = GUEST_LABEL(path_track_create)) {
    case L::at_088721D0: {
        const u32 id = ctx.a0(), arg = ctx.a1();
        const u32 t = gcall<entry::cxx_operator_new>(ctx, pathtrack::size);
        path_track_construct(ctx, t, id);
        gcall_virtual(ctx, t, path_slot::read_stream, arg);
        break;
    }
    case L::at_08872214:  // after the allocation: which register holds the track is not known
        label_fatal(ctx, at);
    }
}

// a0 track, a1 stream: the node's record, then versions 3 to 5 of the track's own.
GUEST_REGION(path_track_load, 0x08872240, 0x088722A4, 0x08872308, 0x08872358, 0x088723F8) {
    using L = path_track_load_label;
    switch (const L at = GUEST_LABEL(path_track_load)) {
    case L::at_08872240:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    // The version branches and the marker loop: the registers there are not known.
    case L::at_088722A4:
    case L::at_08872308:
    case L::at_08872358:
    case L::at_088723F8:
        label_fatal(ctx, at);
    }
}

// a0 track, a1 stream: version 5, aligned at its end.
GUEST_REGION(path_track_save, 0x08872424, 0x088724F4) {
    using L = path_track_save_label;
    switch (const L at = GUEST_LABEL(path_track_save)) {
    case L::at_08872424:
        save(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_088724F4:  // the marker loop: its counter's register is not known
        label_fatal(ctx, at);
    }
}

// a0 track, a1 message or 0: v0 = the base handler's answer.
GUEST_REGION(path_track_handle_message, 0x08872130, 0x08872174, 0x08872198) {
    using L = path_track_handle_message_label;
    switch (const L at = GUEST_LABEL(path_track_handle_message)) {
    case L::at_08872130:
        ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08872174:
    case L::at_08872198:
        label_fatal(ctx, at);
    }
}

// a0 track, a1 position out, a2 rotation out or 0, f12 parameter: f0 as described at eval.
GUEST_REGION(path_track_eval, 0x08872554, 0x08872574, 0x08872620, 0x0887267C) {
    using L = path_track_eval_label;
    switch (const L at = GUEST_LABEL(path_track_eval)) {
    case L::at_08872554:
        ctx.setf(0, eval(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.getf(12)));
        break;
    // The clamp, the segment search and the spline call: the registers there are not known.
    case L::at_08872574:
    case L::at_08872620:
    case L::at_0887267C:
        label_fatal(ctx, at);
    }
}

// a0 track, a1 position out, a2 rotation out or 0, f12 fraction of the whole path.
GUEST_FUNCTION(path_track_eval_normalized, 0x088726E8) {
    const u32 t = ctx.a0();
    ctx.setf(0, eval(ctx, t, ctx.a1(), ctx.a2(), ctx.getf(12) * path_end(t)));
}

// a0 track, a1 marker index: f0 = its time.
GUEST_FUNCTION(path_track_marker_time, 0x0887275C) {
    const u32 m = marker_at(ctx.a0(), ctx.a1());
    ctx.setf(0, m != 0 ? get(m, tmarker::time) : 0.0f);
}

// a0 track, a1 marker index: its level event, from the track.
GUEST_FUNCTION(path_track_marker_fire, 0x08872770) {
    const u32 t = ctx.a0(), m = marker_at(t, ctx.a1());
    if (m == 0 || get(m, tmarker::event_id) == tmarker::NO_EVENT) return;
    gcall<entry::event_fire_id>(ctx, entry::timed_event_dispatch, (u32)get(m, tmarker::event_id), get(t, oroot::id), 0.0f);
}

// a0 track, a1 type (low 16 bits).
GUEST_FUNCTION(path_track_is_kind, 0x08872724) {
    const u32 type = ctx.a1() & 0xFFFFu;
    ctx.v0() = type == pathtrack::TYPE_ID || type == pnode::TYPE_ID ? 1u : 0u;
}

// The colour copies; the file keeps nothing to release at exit.
GUEST_STATIC_INIT(path_track_file_init, 0x088727B8, 0x08872878, -) {
    if (construct) store_scaled_colours(entry::path_track_colours, entry::path_track_colour_scale);
}
