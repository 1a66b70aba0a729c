// The timed path track (type 60): a path track run over time. A progress curve maps time to the
// share of the path covered, a value curve yields a float as it goes, and a logic link record
// (a virtual base) ties it to a logic object. Construction (complete and base part), the
// destructors, the loader's factory, the record (versions 0 to 2), the logic core's queries
// (pose, speed, value and a control point at a time, sample times, the follow pose), the kind
// test, the clamped blend and the file's statics.
#include "game/animation/skeletal/entries.h"
#include "game/engine/curves.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/waypoint/entries.h"
#include "game/logic/pool/entries.h"
#include "game/models/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/paths/paths.h"
#include "game/resources/entries.h"
#include "game/resources/resources.h"
#include "game/resources/util/table_curves.h"

namespace {
constexpr u32 SAVE_VERSION = 2;
constexpr VOff VT_EVAL_NORMALIZED = 0x80_vb;  // (position out, rotation out or 0, f12 fraction)

u32 table() { return entry::waypoint_table; }
u32 record_of(u32 t) { return object_root_of(t, Flavour::shared); }

u32 key_at(u32 t, u32 i) { return get(t, tptrack::progress) + pkey::size * i; }
u32 key_count(u32 t) { return get(t, tptrack::progress) != 0 ? get(t, tptrack::progress_count) : 0u; }
float end_time(u32 t) {
    const u32 n = key_count(t);
    return n != 0 ? get(key_at(t, n - 1), pkey::time) : 0.0f;
}

struct CurveDefaults {
    float value, last_key, upper_limit;
};

void construct(CpuContext& ctx, u32 t, u32 id, u32 own_table, u32 record_table, const CurveDefaults& d) {
    path_track_construct(ctx, t, id);
    set(t, pathtrack::path_vtable, entry::timed_path_path_vtable);
    set(t, oroot::vtable, own_table);
    set(record_of(t), llink::vtable, record_table);
    set(t, pnode::type, tptrack::TYPE_ID);
    set(t, tptrack::extra_id, OBJECT_ID_NONE);
    for (const u32 at : {tptrack::flags.at(t), tptrack::value_curve.at(t), tptrack::base_duration.at(t), tptrack::duration.at(t),
                         tptrack::progress_count.at(t), tptrack::progress.at(t), tptrack::extra_enabled.at(t)})
        wr32(at, 0);
    set(t, tptrack::extra_value, 0.0f);
    {
        PathContextScope scope(ctx);
        set(t, tptrack::value_curve, path_flat_curve(ctx, d.value, d.last_key, d.upper_limit));
        set(t, tptrack::progress, 0u);
    }
    gcall<entry::waypoint_table_insert>(ctx, table(), t);
}

// What every destructor does after its table words: the curve, the progress keys, the table
// entry, then the path track.
void teardown(CpuContext& ctx, u32 t) {
    {
        PathContextScope scope(ctx);
        path_curve_free(ctx, get(t, tptrack::value_curve));
        set(t, tptrack::value_curve, 0u);
        gcall<entry::ptr_delete_and_null>(ctx, tptrack::progress.at(t));
    }
    gcall<entry::waypoint_table_remove>(ctx, table(), t);
    path_track_teardown(ctx, t);
}

void destroy_complete(CpuContext& ctx, u32 t) {
    set(t, oroot::vtable, entry::timed_path_vtable);
    set(t, pathtrack::path_vtable, entry::timed_path_path_vtable);
    const u32 record = t + tptrack::record_at;
    set(record, llink::vtable, entry::timed_path_record_vtable);
    teardown(ctx, t);
    gcall<entry::logic_link_record_dtor>(ctx, record);
}

// The progress keys of a record: their count bounded by what the record still holds (64-bit
// arithmetic), the array made anew for the count read.
void read_progress(CpuContext& ctx, u32 t, u32 s) {
    const u32 claimed = stream_word(ctx, s);
    const u64 fits = (u64)stream_bytes_left(s) / pkey::size;
    const u32 n = (u64)claimed <= fits ? claimed : (u32)fits;
    gcall<entry::ptr_delete_and_null>(ctx, tptrack::progress.at(t));
    gcall<entry::array_alloc_pair>(ctx, tptrack::progress.at(t), n);
    set(t, tptrack::progress_count, n);
    for (u32 i = 0; i < n; ++i) {
        gcall<entry::stream_read_u32>(ctx, s, pkey::value.at(key_at(t, i)));
        gcall<entry::stream_read_u32>(ctx, s, pkey::time.at(key_at(t, i)));
    }
}

void load(CpuContext& ctx, u32 t, u32 s) {
    const u32 version = stream_word(ctx, s);
    PathContextScope scope(ctx);
    if (version > 2) return;
    gcall<entry::path_track_load>(ctx, t, s);
    if (version >= 1) gcall<entry::logic_link_record_load>(ctx, record_of(t), s);
    gcall<entry::stream_read_u32>(ctx, s, tptrack::flags.at(t));
    gcall<entry::stream_read_u32>(ctx, s, tptrack::extra_enabled.at(t));
    if (get(t, tptrack::extra_enabled) != 0) {
        gcall<entry::stream_read_u32>(ctx, s, tptrack::extra_id.at(t));
        gcall<entry::stream_read_u32>(ctx, s, tptrack::extra_value.at(t));
    }
    path_curve_free(ctx, get(t, tptrack::value_curve));
    const u32 c = path_curve_new(ctx, entry::timed_path_loaded_t1.get());
    gcall<entry::float_curve_read>(ctx, c, s);
    set(t, tptrack::value_curve, c);
    gcall<entry::stream_read_u32>(ctx, s, tptrack::base_duration.at(t));
    if (version == 1) {
        set(t, tptrack::duration, get(t, tptrack::base_duration));
        set(t, tptrack::flags, get(t, tptrack::flags) & ~tptrack::RESCALED);
    } else if (version == 2) {
        gcall<entry::stream_read_u32>(ctx, s, tptrack::duration.at(t));
    }
    read_progress(ctx, t, s);
}

void save(CpuContext& ctx, u32 t, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, SAVE_VERSION);
    gcall<entry::path_track_save>(ctx, t, s);
    gcall<entry::logic_link_record_save>(ctx, record_of(t), s);
    gcall<entry::stream_write_u32>(ctx, s, get(t, tptrack::flags));
    gcall<entry::stream_write_u32>(ctx, s, get(t, tptrack::extra_enabled));
    if (get(t, tptrack::extra_enabled) != 0) {
        gcall<entry::stream_write_u32>(ctx, s, get(t, tptrack::extra_id));
        gcall<entry::stream_write_f32>(ctx, s, get(t, tptrack::extra_value));
    }
    gcall<entry::float_curve_write>(ctx, get(t, tptrack::value_curve), s, 1u, 0u);
    gcall<entry::stream_write_f32>(ctx, s, get(t, tptrack::base_duration));
    gcall<entry::stream_write_f32>(ctx, s, get(t, tptrack::duration));
    const u32 n = key_count(t);
    gcall<entry::stream_write_u32>(ctx, s, n);
    for (u32 i = 0; i < n; ++i) {
        gcall<entry::stream_write_f32>(ctx, s, get(key_at(t, i), pkey::value));
        gcall<entry::stream_write_f32>(ctx, s, get(key_at(t, i), pkey::time));
    }
}

