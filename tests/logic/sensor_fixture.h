// Test support for the sensors and the receivers built on them: the percept pool, a started
// stimulus board, the image's sensor and sensor-set tables holding the built methods, and
// objects registered in id hash tables of both flavours (id on the object itself, or in the
// virtual base that the object's table names 16 bytes before it).
#pragma once
#include "game/logic/core/sensors.h"
#include "game/logic/core/stimulus_board.h"
#include "game/logic/pool/entries.h"
#include "game/math/fixed_pool.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "tests/logic/logic_fixture.h"

namespace logic_test {
constexpr u32 PERCEPT_POOL = 0x09A00000u;  // the percept pool's record
constexpr u32 OBJECTS = 0x09A10000u;       // test objects, 0x100 bytes apart
constexpr u32 OBJ_VT = 0x09A80000u;        // the test objects' tables, 0x80 apart (address point at +0x20)
constexpr u32 SCRATCH = 0x09A90000u;       // vectors, iterators and bytes handed to the code
constexpr u32 OBJ_VBASE = 0x40;            // where a test object's virtual base lies
constexpr u32 OBJ_PLACE = 0x80;            // where its placement base lies (named 12 bytes back)

inline u32 object_at(u32 i) { return OBJECTS + 0x100 * i; }

// An object whose id and state bits are its own words +4 and +10.
inline u32 direct_object(u32 i, u32 id, bool dead = false) {
    const u32 o = object_at(i);
    for (u32 off = 0; off < 0x100; off += 4) wr32(o + off, 0);
    wr32(o + 4, id);
    wr16(o + 10, dead ? 1 : 0);
    return o;
}

// An object with a table whose word 16 bytes back names its virtual base (id +4, state bits +10)
// and whose word 12 bytes back names its placement base; `slots` (at most 24) go to the table's
// first words.
inline u32 vbase_object(u32 i, u32 id, bool dead = false, std::initializer_list<u32> slots = {}) {
    const u32 o = object_at(i), vt = OBJ_VT + 0x80 * i + 0x20;
    for (u32 off = 0; off < 0x100; off += 4) wr32(o + off, 0);
    for (u32 off = 0; off < 0x80; off += 4) wr32(vt - 0x20 + off, 0);
    wr32(o, vt);
    wr32(vt - 16, OBJ_VBASE);
    wr32(vt - 12, OBJ_PLACE);
    wr32(o + OBJ_VBASE, vt);  // the bases' own table words point at the same table
    wr32(o + OBJ_PLACE, vt);
    wr32(o + OBJ_VBASE + 4, id);
    wr16(o + OBJ_VBASE + 10, dead ? 1 : 0);
    u32 k = 0;
    for (u32 s : slots) wr32(vt + 4 * k++, s);
    return o;
}

inline void id_table_put(CpuContext& ctx, u32 table, std::initializer_list<u32> objs, Flavour f) {
    for (u32 o : objs) id_table_push(ctx, table, o, root_id(o, f));
}

// A node of `table` holding `obj`, or 0.
inline u32 id_table_node_of(u32 table, u32 obj) {
    for (u32 b = 0; b < get(table, idtab::size); ++b)
        for (u32 n = rd32(get(table, idtab::buckets) + 4 * b); n != 0; n = get(n, idnode::next))
            if (get(n, idnode::item) == obj) return n;
    return 0;
}

class SensorFixture : public LogicFixture {
protected:
    void SetUp() override {
        LogicFixture::SetUp();
        set(PERCEPT_POOL, fpool::first_chunk, 0u);
        set(PERCEPT_POOL, fpool::per_chunk, 8u);
        set(PERCEPT_POOL, fpool::elem_size, percept::size);
        entry::percept_pool.set(PERCEPT_POOL);
        entry::percept_serial.set(100);
        entry::percept_max_age.set(2.0f);
        put_sensor_tables();
        put_vtable(entry::stimulus_board_vtable,
                   {guest_entry_address(entry::stimulus_board_dtor), guest_entry_address(entry::stimulus_board_delete),
                    guest_entry_address(entry::stimulus_board_init), guest_entry_address(entry::stimulus_board_update),
                    guest_entry_address(entry::stimulus_board_shutdown)});
        entry::stimulus_pool_chunk.set(8);
        entry::stimulus_lifetime.set(5.0f);
        const u32 board = gcall<entry::stimulus_board_new>(ctx, 0u);
        gcall<entry::stimulus_board_init>(ctx, board);
        entry::g_stimulus_board.set(board);
    }

