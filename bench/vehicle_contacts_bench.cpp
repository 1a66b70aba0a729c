// The vehicle contact walk for 16 locally steered vehicles, each with 8 touching bodies (other
// vehicles, found through the object-id table and answered through the image's response table
// with the vehicle's own damage) and 8 level surfaces met head-on. Every contact reaches the
// impact damage, whose threshold (a small host method of the test class) lies above any impact,
// so no message is sent. The second benchmark is the same walk written natively over host
// records of the same shape, the yardstick for the first.
//   ondrel_bench --benchmark_filter=VehicleContacts
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "runtime/core/float_math.h"
#include "game/replicated/base/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/gameplay/entries.h"
#include "game/objects/objects.h"
#include "game/simulation/sim_records.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
using namespace vehicle;

constexpr u32 DATA = 0x09200000u;
constexpr u32 FN = 0x08A32000u;  // code addresses of the test class's methods
constexpr u32 FN_ROTATION = FN, FN_THRESHOLD = FN + 16, FN_ANGLE = FN + 32, FN_ZERO = FN + 48;
constexpr u32 VEHICLES = DATA + 0x1000, VEH_SPAN = 0x800, TABLE = DATA;
constexpr u32 RECORDS = DATA + 0x20000;  // handles, bodies and the contact entries
constexpr u32 COUNT = 16, PER_LIST = 8;
constexpr u32 MODEL_AT = size, ID_AT = size + 300, ROT_AT = 0x700;
constexpr u32 GROUND = 0x8010, OWN_DAMAGE = 0x08A73F40u;

u32 vehicle(u32 i) { return VEHICLES + VEH_SPAN * i; }
u32 id_of_index(u32 i) { return 200 + i; }

void rotation(CpuContext& c, u32) { c.v0() = c.a0() + ROT_AT; }
void threshold(CpuContext& c, u32) { c.setf(0, 1.0e30f); }
void angle_limit(CpuContext& c, u32) { c.setf(0, 4.0f); }
void answer_zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN_ROTATION, rotation}, {FN_THRESHOLD, threshold}, {FN_ANGLE, angle_limit},
                               {FN_ZERO, answer_zero}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

void build(CpuContext& ctx) {
    guest_fill(TABLE - 0x20, 0, 0x800);
    wr32(TABLE - 12, MODEL_AT);
    wr32(TABLE - 16, ID_AT);
    for (u32 slot = 0; slot < 0x300; slot += 4) wr32(TABLE + slot, FN_ZERO);
    wr32(TABLE + controllable::vslot::rotation.bytes, FN_ROTATION);
    wr32(TABLE + 712, FN_ANGLE);
    wr32(TABLE + 716, FN_THRESHOLD);
    for (u32 i = 0; i < 27; ++i) image_table_put(entry::body_contact_responses + 4 * i, {OWN_DAMAGE});
    entry::surface_forward_probe.set(1.0f);
    entry::surface_cosine_floor.set(-1.0f);
    entry::impact_amount_cap.set(50.0f);
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics_ctor>(ctx);  // the world objects' tables, as the start-up makes them
    u32 rec = RECORDS;
    auto take = [&](u32 bytes) {
        const u32 r = rec;
        guest_fill(r, 0, bytes);
        rec += (bytes + 15) & ~15u;
        return r;
    };
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 v = vehicle(i);
        guest_fill(v, 0, VEH_SPAN);
        set(v, world_obj::vtable, TABLE);
        set(v + ID_AT, oroot::vtable, TABLE);
        set(v + ID_AT, oroot::id, id_of_index(i));
        set(v + ID_AT, oroot::type_id, (u16)GROUND);
        set(v, controllable::control_flags, controllable::LOCAL_CONTROL);
        set(v, group_id, OBJECT_ID_NONE);
        set(v, body_link_id, OBJECT_ID_NONE);
        vec3_put(v + local_velocity, {0.0f, 0.0f, 3.0f});
        for (u32 k = 0; k < 9; ++k) wrf(v + ROT_AT + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        id_table_insert(ctx, entry::object_id_table, v, Flavour::id_vbase);
        // The simulation's records as its last step left them.
        const u32 handle = take(simhandle::size), body = take(simbody::size);
        set(handle, simhandle::body, body);
        set(v, world_obj::sim_handle, handle);
        u32 prev = 0;
        for (u32 k = 0; k < PER_LIST; ++k) {
            const u32 e = take(12);
            wr32(e + 4, id_of_index((i + k + 1) % COUNT));
            if (prev != 0) wr32(prev + 8, e);
            else set(body, simbody::body_touches, e);
            prev = e;
        }
        prev = 0;
        for (u32 k = 0; k < PER_LIST; ++k) {
            const u32 e = take(24);
            vec3_put(e, {0.0f, 0.0f, -1.0f});
            if (prev != 0) wr32(prev + 20, e);
            else set(body, simbody::surface_touches, e);
            prev = e;
        }
    }
}

void BM_VehicleContacts(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    // Built callees are called directly, as in a real run.
    dispatch_route_built_calls(false);
    for (auto _ : st)
        for (u32 i = 0; i < COUNT; ++i) gcall<entry::vehicle_contacts_process>(ctx, vehicle(i));
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_VehicleContacts);