// The share of the path covered at time `at`.
float progress(u32 t, float at) {
    const u32 n = key_count(t);
    if (n == 0) return 0.0f;
    const float k = entry::timed_path_progress_end.get();
    if (at >= get(key_at(t, n - 1), pkey::time)) return k;
    for (u32 i = 1; i < n; ++i) {
        const float t1 = get(key_at(t, i), pkey::time);
        if (!(t1 > at)) continue;
        const float t0 = get(key_at(t, i - 1), pkey::time);
        const float u = (at - t0) / (t1 - t0);
        return get(key_at(t, i - 1), pkey::value) * (k - u) + get(key_at(t, i), pkey::value) * u;
    }
    return 0.0f;
}

float eval_at_time(CpuContext& ctx, u32 t, u32 pos, u32 rot, float at) {
    gcall_virtual(ctx, t, VT_EVAL_NORMALIZED, pos, rot, progress(t, at));
    const float end = end_time(t);
    return at > end ? at - end : 0.0f;
}

float speed(u32 t) {
    const float d = (get(t, tptrack::flags) & tptrack::OWN_DURATION) != 0 ? get(t, tptrack::duration) : end_time(t);
    const u32 n = get(t, pathtrack::point_count), knots = get(t, pathtrack::knots);
    if (!(d > entry::timed_path_speed_min.get()) || n < 3 || knots == 0) return entry::timed_path_speed_fallback.get();
    return rdf(knots + 4 * (n - 3)) / d;
}

