// The sensor classes: the common base, the stimulus sensor (percepts rebuilt from the stimulus
// board each update), the notify sensor (percepts refreshed by notifications, dropped when they
// grow old) and the view sensor (a view pyramid and its geometric tests), with the small id
// table the last two keep their percepts in.
#include <cmath>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/sensors.h"
#include "game/logic/core/stimulus_board.h"
#include "game/logic/pool/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/render/render_context.h"

namespace {
constexpr u32 NO_VERSION = 0xFFFFFFFFu;  // what a version word reads as when the stream gives none

u32 percept_pool() { return entry::percept_pool.get(); }
u32 next_serial() {
    const u32 s = entry::percept_serial.get() + 1;
    entry::percept_serial.set(s);
    return s;
}
// After the logic module's shutdown there is no pool: a percept handed back then is dropped.
void free_percept(CpuContext& ctx, u32 p) {
    if (const u32 pool = percept_pool()) gcall<entry::pool_free>(ctx, pool, p);
}

// The base's constructor steps: both vectors from the image's zero vector, the owner, off.
void sensor_base_init(u32 s, u32 owner, u32 table) {
    const Vec3 zero = vec3_at(entry::vec3_zero);
    vec3_put(s + sensor::position, zero);
    vec3_put(s + sensor::facing, zero);
    set(s, sensor::owner, owner);
    set(s, sensor::gain, 0.0f);
    set(s, sensor::vtable, table);
}

u32 read_version(CpuContext& ctx, u32 stream) { return stream_word(ctx, stream, NO_VERSION); }

// The record every base sensor class loads and saves: version 0, then its range.
void load_range(CpuContext& ctx, u32 stream, u32 range_addr) {
    if (read_version(ctx, stream) == sensor::SAVE_VERSION) gcall<entry::stream_read_u32>(ctx, stream, range_addr);
}
void save_range(CpuContext& ctx, u32 stream, float range) {
    gcall<entry::stream_write_u32>(ctx, stream, sensor::SAVE_VERSION);
    gcall<entry::stream_write_f32>(ctx, stream, range);
}

// ---- The percept tables --------------------------------------------------------------------------

bool table_remove(CpuContext& ctx, u32 table, u32 obj) { return obj != 0 && id_table_remove(ctx, table, obj, Flavour::game); }

// Every percept of the table taken out and given back to the pool.
void table_drop_all(CpuContext& ctx, u32 table) {
    LoopBound bound("percept table", DLIST_WALK_LIMIT);
    for (IdIter it = percept_table_first(table); it.node != 0;) {
        bound.step();
        const u32 p = get(it.node, idnode::item);
        percept_table_step(it);
        table_remove(ctx, table, p);
        free_percept(ctx, p);
    }
}

// A table sensor's destructor: its percepts, its entries and its bucket array go.
void table_sensor_destroy(CpuContext& ctx, u32 s, u32 table, u32 own_vtable) {
    set(s, sensor::vtable, own_vtable);
    table_drop_all(ctx, table);
    gcall<entry::id_table_clear_s>(ctx, table);
    if (const u32 buckets = get(table, idtab::buckets)) gcall<entry::cxx_operator_delete_array>(ctx, buckets);
    set(s, sensor::vtable, u32{entry::sensor_vtable});
}

// ---- The stimulus sensor -------------------------------------------------------------------------

u32 percepts_of(u32 s) { return s + stimulus_sensor::percepts; }

void stimulus_ctor(u32 s, u32 owner, float range) {
    sensor_base_init(s, owner, u32{entry::stimulus_sensor_vtable});
    set(s, sensor::range, range);
    dlist_init(percepts_of(s), 0u, 0u);
}

void stimulus_clear(CpuContext& ctx, u32 s) { dlist_give_back_all(ctx, percepts_of(s), percept_pool(), "stimulus sensor percepts"); }

void stimulus_destroy(CpuContext& ctx, u32 s) {
    set(s, sensor::vtable, u32{entry::stimulus_sensor_vtable});
    stimulus_clear(ctx, s);
    gcall<entry::dlist_clear>(ctx, percepts_of(s));
    set(s, sensor::vtable, u32{entry::sensor_vtable});
}

// ---- The notify and view sensors -----------------------------------------------------------------

void notify_ctor(CpuContext& ctx, u32 s, u32 owner, float range) {
    sensor_base_init(s, owner, u32{entry::notify_sensor_vtable});
    set(s, sensor::range, range);
    gcall<entry::id_table_init_s>(ctx, s + notify_sensor::table, PERCEPT_TABLE_LOG2);
}

// The half-angle's tangent, as the vector unit works it out: sine over cosine in quarter turns.
float half_angle_tan(float radians) {
    const float q = radians * vq::TURNS_PER_RADIAN;
    return vq::sin_q(q) / vq::cos_q(q);
}

void view_ctor(CpuContext& ctx, u32 s, u32 owner, float angle, float range) {
    sensor_base_init(s, owner, u32{entry::view_sensor_vtable});
    set(s, view_sensor::tan_side, half_angle_tan(angle));
    set(s, view_sensor::tan_down, half_angle_tan(angle));
    set(s, view_sensor::tan_up, half_angle_tan(angle));
    set(s, view_sensor::range, range);
    gcall<entry::id_table_init_s>(ctx, s + view_sensor::table, PERCEPT_TABLE_LOG2);
}

bool view_contains(u32 s, Vec3 p) {
    if (p.z < 0.0f) return false;
    const float side = get(s, view_sensor::tan_side);
    if (p.x - p.z * side > 0.0f) return false;
    if (-p.x - p.z * side > 0.0f) return false;
    const float t = p.y < 0.0f ? get(s, view_sensor::tan_down) : get(s, view_sensor::tan_up);
    return std::fabs(p.y) - p.z * t <= 0.0f;
}
}  // namespace