// The same walk natively: per vehicle the enable test, the holder check, the body list with a
// bucket-chain lookup of each partner by id, its type's response through a table of function
// pointers and the impact routine's flag tests and threshold method; then the surface list with
// the rotation method, the forward axis, the cosine's clamps, the arc sine and the angle method.
// The arc sine is the project's own (FloatMath), as every port of this code must use to give the
// same bits on every host; the host library's would make the yardstick cheaper than any port.
struct NVehicle;
using Response = void (*)(NVehicle&, NVehicle&, float);
struct NBodyTouch {
    u32 owner;
    NBodyTouch* next;
};
struct NSurfaceTouch {
    float n[3];
    NSurfaceTouch* next;
};
struct NVehicle {
    u32 id, type, flags = controllable::LOCAL_CONTROL, vflags = 0, vflags_b = 0, effect = 0, link = OBJECT_ID_NONE;
    float vel[3] = {0, 0, 3}, floor = 0, max_health = 1, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool has_body = true;
    const float* (*rotation)(const NVehicle&);
    float (*threshold)(const NVehicle&, u32, float);
    float (*angle)(const NVehicle&);
    NBodyTouch* bodies = nullptr;
    NSurfaceTouch* surfaces = nullptr;
    NVehicle* chain = nullptr;  // next in its id bucket
};
u32 g_damaged = 0;
void impact(NVehicle& v, u32 partner, float amount) {
    if (v.effect != 0 && (v.vflags & 0x80000) == 0) return;
    if (v.threshold(v, partner, amount) > amount) return;
    ++g_damaged;
}
float speed(const NVehicle& v) {
    const float s = std::sqrt(v.vel[0] * v.vel[0] + v.vel[1] * v.vel[1] + v.vel[2] * v.vel[2]);
    return s >= v.floor ? s : v.floor;
}
void own_damage(NVehicle& self, NVehicle& other, float amount) { impact(self, other.id, amount); }

void BM_VehicleContactsNativeLoop(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    std::vector<NVehicle> vs(COUNT);
    std::vector<NBodyTouch> bodies(COUNT * PER_LIST);
    std::vector<NSurfaceTouch> surfaces(COUNT * PER_LIST);
    NVehicle* buckets[16] = {};
    Response responses[27];
    for (Response& r : responses) r = own_damage;
    for (u32 i = 0; i < COUNT; ++i) {
        NVehicle& v = vs[i];
        v.id = id_of_index(i);
        v.type = GROUND;
        v.rotation = [](const NVehicle& n) { return static_cast<const float*>(n.rot); };
        v.threshold = [](const NVehicle&, u32, float) { return 1.0e30f; };
        v.angle = [](const NVehicle&) { return 4.0f; };
        v.chain = buckets[v.id & 15];
        buckets[v.id & 15] = &v;
        for (u32 k = 0; k < PER_LIST; ++k) {
            bodies[i * PER_LIST + k] = {id_of_index((i + k + 1) % COUNT), k + 1 < PER_LIST ? &bodies[i * PER_LIST + k + 1] : nullptr};
            surfaces[i * PER_LIST + k] = {{0, 0, -1}, k + 1 < PER_LIST ? &surfaces[i * PER_LIST + k + 1] : nullptr};
        }
        v.bodies = &bodies[i * PER_LIST];
        v.surfaces = &surfaces[i * PER_LIST];
    }
    const float cap = 50.0f, probe = 1.0f, floor = -1.0f, half_pi = 1.5707964f;
    for (auto _ : st) {
        for (NVehicle& v : vs) {
            if (!v.has_body || (v.flags & controllable::LOCAL_CONTROL) == 0) continue;
            for (NBodyTouch* e = v.bodies; e != nullptr; e = e->next) {
                NVehicle* o = buckets[e->owner & 15];
                while (o != nullptr && o->id != e->owner) o = o->chain;
                if (v.effect != 0) impact(v, e->owner, 0.0f);
                if (o == nullptr) continue;
                float amount = speed(v);
                amount = cap >= amount ? amount : cap;
                const u32 index = o->type - 0x8004u;
                if (index >= 27) impact(v, e->owner, amount);
                else responses[index](v, *o, amount);
            }
            if ((v.vflags & 0x20000) != 0 || (v.vflags_b & 0x8) != 0) continue;
            for (NSurfaceTouch* e = v.surfaces; e != nullptr; e = e->next) {
                const float* r = v.rotation(v);
                const float c0 = -(r[2] * probe * e->n[0] + r[5] * probe * e->n[1] + r[8] * probe * e->n[2]);
                float c = c0 >= floor ? c0 : floor;
                c = probe >= c ? c : probe;
                c = c > 1.0f ? 1.0f : c < -1.0f ? -1.0f : c;
                const float angle = (1.0f - FloatMath::float_asin(c) / half_pi) * half_pi;
                if (v.type != 0x8004 && v.angle(v) < angle && v.effect == 0) continue;
                impact(v, OBJECT_ID_NONE, speed(v));
            }
        }
        bench::consume(g_damaged);
    }
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_VehicleContactsNativeLoop);
}  // namespace