void knot_point(u32 t, u32 out, float at) {
    const u32 points = get(t, pathtrack::points), knots = get(t, pathtrack::knots), n = get(t, pathtrack::point_count);
    if (points == 0) {
        for (u32 i = 0; i < 3; ++i) wrf(out + 4 * i, 0.0f);
        return;
    }
    u32 chosen = 0;
    if (n >= 4 && n <= vcurve::MAX_POINTS && knots != 0) {
        const float scaled = at / get(t, tptrack::base_duration);
        chosen = n - 3;
        for (u32 j = 1; j <= n - 3; ++j) {
            if (rdf(knots + 4 * j) >= scaled) {
                chosen = j - 1;
                break;
            }
        }
    }
    for (u32 i = 0; i < 3; ++i) wr32(out + 4 * i, rd32(points + 12 * chosen + 4 * i));
}

// The value at time `at`: the constant, the curve's own samples rescaled by the two durations,
// or the curve's table. A table with no samples gives the constant, without reading.
float value_at(CpuContext& ctx, u32 t, float at) {
    const float u = progress(t, at);
    const u32 flags = get(t, tptrack::flags);
    const float one = entry::timed_path_value_one.get();
    const u32 c = get(t, tptrack::value_curve);
    if ((flags & tptrack::CONSTANT_VALUE) != 0 || c == 0) return one;
    if ((flags & tptrack::RESCALED) == 0) return gcall_f<entry::float_table_sample>(ctx, c, u);
    const u32 n = get(c, table_curve::count), samples = get(c, table_curve::values);
    if (n == 0 || samples == 0) return one;
    const float t0 = get(c, table_curve::t0), t1 = get(c, table_curve::t1);
    const float x = (u - t0) / (t1 - t0) * u32_to_f32(n - 1);
    const i32 i = f32_to_i32(x);
    float v;
    if (i < 0) v = rdf(samples);
    else if ((u32)i >= n - 1) v = rdf(samples + 4 * (n - 1));
    else {
        const float f = x - i32_to_f32(i);
        v = rdf(samples + 4 * (u32)i) * (one - f) + rdf(samples + 4 * ((u32)i + 1)) * f;
    }
    return v * get(t, tptrack::base_duration) / get(t, tptrack::duration);
}

struct SampleTimes {
    float first, second;
};
SampleTimes sample_times(u32 t) {
    SampleTimes s{entry::timed_path_sample_first.get(), entry::timed_path_sample_second.get()};
    const float end = end_time(t);
    if (end < s.second) s = {end * entry::timed_path_sample_share.get(), end};
    return s;
}