u32 percept_new(CpuContext& ctx) {
    const u32 pool = percept_pool();
    if (pool == 0) return 0;
    const u32 p = gcall<entry::pool_alloc>(ctx, pool);
    if (p == 0) return 0;
    set(p, percept::serial, next_serial());
    return p;
}

IdIter percept_table_first(u32 table) {
    IdIter it{table, 0, 0};
    percept_table_step(it);
    return it;
}

void percept_table_step(IdIter& it) {
    const u32 size = get(it.table, idtab::size);
    if (it.node != 0) {
        it.node = get(it.node, idnode::next);
        if (it.node != 0) return;
        ++it.bucket;  // the chain ended: the search goes on with the next bucket
    }
    // Without an entry the search starts at the current bucket; it ends at the first bucket
    // with a chain, or with the index at the bucket count.
    const u32 buckets = get(it.table, idtab::buckets);
    for (; it.bucket < size; ++it.bucket) {
        it.node = rd32(buckets + 4 * it.bucket);
        if (it.node != 0) return;
    }
}

// ---- Sensor base and the default method bodies of the sensor and sensor-set tables ------------------

// a0 sensor: the base's table back in place; v0 = the sensor.
GUEST_FUNCTION(sensor_dtor, 0x08BCA464) {
    set(ctx.a0(), sensor::vtable, u32{entry::sensor_vtable});
    ctx.v0() = ctx.a0();
}

// a0 sensor: as the destructor, then freed.
GUEST_FUNCTION(sensor_delete, 0x08BCA474) {
    const u32 s = ctx.a0();
    set(s, sensor::vtable, u32{entry::sensor_vtable});
    gcall<entry::cxx_operator_delete>(ctx, s);
}

// Methods the classes' tables leave empty.
GUEST_COPIES(sensor_method_nothing, 0x08BCA434, 0x08BCA43C, 0x08BCA444, 0x08BCA44C, 0x08BCA45C, 0x08BCA554, 0x089671BC, 0x08BCA830, 0x08BCA838) {}

// Methods the classes' tables answer with 0 (no percept, nothing rejected, nothing found).
GUEST_COPIES(sensor_method_zero, 0x08BCA454, 0x08BCA55C, 0x089671C4) { ctx.v0() = 0; }

// ---- The percept tables' operations ----------------------------------------------------------------

