// What the node classes ask of a receiver's sensor set: whether the owner has noticed something
// it should react to (a fixed chain of sensor and member tests), what a view sensor holds of one
// source, and a facing test.
#include "game/entities/companion/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/core/sensors.h"
#include "game/logic/pool/logic_receiver.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"

namespace {
// A record with a facing vector and a threshold for its dot product.
namespace facing_record {
constexpr u32 facing = 20;  // three floats
constexpr Field<float, 124> threshold;
}  // namespace facing_record

constexpr u32 ITER_LIMIT = 1u << 22;

// The chain of tests; `out_a` and `out_b` are the caller's two bytes.
u32 run_checks(CpuContext& ctx, u32 set_addr, u32 member, u32 out_a, u32 out_b) {
    const u32 view = get(set_addr, sensor_set::view), stim = get(set_addr, sensor_set::stimulus),
              notify = get(set_addr, sensor_set::notify);
    if (view != 0)
        if (const u32 r = gcall<entry::view_sensor_test_1>(ctx, view)) return r;
    if (notify != 0)
        if (const u32 r = gcall<entry::notify_sensor_test_1>(ctx, notify)) return r;
    if (view != 0)
        if (const u32 r = gcall<entry::view_sensor_test_2>(ctx, view)) return r;
    if (const u32 p = gcall<entry::resolve_id300>(ctx, member)) {
        const i32 i = (i32)gcall<entry::weights4_argmax>(ctx, p);
        if (i >= 0)
            if (const u32 r = gcall<entry::weights4_slot_test>(ctx, p, i)) return r;
    }
    if (stim != 0)
        if (const u32 r = gcall<entry::stimulus_sensor_test_1>(ctx, stim)) {
            wr8(out_a, 1);
            return r;
        }
    // The second round runs only with a view sensor. Its notify test would be handed a null
    // sensor by a set that has a view sensor but no notify sensor: it is skipped then.
    if (view != 0) {
        if (notify != 0)
            if (const u32 r = gcall<entry::notify_sensor_test_2>(ctx, notify)) return r;
        if (const u32 r = gcall<entry::view_sensor_test_3>(ctx, view)) return r;
    }
    if (stim == 0) return 0;
    if (const u32 r = gcall<entry::stimulus_sensor_test_2>(ctx, stim)) {
        wr8(out_a, 1);
        return r;
    }
    if (const u32 r = gcall<entry::stimulus_sensor_test_3>(ctx, stim)) {
        wr8(out_b, 1);
        wr8(out_a, 1);
        return r;
    }
    return 0;
}
}  // namespace

// a0 set, a1 out_a byte, a2 out_b byte; v0 = the first non-zero answer of the chain, or 0. The
// bytes say which stimulus test answered; without a receiver or a member both stay untouched.
GUEST_FUNCTION(member_passes_checks, 0x089BF324) {
    const u32 s = ctx.a0(), out_a = ctx.a1(), out_b = ctx.a2();
    ctx.v0() = 0;
    const u32 r = get(s, receiver_sensor_set::receiver);
    if (r == 0) return;
    const u32 member = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, get(r, msg_receiver::owner_id), 1u);
    if (member == 0) return;
    wr8(out_a, 0);
    wr8(out_b, 0);
    ctx.v0() = run_checks(ctx, s, member, out_a, out_b);
}

// a0 view sensor, a1 source id; v0 = the first percept of that source in iteration order, or 0.
// The table stays locked for the walk; the last walker leaving purges what was marked.
GUEST_FUNCTION(view_sensor_percept_of, 0x089C55BC) {
    const u32 table = ctx.a0() + view_sensor::table, id = ctx.a1();
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    u32 found = 0;
    {
        GuestFrame frame(ctx, idtab_iter::size);
        const u32 it = frame.base();
        set(it, idtab_iter::table, table);
        set(it, idtab_iter::bucket, 0u);
        set(it, idtab_iter::entry, 0u);
        gcall<entry::percept_table_iter_next>(ctx, it);
        LoopBound bound("percept table walk", ITER_LIMIT);
        while (const u32 e = get(it, idtab_iter::entry)) {
            bound.step();
            const u32 p = get(e, idnode::item);
            if (get(p, percept::source_id) == id) {
                found = p;
                break;
            }
            gcall<entry::percept_table_iter_next>(ctx, it);
        }
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) gcall<entry::percept_table_purge>(ctx, table);
    ctx.v0() = found;
}

// a0 record, a1 vector; v0 = 1 when the record's facing . vector is above its threshold.
GUEST_FUNCTION(facing_dot_exceeds, 0x089C5694) {
    const u32 rec = ctx.a0();
    const Vec3 d = vec3_at(rec + facing_record::facing), v = vec3_at(ctx.a1());
    float dot = 0.0f;
    dot += d.x * v.x;
    dot += d.y * v.y;
    dot += d.z * v.z;
    ctx.v0() = get(rec, facing_record::threshold) < dot ? 1u : 0u;
}