    static u32 fa(const GuestEntry& e) { return guest_entry_address(e); }

    // The image's tables as far as the code calls them, with the built methods.
    void put_sensor_tables() {
        const u32 nothing = fa(entry::sensor_method_nothing), zero = fa(entry::sensor_method_zero);
        put_vtable(entry::sensor_vtable, {fa(entry::sensor_dtor), fa(entry::sensor_delete), nothing, nothing, nothing, nothing, zero,
                                          zero, zero, zero});
        put_vtable(entry::stimulus_sensor_vtable,
                   {fa(entry::stimulus_sensor_dtor), fa(entry::stimulus_sensor_delete), nothing, fa(entry::stimulus_sensor_load),
                    fa(entry::stimulus_sensor_save), fa(entry::stimulus_sensor_update), zero, fa(entry::stimulus_sensor_reject), zero,
                    zero});
        put_vtable(entry::notify_sensor_vtable,
                   {fa(entry::notify_sensor_dtor), fa(entry::notify_sensor_delete), nothing, fa(entry::notify_sensor_load),
                    fa(entry::notify_sensor_save), fa(entry::notify_sensor_update), zero, zero, fa(entry::notify_sensor_accept_all),
                    zero});
        put_vtable(entry::view_sensor_vtable,
                   {fa(entry::view_sensor_dtor), fa(entry::view_sensor_delete), nothing, fa(entry::view_sensor_load),
                    fa(entry::view_sensor_save), nothing, zero, zero, zero, fa(entry::view_sensor_contains)});
        put_vtable(entry::sensor_set_vtable,
                   {fa(entry::sensor_set_base_dtor), fa(entry::sensor_set_base_delete), fa(entry::sensor_set_configure),
                    fa(entry::sensor_set_load), fa(entry::sensor_set_save), fa(entry::sensor_set_update), fa(entry::sensor_set_any),
                    fa(entry::sensor_set_create_sensors), fa(entry::sensor_set_release_sensors), fa(entry::sensor_set_new_view_sensor),
                    fa(entry::sensor_set_release_view_sensor), fa(entry::sensor_set_new_stimulus_sensor),
                    fa(entry::sensor_set_release_view_sensor), fa(entry::sensor_set_new_notify_sensor),
                    fa(entry::sensor_set_release_view_sensor)});
    }

    static u32 board() { return entry::g_stimulus_board.get(); }
    void post(u32 id, Vec3 at, float strength, u32 kind = 7, u32 tag_a = 0xA0, u32 tag_b = 0xB0) {
        vec3_put(SCRATCH, at);
        gcall<entry::stimulus_board_post>(ctx, board(), id, kind, SCRATCH, tag_a, tag_b, strength);
    }
    // Elements of the percept pool in use.
    static u32 percepts_out() {
        u32 n = 0;
        for (u32 c = get(PERCEPT_POOL, fpool::first_chunk); c != 0; c = get(c, fchunk::next)) n += get(c, fchunk::used);
        return n;
    }
    // The stimulus sensor's percepts from the head.
    static std::vector<u32> list_percepts(u32 s) {
        std::vector<u32> out;
        for (u32 n = get(s + stimulus_sensor::percepts, dlist::head); n != 0; n = get(n, dlist_node::next))
            out.push_back(get(n, dlist_node::value));
        return out;
    }
    // A table sensor's percepts (all entries, marked or not).
    static std::vector<u32> table_percepts(u32 table) {
        std::vector<u32> out;
        for (IdIter it = percept_table_first(table); it.node != 0; percept_table_step(it)) out.push_back(get(it.node, idnode::item));
        return out;
    }
};
}  // namespace logic_test