// The source node's position, and a basis facing the target node when there is one.
void follow_pose(CpuContext& ctx, u32 t, u32 pos, u32 basis) {
    const u32 source = id_table_find(entry::object_table_a, get(t, pathtrack::source_id), true, Flavour::game);
    if (source == 0) return;
    for (u32 i = 0; i < 3; ++i) wr32(pos + 4 * i, rd32(source + pnode::position + 4 * i));
    const u32 target = gcall<entry::id_table_find_a>(ctx, entry::object_table_a, get(t, pathtrack::target_id), 1u);
    if (target == 0) return;
    GuestFrame frame(ctx, 12);
    for (u32 i = 0; i < 3; ++i) wrf(frame.at(4 * i), rdf(target + pnode::position + 4 * i) - rdf(source + pnode::position + 4 * i));
    gcall<entry::basis_from_direction>(ctx, basis, frame.at(0));
}
}  // namespace

// a0 slot, a1 count: count pairs of words (0 for none) in the slot, not cleared; v0 = 1. A count
// whose byte size does not fit 32 bits is fatal, never a short block. The image calls it from
// the progress load; its release is `ptr_delete_and_null`.
GUEST_FUNCTION_ENTRY_UNKNOWN(array_alloc_pair) {
    typed_array_alloc(ctx, ctx.a0(), ctx.a1(), pkey::size);
    ctx.v0() = 1;
}

// a0 track, a1 id: the record at +160, then the track.
GUEST_REGION(timed_path_ctor, 0x088706D4, 0x08870828, 0x0887083C, 0x08870854) {
    using L = timed_path_ctor_label;
    switch (const L at = GUEST_LABEL(timed_path_ctor)) {
    case L::at_088706D4: {
        const u32 t = ctx.a0();
        gcall<entry::logic_link_record_ctor>(ctx, t + tptrack::record_at);
        construct(ctx, t, ctx.a1(), entry::timed_path_vtable, entry::timed_path_record_vtable,
                  {entry::timed_path_curve_value.get(), entry::timed_path_last_key.get(), entry::timed_path_upper_limit.get()});
        break;
    }
    // Inside the curve's set-up and the table insertion: the registers there are not known.
    case L::at_08870828:
    case L::at_0887083C:
    case L::at_08870854:
        label_fatal(ctx, at);
    }
}

// a0 track, a1 table of tables (own table, the record's), a2 id; the record is the derived
// class's.
GUEST_REGION(timed_path_base_ctor, 0x08870124, 0x088702C4, 0x08870698) {
    using L = timed_path_base_ctor_label;
    switch (const L at = GUEST_LABEL(timed_path_base_ctor)) {
    case L::at_08870124: {
        const u32 vtt = ctx.a1();
        construct(ctx, ctx.a0(), ctx.a2(), rd32(vtt + tptrack::VTT_OWN), rd32(vtt + tptrack::VTT_RECORD),
                  {entry::timed_path_base_curve_value.get(), entry::timed_path_base_last_key.get(),
                   entry::timed_path_base_upper_limit.get()});
        break;
    }
    case L::at_088702C4:
    case L::at_08870698:
        label_fatal(ctx, at);
    }
}

// a0 track.
GUEST_REGION(timed_path_dtor, 0x088709F4, 0x08870A40) {
    using L = timed_path_dtor_label;
    switch (const L at = GUEST_LABEL(timed_path_dtor)) {
    case L::at_088709F4:
        destroy_complete(ctx, ctx.a0());
        break;
    case L::at_08870A40:  // after the curve: where the track is kept is not known
        label_fatal(ctx, at);
    }
}
GUEST_REGION(timed_path_delete, 0x08870AA0, 0x08870AEC) {
    using L = timed_path_delete_label;
    switch (const L at = GUEST_LABEL(timed_path_delete)) {
    case L::at_08870AA0: {
        const u32 t = ctx.a0();
        destroy_complete(ctx, t);
        gcall<entry::cxx_operator_delete>(ctx, t);
        break;
    }
    case L::at_08870AEC:
        label_fatal(ctx, at);
    }
}

