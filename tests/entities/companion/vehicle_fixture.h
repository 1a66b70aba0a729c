// Vehicle companions for the tests of their frame, messages, losses and record: plain objects
// with the class's part offsets, listed in the real id tables, whose class methods note their
// calls in a log.
#pragma once
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/session/messages/entries.h"
#include "tests/replicated/level/region_maker.h"
#include "tests/support/guest_fixture.h"

namespace vehicle_fixture {
constexpr u32 OBJS = 0x09600000u, STRIDE = 0x400, SIM_AT = 0x2A0, ROOT_AT = 0x340, BODY_AT = 0x380;
constexpr u32 VT = 0x09700400u, SIM_VT = 0x09700800u, ROOT_VT = 0x09700C00u, FN = 0x09710000u;
constexpr u32 NO = 999;

inline std::vector<std::string> g_log;
inline std::string s(u32 v) { return std::to_string(v); }
inline u32 id_of(u32 c) { return rd32(c + ROOT_AT + 4); }

class VehicleE : public GuestFixture {
protected:
    u32 next_ = 0;
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        for (u32 t : {u32{entry::entity_id_table}, u32{entry::vehicle_table}, u32{entry::vehicle_state_table},
                      u32{entry::all_objects_table}, u32{entry::member_table},
                      u32{entry::objective_table}})
            id_table_init(ctx, t, 2);  // these tables' statics are not what is tested here
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::ground_companion_type_descriptor);
        gcall<entry::vehicle_companion_register_ctor>(ctx);  // the ground-vehicle companions' table
        put_words(VT - 16, {ROOT_AT, SIM_AT});
        slot(ROOT_VT, 60, [](CpuContext& c, u32) { c.v0() = 1; });
        for (u32 off : {0x1Cu, 0x20u, 0x24u, 0x28u}) slot(ROOT_VT, off, [](CpuContext&, u32) {});  // state changes
        slot(ROOT_VT, 8, [](CpuContext& c, u32) { g_log.push_back("remove " + s(rd32(c.a0() + 4))); });
        slot(SIM_VT, 20, [](CpuContext& c, u32) { c.v0() = c.a0() + 0x40; });  // the position
        slot(SIM_VT, 24, [](CpuContext& c, u32) { c.v0() = c.a0() + 0x50; });  // the rotation
        for (u32 off : {8u, 12u, 116u, 132u, 140u, 180u, 192u, 240u, 244u, 248u})
            slot(VT, off, [](CpuContext& c, u32 at) {
                g_log.push_back("m" + s(at - FN) + " " + s(id_of(c.a0())) + " " + s(c.a1()));
            });
        slot(VT, 112, [](CpuContext& c, u32) { c.v0() = 0; });
    }
    // The object manager's and the regions' start-up, and the regions' class record (once).
    void regions_start() {
        if (regions_started_) return;
        region_maker::open(ctx, [this](u32 at, GuestFn f) { register_double(at, f); }, FN + 0xF00, {{{region_maker::LINK_CATEGORY}, false}});
        regions_started_ = true;
    }
    // A region linked to `linked` in the linked zones' category, whose one shape is a box of size
    // `size` around `centre`.
    u32 linked_region(u32 linked, Vec3 centre = Vec3{0, 0, 0}, Vec3 size = Vec3{1, 1, 1}) {
        regions_start();
        const u32 r = region_maker::make(ctx, 0, 1, linked);
        region_maker::add_box_around(ctx, r, centre, size);
        region_maker::file(ctx, r);
        return r;
    }
    bool regions_started_ = false;
    void slot(u32 vt, u32 off, GuestFn fn) {
        const u32 at = FN + (vt - VT) + off;
        register_double(at, fn);
        put_word(vt + off, at);
    }
    // A vehicle companion with 100 of 200 hit points and no body, alone in its ring, in table N.
    u32 vehicle(u32 id, u16 type = 0x8003) {
        const u32 v = OBJS + STRIDE * next_++;
        guest_fill(v, 0, STRIDE);
        put_word(v, VT);
        put_word(v + SIM_AT, SIM_VT);
        put_word(v + ROOT_AT, ROOT_VT);
        put_word(v + ROOT_AT + 4, id);
        set(v + ROOT_AT, oroot::type_id, type);
        put_float(v + SIM_AT + 40, 100.0f);
        put_float(v + SIM_AT + 44, 200.0f);
        namespace vc = vehicle_companion;
        set(v, companion::controller_id, NO);
        set(v, companion::team, 4u);
        for (u32 off = vc::occupant.offset; off <= vc::word328.offset; off += 4) put_word(v + off, NO);
        set(v, vc::delayed_occupant, NO);
        set(v, vc::link_target, NO);
        set(v, vc::ring_size, 1u);
        set(v, vc::ring_next, id);
        set(v, vc::ring_head, id);
        id_table_insert(ctx, entry::vehicle_table, v, Flavour::id_vbase);
        return v;
    }
    // Joins the vehicles into one ring headed by the first; the seats also go into the
    // ground-vehicle table.
    void ring(std::initializer_list<u32> members) {
        namespace vc = vehicle_companion;
        const std::vector<u32> m(members);
        for (size_t i = 0; i < m.size(); ++i) {
            set(m[i], vc::ring_size, (u32)m.size());
            set(m[i], vc::ring_head, id_of(m[0]));
            set(m[i], vc::ring_next, id_of(m[(i + 1) % m.size()]));
            if (i != 0) id_table_insert(ctx, entry::ground_vehicle_companions_by_id, m[i], Flavour::id_vbase);
        }
    }
    // An object of table `t` found by the id at its +4 (table F) or its root part (the others).
    u32 plain(u32 t, u32 id) {
        const u32 o = OBJS + STRIDE * next_++;
        guest_fill(o, 0, STRIDE);
        put_word(o, VT);
        put_word(o + SIM_AT, SIM_VT);
        put_word(o + ROOT_AT, ROOT_VT);
        put_word(o + 4, id);
        put_word(o + ROOT_AT + 4, id);
        set(o, companion::controller_id, NO);
        id_table_insert(ctx, t, o, t == entry::all_objects_table ? Flavour::game : Flavour::id_vbase);
        return o;
    }
    void give_body(u32 v) { put_word(v + SIM_AT + 4, v + BODY_AT); }
};
}  // namespace vehicle_fixture
