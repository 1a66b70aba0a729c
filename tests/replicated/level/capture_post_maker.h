// Real capturable posts for the tests of code that looks posts up (the spawn searches, a vehicle
// putting its occupants out): the statics of the post's files constructed as the start-up does,
// the class's three tables standing at the test's addresses where the image's construction table
// names them, and each post made by the class's own create function, so it sits in the posts'
// table. Two answers of those tables have no built code behind them (the simulation part's body
// gives its position and heading, the game object its active state): they come from a block of
// words per post that the test sets.
#pragma once
#include <vector>
#include "tests/support/image_table.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/level/capture_post.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/spawn_point.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_c_image_data.h"

namespace capture_post_maker {
// The guest bytes from the test's area address that the tables, their answers and the posts'
// blocks take (at most 32 posts).
constexpr u32 AREA_SIZE = 0x1000;
// A post's block: its position (three floats), its heading (nine), its active word.
constexpr u32 PLACE_POSITION = 0, PLACE_HEADING = 12, PLACE_ACTIVE = 48, PLACE_SIZE = 64, MAX_POSTS = 32;
// Where the area puts things.
constexpr u32 OWN_TABLE = 0x40, SIM_TABLE = 0x140, OBJECT_TABLE = 0x240, METHODS = 0x300, PLACES = 0x800;
constexpr u32 M_POSITION = 0x00, M_HEADING = 0x10, M_ACTIVE = 0x20, M_POINT_ACTIVE = 0x30;

struct Made {
    u32 post, place;
};
inline std::vector<Made> g_made;
inline std::vector<u32> g_points;
inline u32 g_area = 0;

inline u32 place_of(u32 post) {
    for (const Made& m : g_made)
        if (m.post == post) return m.place;
    return 0;
}
// The block of the post whose part is `part`, `at` bytes into the post (0: none known).
inline u32 place_of_part(u32 part, u32 at) { return place_of(part - at); }

// Runs the statics (the posts' and the spawn points') and puts the class's tables in place;
// `reg(address, fn)` registers the tables' answers (the fixture's register_double).
template <class Register>
void open(CpuContext& ctx, u32 area, Register reg) {
    g_made.clear();
    g_points.clear();
    g_area = area;
    guest_fill(area, 0, AREA_SIZE);
    // Image values the constructor reads.
    entry::sim_object_colour_scale.set(1.0f);
    entry::capture_post_default_hold.set(10.0f);
    entry::capture_post_health.set(100.0f);
    entry::capture_post_spare_float.set(2.0f);
    gcall<entry::sim_object_file_statics_ctor>(ctx);
    assumed_c_image_data_stand_in();
    gcall<entry::replicated_sim_file_statics_ctor>(ctx);
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::capture_post_descriptor);
    gcall<entry::capture_post_logic_statics_ctor>(ctx);
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::spawn_point_descriptor);
    gcall<entry::spawn_point_statics_ctor>(ctx);
    const u32 own = area + OWN_TABLE, sim = area + SIM_TABLE, object = area + OBJECT_TABLE, fn = area + METHODS;
    // Where each table finds the parts: the simulation part and the game object from the post's
    // own table, the game object from the simulation part's.
    wr32(own - 12, cpost::SIM_AT);
    wr32(own - 16, cpost::OBJECT_AT);
    wr32(sim - 12, cpost::OBJECT_AT - cpost::SIM_AT);
    wr32(sim + 0x14, fn + M_POSITION);
    wr32(sim + 0x18, fn + M_HEADING);
    wr32(object + 0x3C, fn + M_ACTIVE);
    // A spawn point's class table, whose image address is not known: its active query, always on.
    wr32(image_data_stand_in(entry::spawn_point_vtable) + 0x3C, fn + M_POINT_ACTIVE);
    reg(fn + M_POINT_ACTIVE, [](CpuContext& c, u32) { c.v0() = 1; });
    reg(fn + M_POSITION, [](CpuContext& c, u32) { c.v0() = place_of_part(c.a0(), cpost::SIM_AT) + PLACE_POSITION; });
    reg(fn + M_HEADING, [](CpuContext& c, u32) { c.v0() = place_of_part(c.a0(), cpost::SIM_AT) + PLACE_HEADING; });
    reg(fn + M_ACTIVE, [](CpuContext& c, u32) {
        const u32 place = place_of_part(c.a0(), cpost::OBJECT_AT);
        c.v0() = place != 0 ? rd32(place + PLACE_ACTIVE) : 0u;
    });
    // The construction tables the image holds: the three tables, and the simulation part's pair.
    wr32(image_data_stand_in(entry::capture_post_logic_ctable), own);
    wr32(image_data_stand_in(entry::capture_post_logic_ctable) + 4, sim);
    wr32(image_data_stand_in(entry::capture_post_logic_ctable) + 8, object);
    wr32(image_data_stand_in(entry::capture_post_sim_ctable), sim);
    wr32(image_data_stand_in(entry::capture_post_sim_ctable) + 4, object);
}

// A new post of `team` at (x, y, z), active, upright with no turn; `id` 999 takes a fresh id.
inline u32 make(CpuContext& ctx, u32 id, u32 team, float x, float y, float z) {
    const u32 post = gcall<entry::capture_post_logic_create>(ctx, id);
    const u32 place = g_area + PLACES + PLACE_SIZE * (u32)(g_made.size() % MAX_POSTS);
    g_made.push_back({post, place});
    wrf(place + PLACE_POSITION, x);
    wrf(place + PLACE_POSITION + 4, y);
    wrf(place + PLACE_POSITION + 8, z);
    for (u32 i = 0; i < 9; ++i) wrf(place + PLACE_HEADING + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    wr32(place + PLACE_ACTIVE, 1);
    set(post, rsim::team, team);
    return post;
}

// A spawn point `id` at (x, y, z) that keeps its own facing off, put in slot `slot` of `post`
// with `weight`.
inline u32 spawn_point(CpuContext& ctx, u32 post, u32 slot, u32 id, u32 weight, float x, float y, float z) {
    const u32 o = gcall<entry::spawn_point_create>(ctx, id);
    wrf(o + spoint::position, x);
    wrf(o + spoint::position + 4, y);
    wrf(o + spoint::position + 8, z);
    const u32 at = gcall<entry::spawn_slots_at>(ctx, post + cpost::slots, slot);
    if (rd32(at) == OBJECT_ID_NONE) set(post, cpost::free_slots, get(post, cpost::free_slots) - 1);
    wr32(at, id);
    wr32(at + 4, weight);
    g_points.push_back(o);
    return o;
}

// The posts and points destroyed by their classes' deleting destructors, then the statics.
inline void close(CpuContext& ctx) {
    for (const u32 o : g_points) gcall<entry::spawn_point_delete>(ctx, o);
    g_points.clear();
    for (const Made& m : g_made) gcall<entry::capture_post_logic_delete>(ctx, m.post);
    g_made.clear();
    gcall<entry::spawn_point_statics_dtor>(ctx);
    gcall<entry::capture_post_logic_statics_dtor>(ctx);
    gcall<entry::replicated_sim_file_statics_dtor>(ctx);
    gcall<entry::sim_object_file_statics_dtor>(ctx);
}
}  // namespace capture_post_maker