// a0 track, a1 table of tables: the track as a base part.
GUEST_REGION(timed_path_base_dtor, 0x088708C8, 0x0887092C, 0x0887094C, 0x08870954) {
    using L = timed_path_base_dtor_label;
    switch (const L at = GUEST_LABEL(timed_path_base_dtor)) {
    case L::at_088708C8: {
        const u32 t = ctx.a0(), vtt = ctx.a1();
        set(t, oroot::vtable, rd32(vtt + tptrack::VTT_OWN));
        set(record_of(t), llink::vtable, rd32(vtt + tptrack::VTT_RECORD));
        set(t, pathtrack::path_vtable, entry::timed_path_path_vtable);
        teardown(ctx, t);
        break;
    }
    case L::at_0887092C:
    case L::at_0887094C:
    case L::at_08870954:
        label_fatal(ctx, at);
    }
}

// a0 id, a1 the loader's argument, handed to the new track's record reader.
GUEST_REGION(timed_path_create, 0x08870B54, 0x08870B98) {
    using L = timed_path_create_label;
    switch (const L at = GUEST_LABEL(timed_path_create)) {
    case L::at_08870B54: {
        const u32 id = ctx.a0(), arg = ctx.a1();
        const u32 t = gcall<entry::cxx_operator_new>(ctx, tptrack::size);
        gcall<entry::timed_path_ctor>(ctx, t, id);
        gcall_virtual(ctx, t, path_slot::read_stream, arg);
        break;
    }
    case L::at_08870B98:  // after the allocation: which register holds the track is not known
        label_fatal(ctx, at);
    }
}

// a0 track, a1 stream: versions 0 to 2 (the record from version 1, the duration in version 2).
GUEST_REGION(timed_path_load, 0x08870BC4, 0x08870C14, 0x08870C68, 0x08870C70, 0x08870CD0, 0x08870DA4, 0x08870DAC, 0x08870E08, 0x08870E24) {
    using L = timed_path_load_label;
    switch (const L at = GUEST_LABEL(timed_path_load)) {
    case L::at_08870BC4:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    // The version branches and the key loop: the registers there are not known.
    case L::at_08870C14:
    case L::at_08870C68:
    case L::at_08870C70:
    case L::at_08870CD0:
    case L::at_08870DA4:
    case L::at_08870DAC:
    case L::at_08870E08:
    case L::at_08870E24:
        label_fatal(ctx, at);
    }
}

