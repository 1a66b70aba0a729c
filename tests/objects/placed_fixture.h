// A placed-object test class for the placed-object tests: its virtual operations record what
// they are asked (visibility, moving, draw, simulation ray tests), report boxes and ray hits
// that a test sets per object, and doubles for the neighbours that are not built yet.
#pragma once
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/placed.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"
#include "game/netlayer/messages/entries.h"

namespace placed_test {
// The class's own table (virtual-base offset 12 bytes before it), its root's table, its table
// of tables, and the addresses its slots run at.
constexpr u32 PVT = 0x09300010u;
constexpr u32 PRVT = 0x09300200u;
constexpr u32 PCTAB = 0x09300300u;
constexpr u32 PFN = 0x09300400u;
constexpr u32 ROOT_AT = placed::size;
constexpr u32 OBJECT_SIZE = ROOT_AT + 36;
constexpr u32 FLAGS_BEFORE = 0xF0F0FF05u;
constexpr u32 TYPE_ID = 0x8030u;

struct State {
    std::map<u32, MinMaxBox> boxes;   // what write_bounds reports
    std::map<u32, float> hits;        // objects a ray meets, at this distance
    std::vector<u32> ray_tested;      // objects whose index ray test ran, in order
    std::function<void(CpuContext&, u32)> during_ray_test;  // runs inside each ray test (object)
    std::map<u32, bool> no_ray;       // roots that take no ray queries
};
inline State g;

inline void say(const std::string& s) { calls().push_back(s); }
inline u32 id_of(u32 obj) { return get(object_root_of(obj, Flavour::shared), oroot::id); }

inline void visibility(CpuContext& ctx, u32) { say("visibility " + std::to_string(id_of(ctx.a0()))); }
inline void moving(CpuContext& ctx, u32) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    say("moving " + std::to_string(id_of(obj)) + " " + std::to_string(m));
    const u32 f = get(obj, placed::flags);
    set(obj, placed::flags, m != 0 ? f | placed::MOVING : f & ~placed::MOVING);
}
inline void write_bounds(CpuContext& ctx, u32) { box_put(ctx.a1(), g.boxes[ctx.a0()]); }
inline void ray_test(CpuContext& ctx, u32) {
    const u32 obj = ctx.a0(), r = ctx.a2();
    g.ray_tested.push_back(obj);
    if (g.during_ray_test) g.during_ray_test(ctx, obj);
    const auto it = g.hits.find(obj);
    const bool hit = it != g.hits.end() && it->second < get(r, qresult::distance);
    if (hit) {
        set(r, qresult::distance, it->second);
        set(r, qresult::object_id, id_of(obj));
    }
    ctx.v0() = hit ? 1u : 0u;
}
// A draw notes whether the render list was open around it.
inline void draw(CpuContext& ctx, u32) {
    say("draw " + std::to_string(id_of(ctx.a0())) + (entry::render_list_open.get() != 0 ? " in list" : ""));
}
inline void sim_ray_test(CpuContext& ctx, u32) { say("sim " + std::to_string(id_of(ctx.a0()))); }
inline void takes_rays(CpuContext& ctx, u32) { ctx.v0() = g.no_ray[ctx.a0()] ? 0u : 1u; }


class PlacedFixture : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        g = State{};
        // The session's second networked setting (the byte the session start copies for a
        // networked session): clear unless a test sets it.
        entry::net_variant_byte.set(0);
        put_word(PVT - SHARED_ROOT_VBASE_BACK, ROOT_AT);
        const std::pair<VOff, GuestFn> own[] = {
            {VT_PLACED_VISIBILITY_CHANGED, visibility}, {VT_PLACED_MOVING_CHANGED, moving},
            {VT_PLACED_WRITE_BOUNDS, write_bounds},     {VT_PLACED_RAY_TEST, ray_test},
            {VT_PLACED_DRAW, draw},                     {VT_SIM_RAY_TEST, sim_ray_test}};
        for (const auto& [off, fn] : own) {
            register_double(PFN + off.bytes, fn);
            put_word(PVT + off.bytes, PFN + off.bytes);
        }
        register_double(PFN + 0x100, takes_rays);
        put_word(PRVT + VT_TAKES_RAY_QUERIES.bytes, PFN + 0x100);
        put_words(PCTAB, {PVT, PVT, PRVT, PRVT});

        entry::quat_unit.set(1.0f);  // the image's constants of the matrix-to-quaternion conversion
        entry::quat_half.set(0.5f);

        // The start-up gives the extrapolation's unit, the Hermite coefficients, the spatial
        // index's half and our node, delay, curve, turn and spatial-index values; the frame
        // clock runs at its normal rate.
        entry::time_scale.set(1.0f);
        assumed_b_objects_stand_in();
    }

    static void boot(CpuContext& ctx) {
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::placed_unit_static_init_fini_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        gcall<entry::objmgr_init>(ctx);
        calls().clear();
    }
    // An object of the test class with its root built, before the placed-object constructor.
    static u32 make_raw(CpuContext& ctx, u32 id) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, OBJECT_SIZE);
        gcall<entry::object_root_ctor>(ctx, o + ROOT_AT);
        set(o + ROOT_AT, oroot::id, id);
        set(o + ROOT_AT, oroot::vtable, PRVT);
        // Entries of type 0 stay pending in the keyed lists: give the class a type id.
        set(o + ROOT_AT, oroot::flags, (get(o + ROOT_AT, oroot::flags) & ~oroot::TYPE_MASK) | TYPE_ID);
        set(o, sroot::vtable, PVT);
        set(o, placed::flags, FLAGS_BEFORE);
        return o;
    }
    static u32 make(CpuContext& ctx, u32 id) {
        const u32 o = make_raw(ctx, id);
        gcall<entry::placed_object_ctor>(ctx, o, PCTAB);
        return o;
    }
    static std::vector<std::string> take_calls() {
        std::vector<std::string> c = calls();
        calls().clear();
        return c;
    }
};
}  // namespace placed_test