// a0 table, a1 object; v0 = 1 when its entry was unlinked (or, while the table is locked,
// marked), 0 when no entry holds that object or the object is 0.
GUEST_FUNCTION(id_table_remove_s, 0x08BCA564) { ctx.v0() = table_remove(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 table, a1 log2 of the number of buckets: an empty table with its bucket array.
GUEST_FUNCTION(id_table_init_s, 0x08BCA638) { id_table_init(ctx, ctx.a0(), ctx.a1()); }

// a0 table: every entry freed (the objects are not touched); the bucket array stays.
GUEST_FUNCTION(id_table_clear_s, 0x08BCA6A8) {
    const u32 table = ctx.a0();
    if (get(table, idtab::buckets) != 0) id_table_clear(ctx, table);
    set(table, idtab::count, 0u);
}

// a0 iterator {table, bucket, entry}: on to the next entry, marked or not.
GUEST_FUNCTION(id_table_iter_next_s, 0x08BCA75C) {
    const u32 at = ctx.a0();
    IdIter it{get(at, idtab_iter::table), get(at, idtab_iter::bucket), get(at, idtab_iter::entry)};
    percept_table_step(it);
    set(at, idtab_iter::bucket, it.bucket);
    set(at, idtab_iter::entry, it.node);
}

// a0 table, a1 source id; v0 = the first unmarked percept with that id, or 0 (also for 999).
GUEST_FUNCTION(id_table_find_s, 0x08BCA7CC) { ctx.v0() = id_table_find(ctx.a0(), ctx.a1(), false, Flavour::game); }

// ---- Stimulus sensor -----------------------------------------------------------------------------

// a0 sensor, a1 owner: the sensor-set factory's form.
GUEST_FUNCTION(stimulus_sensor_ctor, 0x08966008) { stimulus_ctor(ctx.a0(), ctx.a1(), entry::stimulus_sensor_range.get()); }

// a0 sensor, a1 owner: the subclasses' form (another starting range).
GUEST_FUNCTION(stimulus_sensor_ctor_b, 0x08965F8C) { stimulus_ctor(ctx.a0(), ctx.a1(), entry::stimulus_sensor_range_b.get()); }

// a0 sensor: its percepts go back to the pool.
GUEST_COPIES(stimulus_sensor_dtor, 0x08966084, 0x089660C8) { stimulus_destroy(ctx, ctx.a0()); }

// a0 sensor: destroyed, then freed.
GUEST_FUNCTION(stimulus_sensor_delete, 0x0896610C) {
    const u32 s = ctx.a0();
    stimulus_destroy(ctx, s);
    gcall<entry::cxx_operator_delete>(ctx, s);
}

// a0 sensor: every percept off the list and back in the pool.
GUEST_FUNCTION(stimulus_sensor_clear, 0x08966570) { stimulus_clear(ctx, ctx.a0()); }

// a0 sensor, a1 stream.
GUEST_FUNCTION(stimulus_sensor_load, 0x08966158) { load_range(ctx, ctx.a1(), sensor::range.at(ctx.a0())); }

// a0 sensor, a1 stream.
GUEST_FUNCTION(stimulus_sensor_save, 0x089661B4) { save_range(ctx, ctx.a1(), get(ctx.a0(), sensor::range)); }

// a0 sensor (f12 not used): the list rebuilt from the board, one percept per stimulus that the
// filter slot keeps. The board runs newest first and each percept goes in at the head, so the
// oldest kept stimulus ends at the head.
GUEST_FUNCTION(stimulus_sensor_update, 0x089661F8) {
    const u32 s = ctx.a0();
    stimulus_clear(ctx, s);
    if (get(s, sensor::gain) * get(s, sensor::range) == 0.0f) return;
    const u32 board = entry::g_stimulus_board.get();
    if (board == 0) return;
    const Vec3 at = vec3_at(s + sensor::position);
    LoopBound bound("stimulus board", DLIST_WALK_LIMIT);
    for (u32 n = get(board + stimulus_board::stimuli, dlist::head); n != 0;) {
        bound.step();
        const u32 st = get(n, dlist_node::value);
        n = get(n, dlist_node::next);
        if (gcall_virtual(ctx, s, sensor::STIMULUS_FILTER, st) != 0) continue;
        const Vec3 d = Vec3{get(st, stimulus::x), get(st, stimulus::y), get(st, stimulus::z)} - at;
        const float q = d.x * d.x + d.y * d.y + d.z * d.z;
        float len = 0.0f;
        Vec3 dir = d;
        if (q != 0.0f) {
            len = std::sqrt(std::fabs(q));
            dir = d * (1.0f / len);
        }
        const u32 p = gcall<entry::pool_alloc>(ctx, percept_pool());
        if (p == 0) continue;
        set(p, percept::serial, next_serial());
        set(p, percept::source_id, get(st, stimulus::source_id));
        set(p, percept::kind, get(st, stimulus::kind));
        set(p, percept::origin, percept::ORIGIN_BOARD);
        set(p, percept::tag, get(st, stimulus::tag_a));
        set(p, percept::age, 0.0f);
        set(p, percept::spare, 0.0f);
        vec3_put(p + percept::where, Vec3{get(st, stimulus::x), get(st, stimulus::y), get(st, stimulus::z)});
        vec3_put(p + percept::direction, dir);
        set(p, percept::distance, len);
        set(p, percept::tag2, get(st, stimulus::tag_b));
        dlist_push_front(ctx, percepts_of(s), p);
    }
}

// a0 sensor, a1 stimulus; v0 = 1 when it lies beyond range x gain x strength (the limit itself
// is inside).
GUEST_FUNCTION(stimulus_sensor_reject, 0x089664DC) {
    const u32 s = ctx.a0(), st = ctx.a1();
    const float r = get(s, sensor::range) * (get(s, sensor::gain) * get(st, stimulus::strength));
    const Vec3 d = Vec3{get(st, stimulus::x), get(st, stimulus::y), get(st, stimulus::z)} - vec3_at(s + sensor::position);
    ctx.v0() = d.x * d.x + d.y * d.y + d.z * d.z > r * r ? 1u : 0u;
}

// ---- Notify sensor ---------------------------------------------------------------------------------

// a0 sensor, a1 owner: the sensor-set factory's form.
GUEST_FUNCTION(notify_sensor_ctor, 0x08966724) { notify_ctor(ctx, ctx.a0(), ctx.a1(), entry::notify_sensor_range.get()); }

// a0 sensor, a1 owner: the subclasses' form.
GUEST_FUNCTION(notify_sensor_ctor_b, 0x08966650) { notify_ctor(ctx, ctx.a0(), ctx.a1(), entry::notify_sensor_range_b.get()); }

// a0 sensor.
GUEST_COPIES(notify_sensor_dtor, 0x089667AC, 0x0896680C) {
    const u32 s = ctx.a0();
    table_sensor_destroy(ctx, s, s + notify_sensor::table, u32{entry::notify_sensor_vtable});
}

// a0 sensor: destroyed, then freed.
GUEST_FUNCTION(notify_sensor_delete, 0x0896686C) {
    const u32 s = ctx.a0();
    table_sensor_destroy(ctx, s, s + notify_sensor::table, u32{entry::notify_sensor_vtable});
    gcall<entry::cxx_operator_delete>(ctx, s);
}

// a0 sensor, a1 stream.
GUEST_FUNCTION(notify_sensor_load, 0x089668D4) { load_range(ctx, ctx.a1(), sensor::range.at(ctx.a0())); }

// a0 sensor, a1 stream.
GUEST_FUNCTION(notify_sensor_save, 0x08966930) { save_range(ctx, ctx.a1(), get(ctx.a0(), sensor::range)); }

// a0 sensor, f12 dt: every percept ages; one that reaches the image's maximum age goes.
GUEST_FUNCTION(notify_sensor_update, 0x08966974) {
    const u32 s = ctx.a0(), table = s + notify_sensor::table;
    const float dt = ctx.getf(12);
    LoopBound bound("percept table", DLIST_WALK_LIMIT);
    for (IdIter it = percept_table_first(table); it.node != 0;) {
        bound.step();
        const u32 p = get(it.node, idnode::item);
        const float age = get(p, percept::age) + dt;
        set(p, percept::age, age);
        percept_table_step(it);
        // Read each time: another sensor factory overwrites this limit.
        if (entry::percept_max_age.get() <= age) {
            table_remove(ctx, table, p);
            free_percept(ctx, p);
        }
    }
}

// a0 sensor, a1 percept; v0 = 0: nothing is rejected.
GUEST_FUNCTION(notify_sensor_accept_all, 0x08966A70) { ctx.v0() = 0; }

// a0 sensor, a1 source id, a2 kind, a3 position, t0 vector, t1 tag, f13 value (f12 is not
// read): a new percept, or the one already held for the source id refreshed. Source id 999 is
// never merged.
GUEST_FUNCTION(notify_sensor_notify, 0x08966A78) {
    const u32 s = ctx.a0(), source = ctx.a1(), kind = ctx.a2(), pos = ctx.a3(), vec = ctx.t0(), tag = ctx.t1();
    const float value = ctx.getf(13);
    const u32 table = s + notify_sensor::table;
    const u32 p = gcall<entry::pool_alloc>(ctx, percept_pool());
    if (p == 0) return;
    const Vec3 where = vec3_at(pos), dir = vec3_at(vec);
    set(p, percept::serial, next_serial());
    set(p, percept::source_id, source);
    set(p, percept::kind, kind);
    set(p, percept::origin, percept::ORIGIN_NOTIFY);
    set(p, percept::tag, tag);
    set(p, percept::age, 0.0f);
    set(p, percept::spare, 0.0f);
    vec3_put(p + percept::where, where);
    vec3_put(p + percept::direction, dir);
    set(p, percept::distance, value);
    set(p, percept::tag2, 0u);
    if (gcall_virtual(ctx, s, sensor::PERCEPT_FILTER, p) != 0) {
        free_percept(ctx, p);
        return;
    }
    if (source != OBJECT_ID_NONE) {
        if (const u32 held = id_table_find(table, source, false, Flavour::game)) {
            free_percept(ctx, p);
            set(held, percept::age, 0.0f);
            vec3_put(held + percept::where, where);
            vec3_put(held + percept::direction, dir);
            set(held, percept::tag, tag);
            set(held, percept::distance, value);
            return;
        }
    }
    id_table_push(ctx, table, p, source);
}

// a0 sensor; v0 = 1 when range x gain is 0.
GUEST_FUNCTION(notify_sensor_is_off, 0x08966D10) {
    const u32 s = ctx.a0();
    ctx.v0() = get(s, sensor::range) * get(s, sensor::gain) == 0.0f ? 1u : 0u;
}

// a0 sensor: every percept out of the table and back in the pool.
GUEST_FUNCTION(notify_sensor_clear, 0x08966D3C) { table_drop_all(ctx, ctx.a0() + notify_sensor::table); }

// ---- View sensor -----------------------------------------------------------------------------------

// a0 sensor, a1 owner: the sensor-set factory's form.
GUEST_FUNCTION(view_sensor_ctor, 0x08966F04) {
    view_ctor(ctx, ctx.a0(), ctx.a1(), entry::view_sensor_angle.get(), entry::view_sensor_range.get());
}

// a0 sensor, a1 owner: the subclasses' form.
GUEST_FUNCTION(view_sensor_ctor_b, 0x08966DC8) {
    view_ctor(ctx, ctx.a0(), ctx.a1(), entry::view_sensor_angle_b.get(), entry::view_sensor_range_b.get());
}

// a0 sensor.
GUEST_COPIES(view_sensor_dtor, 0x08966FF4, 0x08967054) {
    const u32 s = ctx.a0();
    table_sensor_destroy(ctx, s, s + view_sensor::table, u32{entry::view_sensor_vtable});
}

// a0 sensor: destroyed, then freed.
GUEST_FUNCTION(view_sensor_delete, 0x089670B4) {
    const u32 s = ctx.a0();
    table_sensor_destroy(ctx, s, s + view_sensor::table, u32{entry::view_sensor_vtable});
    gcall<entry::cxx_operator_delete>(ctx, s);
}

// a0 sensor, a1 stream.
GUEST_FUNCTION(view_sensor_load, 0x0896711C) { load_range(ctx, ctx.a1(), view_sensor::range.at(ctx.a0())); }

// a0 sensor, a1 stream.
GUEST_FUNCTION(view_sensor_save, 0x08967178) { save_range(ctx, ctx.a1(), get(ctx.a0(), view_sensor::range)); }

// a0 sensor, f12 distance; v0 = 1 when it lies beyond range x gain.
GUEST_FUNCTION(view_sensor_beyond_range, 0x089671CC) {
    const u32 s = ctx.a0();
    ctx.v0() = get(s, view_sensor::range) * get(s, sensor::gain) < ctx.getf(12) ? 1u : 0u;
}

// a0 sensor, a1 world-space vector from the sensor; v0 = 1 when it points outside the pyramid.
// The vector is turned into the sensor's frame (z along the facing) and handed to the view test.
GUEST_FUNCTION(view_sensor_outside, 0x089671F4) {
    const u32 s = ctx.a0();
    const Vec3 v = vec3_at(ctx.a1());
    GuestFrame frame(ctx, 48);
    const u32 m = frame.base(), local = m + 36;
    gcall<entry::basis_from_direction>(ctx, m, s + sensor::facing);
    float e[9];
    for (u32 i = 0; i < 9; ++i) e[i] = rdf(m + 4 * i);
    vec3_put(local, Vec3{e[0] * v.x + e[3] * v.y + e[6] * v.z, e[1] * v.x + e[4] * v.y + e[7] * v.z,
                         e[2] * v.x + e[5] * v.y + e[8] * v.z});
    ctx.v0() = gcall_virtual(ctx, s, sensor::VIEW_TEST, local) != 0 ? 0u : 1u;
}

// a0 sensor, a1 point in the sensor's frame; v0 = 1 inside the pyramid (the apex counts).
GUEST_FUNCTION(view_sensor_contains, 0x08967310) { ctx.v0() = view_contains(ctx.a0(), vec3_at(ctx.a1())) ? 1u : 0u; }

// a0 sensor: every percept out of the table and back in the pool.
GUEST_FUNCTION(view_sensor_clear, 0x089673A4) { table_drop_all(ctx, ctx.a0() + view_sensor::table); }