// a0 track, a1 stream: version 2.
GUEST_REGION(timed_path_save, 0x08870ECC, 0x08870F40, 0x08870F84) {
    using L = timed_path_save_label;
    switch (const L at = GUEST_LABEL(timed_path_save)) {
    case L::at_08870ECC:
        save(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08870F40:
    case L::at_08870F84:
        label_fatal(ctx, at);
    }
}

// a0 track, a1 position out (3 floats), a2 basis out (3x3).
GUEST_REGION(timed_path_follow_pose, 0x08871000, 0x08871080) {
    using L = timed_path_follow_pose_label;
    switch (const L at = GUEST_LABEL(timed_path_follow_pose)) {
    case L::at_08871000:
        follow_pose(ctx, ctx.a0(), ctx.a1(), ctx.a2());
        break;
    case L::at_08871080:  // the target's lookup: where the source node is kept is not known
        label_fatal(ctx, at);
    }
}

// a0 track: f0 = the path's length in knots per second.
GUEST_REGION(timed_path_speed, 0x08871130, 0x08871144, 0x08871180) {
    using L = timed_path_speed_label;
    switch (const L at = GUEST_LABEL(timed_path_speed)) {
    case L::at_08871130:
        ctx.setf(0, speed(ctx.a0()));
        break;
    case L::at_08871144:
    case L::at_08871180:
        label_fatal(ctx, at);
    }
}

// a0 track, a1 position out, a2 rotation out or 0, f12 time: f0 = the time past the last key.
GUEST_REGION(timed_path_eval_at_time, 0x088711C0, 0x08871230) {
    using L = timed_path_eval_at_time_label;
    switch (const L at = GUEST_LABEL(timed_path_eval_at_time)) {
    case L::at_088711C0:
        ctx.setf(0, eval_at_time(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.getf(12)));
        break;
    case L::at_08871230:  // after the evaluation: where the time is kept is not known
        label_fatal(ctx, at);
    }
}

// a0 track, f12 time: f0 = the share of the path covered.
GUEST_FUNCTION(timed_path_progress, 0x08871478) { ctx.setf(0, progress(ctx.a0(), ctx.getf(12))); }

// a0 track, a1 point out, f12 time: the control point in use at that time.
GUEST_FUNCTION(timed_path_knot_point, 0x08871254) { knot_point(ctx.a0(), ctx.a1(), ctx.getf(12)); }

// a0 track, f12 time: f0 = the value there.
GUEST_REGION(timed_path_value_at, 0x088712D0, 0x08871358, 0x08871368, 0x0887136C) {
    using L = timed_path_value_at_label;
    switch (const L at = GUEST_LABEL(timed_path_value_at)) {
    case L::at_088712D0:
        ctx.setf(0, value_at(ctx, ctx.a0(), ctx.getf(12)));
        break;
    case L::at_08871358:
    case L::at_08871368:
    case L::at_0887136C:
        label_fatal(ctx, at);
    }
}

// a0 track: f0 = the value at the image's base time.
GUEST_FUNCTION(timed_path_base_value, 0x088713C4) {
    ctx.setf(0, value_at(ctx, ctx.a0(), entry::timed_path_base_value_time.get()));
}

// a0 track: f0 = the first of the two sample times.
GUEST_FUNCTION(timed_path_first_sample_time, 0x088713E8) { ctx.setf(0, sample_times(ctx.a0()).first); }

// a0 track, a1 first out, a2 second out (floats): f0 = the first.
GUEST_FUNCTION(timed_path_sample_times, 0x0887151C) {
    const SampleTimes s = sample_times(ctx.a0());
    wrf(ctx.a1(), s.first);
    wrf(ctx.a2(), s.second);
    ctx.setf(0, s.first);
}

// a0 track, a1 position out at the first sample time, a2 at the second.
GUEST_FUNCTION(timed_path_eval_sample_pair, 0x0887140C) {
    const u32 t = ctx.a0(), a = ctx.a1(), b = ctx.a2();
    const SampleTimes s = sample_times(t);
    eval_at_time(ctx, t, a, 0u, s.first);
    eval_at_time(ctx, t, b, 0u, s.second);
}

// a0 track, a1 type (low 16 bits): the track's kinds, then its record's.
GUEST_REGION(timed_path_is_kind, 0x0887156C, 0x088715AC) {
    using L = timed_path_is_kind_label;
    switch (const L at = GUEST_LABEL(timed_path_is_kind)) {
    case L::at_0887156C: {
        const u32 t = ctx.a0(), type = ctx.a1(), low = type & 0xFFFFu;
        if (low == tptrack::TYPE_ID || low == pathtrack::TYPE_ID || low == pnode::TYPE_ID) ctx.v0() = 1;
        else ctx.v0() = gcall<entry::logic_link_record_is_kind>(ctx, record_of(t), type);
        break;
    }
    case L::at_088715AC:  // the record's test: where the track is kept is not known
        label_fatal(ctx, at);
    }
}

// f12 a, f13 b, f14 t: f0 = a up to t = 0, b from the image's one on, the blend between.
GUEST_FUNCTION(lerp_clamped, 0x088717A4) {
    const float a = ctx.getf(12), b = ctx.getf(13), t = ctx.getf(14), one = entry::lerp_clamped_one.get();
    ctx.setf(0, t <= 0.0f ? a : t >= one ? b : b * t + (one - t) * a);
}

// The colour copies and the track table.
GUEST_STATIC_INIT(timed_path_file_init, 0x088715EC, 0x088717E8, 0x08871808, 0x08871730, 0x08871768) {
    if (construct) store_scaled_colours(entry::timed_path_colours, entry::timed_path_colour_scale);
    path_file_statics<entry::waypoint_table_init>(ctx, construct, table());
}
