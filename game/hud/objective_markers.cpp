// The objective and side-object marker sources of a view: the current game type's objectives as
// coloured screen markers, and the objects of one side with a progress value each.
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_containers.h"
#include "game/hud/hud_view.h"
#include "game/hud/markers.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"

namespace {
// Fills two kinds of marker list for a view: objectives, picked by the session's game type, and
// the objects of one side, each with a progress value. Both updates empty their list, fetch a
// world point for an object into a scratch buffer, let marker_project turn it into a screen point
// in place and copy it out as a 16-byte entry. Neither list grows during its walk: the objective
// source counts what did not fit and asks for that room at its next update, while the side source
// sizes its markers when its id list is rebuilt.
constexpr VOff OWNER = 8_vb;
constexpr VOff SECOND_POSITION = 28_vb;  // of the second base: address of its position
constexpr VOff PRESENT = 56_vb, TEAM = 88_vb, ACTIVE = 96_vb, MARKER_POINT = 120_vb;
constexpr VOff ENTITY_SHOWN = 24_vb, PROGRESS = 48_vb, PROGRESS_FULL = 52_vb;  // the last two f0
constexpr u32 ENTRY_SIZE = 16;
constexpr u32 COLOUR_OBJECTIVE = 0xFFC30CFF, COLOUR_OWN_TEAM = 0x10B6FFFF, COLOUR_OTHER_TEAM = 0x910000FF;
constexpr Flavour TABLES = Flavour::id_vbase;

// An objective of game type 5.
constexpr Field<u32, 84> objective_state;
constexpr u32 OBJECTIVE_OPEN = 1;
constexpr Field<u32, 100> objective_target_id;
constexpr Field<u32, 120> objective_flags;
constexpr u32 OBJECTIVE_DONE = 0x2;
constexpr Field<u32, 56> object_side;     // of the objects that carry a side code
// Used in both directions: side_rebuild swaps a listed id for that of the object standing for it,
// and side_progress follows the link back. OBJECT_ID_NONE means there is no such link.
constexpr Field<u32, 44> object_stand_id; // the listed side object a replicated object stands for

namespace omark {
constexpr u32 markers = 8;
// Objectives accepted by the last walk, stored or not. It can exceed the list's count and sets the
// size of the next reserve.
constexpr Field<u32, 20> accepted;
constexpr u32 size = 24;
static_assert(fields_fit(size, hudelem::vtable, hudelem::owner, accepted));
}  // namespace omark
namespace smark {
constexpr u32 ids = 8;
constexpr u32 markers = 20;
constexpr Field<u32, 32> side;
// 1 once the latest update has stored at least one marker.
constexpr Field<u8, 36> shown;
constexpr u32 size = 40;
static_assert(fields_fit(size, hudelem::vtable, hudelem::owner, side, shown));
}  // namespace smark
constexpr u32 FIRST_ROOM = 4;
constexpr i32 SCAN_TYPE_FIRST = 1, SCAN_TYPE_LAST = 3, OBJECTIVE_GAME_TYPE = 5, OWN_ONLY_GAME_TYPE = 3, ONE_COLOUR_GAME_TYPE = 1;
constexpr u32 REPLACING_MODE_FLAGS = 2;

u32 second_base(u32 obj) { return object_root_of(obj, Flavour::shared); }

// One marker {x, y, depth, word} while there is room.
void append(u32 vec, u32 point, u32 word) {
    // A full list drops the marker instead of growing. Entry n starts 16 * n bytes into the data,
    // so with two entries stored the third goes to data + 32.
    const u32 n = get(vec, hvec::count);
    if (n >= get(vec, hvec::capacity)) return;
    const u32 e = get(vec, hvec::data) + ENTRY_SIZE * n;
    for (u32 i = 0; i < 3; ++i) wr32(e + 4 * i, rd32(point + 4 * i));
    wr32(e + 12, word);
    set(vec, hvec::count, n + 1);
}

// The count rises even when append finds no room, which is how the next update learns how much to
// ask for. Projection overwrites the point, so the caller must write a fresh world position before
// each call.
void objective_add(CpuContext& ctx, u32 src, u32 point, u32 colour) {
    marker_project(ctx, point);
    append(src + omark::markers, point, colour);
    set(src, omark::accepted, get(src, omark::accepted) + 1);
}

void point_of_second_base(CpuContext& ctx, u32 point, u32 obj) {
    vec3_put(point, vec3_at(gcall_virtual(ctx, second_base(obj), SECOND_POSITION)));
}

// Lists the open objectives of list C. An objective whose target id is found is marked at the
// target's marker point, otherwise at the position the objective itself reports.
void objectives_of_type5(CpuContext& ctx, u32 src, u32 point) {
    set(src, omark::accepted, 0u);
    MarkerWalk walk(ctx, entry::list_c_objects_by_id, TABLES);
    for (u32 o = walk.next(); o != 0; o = walk.next()) {
        if (gcall_virtual(ctx, o, ACTIVE) == 0 || get(o, objective_state) != OBJECTIVE_OPEN || (get(o, objective_flags) & OBJECTIVE_DONE) != 0)
            continue;
        // With room for 4, a fifth open objective just raises the count to 5, and the next update
        // reserves 5. Testing this first saves the target lookup and the projection for a marker
        // that could not be stored.
        if (get(src, omark::accepted) >= get(src + omark::markers, hvec::capacity)) {
            set(src, omark::accepted, get(src, omark::accepted) + 1);
            continue;
        }
        const u32 target = id_table_find(entry::object_id_table, get(o, objective_target_id), true, TABLES);
        if (target == 0) {
            vec3_put(point, vec3_at(gcall_virtual(ctx, o, SECOND_POSITION)));
        } else {
            const u32 view = gcall_virtual(ctx, src, OWNER);
            // An objective on the player's own entity gets no marker and is not counted.
            if (view != 0 && root_id(target, TABLES) == root_id(get(view, hudview::entity), TABLES)) continue;
            // The target writes its world marker point into the scratch buffer, which
            // objective_add then projects.
            gcall_virtual(ctx, target, MARKER_POINT, point, 0u, 0u, u32{entry::vec3_zero}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        }
        objective_add(ctx, src, point, COLOUR_OBJECTIVE);
    }
}

// Game types 1 to 3. When the scan from the entity finds nothing, every present object of the
// linked table is marked. When it finds something, at most one marker results: the object whose
// side code matches the entity's team.
void objectives_by_scan(CpuContext& ctx, u32 src, u32 point, i32 type) {
    set(src, omark::accepted, 0u);
    const u32 view = gcall_virtual(ctx, src, OWNER);
    // The game reads the entity through the owner without asking whether there is one; without
    // an owner there is no entity to relate the objectives to, so none is listed.
    if (view == 0) return;
    const u32 entity = get(view, hudview::entity);
    const u32 found = gcall<entry::object_scan_first>(ctx, entity);
    if (found == 0) {
        MarkerWalk walk(ctx, entry::linked_object_table, TABLES);
        for (u32 o = walk.next(); o != 0; o = walk.next()) {
            if (gcall_virtual(ctx, object_root_of(o, TABLES), PRESENT) == 0) continue;
            point_of_second_base(ctx, point, o);
            // Type 1 keeps the one colour. Types 2 and 3 compare teams: an object of team 2 seen
            // by an entity of team 2 gets COLOUR_OWN_TEAM, one of team 1 gets COLOUR_OTHER_TEAM.
            u32 colour = COLOUR_OBJECTIVE;
            if (type != ONE_COLOUR_GAME_TYPE) {
                const u32 object_team = gcall_virtual(ctx, o, TEAM);
                const u32 entity_team = gcall_virtual(ctx, entity, TEAM);
                colour = object_team == entity_team ? COLOUR_OWN_TEAM : COLOUR_OTHER_TEAM;
            }
            objective_add(ctx, src, point, colour);
        }
        return;
    }
    // In type 3 a found object of the entity's own team leaves the list empty; one of another team
    // goes on to the side object below.
    if (type == OWN_ONLY_GAME_TYPE) {
        const u32 found_team = gcall_virtual(ctx, found, TEAM);
        const u32 entity_team = gcall_virtual(ctx, entity, TEAM);
        if (found_team == entity_team) return;
    }
    // The objects store a side code, not a team, so the entity's team has to be converted before
    // the comparison.
    const u32 side = gcall<entry::team_to_side>(ctx, gcall_virtual(ctx, entity, TEAM));
    MarkerWalk walk(ctx, entry::side_code_objects, TABLES);
    for (u32 o = walk.next(); o != 0; o = walk.next()) {
        if (get(o, object_side) != side) continue;
        point_of_second_base(ctx, point, o);
        objective_add(ctx, src, point, COLOUR_OBJECTIVE);
        // The first match ends the walk, so further objects with the same side code get no marker.
        break;
    }
}

void objectives_update(CpuContext& ctx, u32 src) {
    const u32 vec = src + omark::markers;
    set(vec, hvec::count, 0u);
    // Must run before the walk, which resets the accepted count to 0. After a walk that accepted 5
    // with room for 4, this asks for 5.
    hud_vector_reserve(ctx, vec, get(src, omark::accepted), ENTRY_SIZE);
    GuestFrame frame(ctx, 16);
    const u32 point = frame.at(0);
    const i32 type = entry::session_game_type.get();
    // Any other type, such as 4, leaves the list empty and the accepted count as it was.
    if (type == OBJECTIVE_GAME_TYPE) objectives_of_type5(ctx, src, point);
    else if (type >= SCAN_TYPE_FIRST && type <= SCAN_TYPE_LAST) objectives_by_scan(ctx, src, point, type);
}

// ---- Side objects ---------------------------------------------------------------------------
void side_rebuild(CpuContext& ctx, u32 src) {
    const u32 ids = src + smark::ids, side = get(src, smark::side);
    // The table's whole count is an upper bound for the objects of one side, so the appends below
    // need no growth.
    hud_vector_reserve(ctx, ids, get(u32{entry::side_object_table}, idtab::count), 4);
    {
        // The inner block closes this walk before the mode is asked for and the keyed lists are
        // walked.
        MarkerWalk walk(ctx, entry::side_object_table, TABLES);
        for (u32 o = walk.next(); o != 0; o = walk.next())
            if (get(o, object_side) == side) hud_word_vector_append(ids, root_id(o, TABLES));
    }
    // The whole value is compared, not a bit: flags of 3 would not start the replacement.
    if (gcall<entry::mode_flags_get>(ctx) == REPLACING_MODE_FLAGS && get(ids, hvec::count) != 0) {
        // A replicated object of the side takes the place of the listed object it stands for.
        keyed_lists_walk(ctx, entry::object_keyed_lists, TABLES, [&](u32 o) {
            if (gcall<entry::team_to_side>(ctx, gcall_virtual(ctx, o, TEAM)) != side) return;
            const u32 stands_for = get(o, object_stand_id), data = get(ids, hvec::data);
            // With ids {5, 9}, an object with id 70 that stands for 9 turns the list into {5, 70}.
            // Its length does not change, and a second object standing for 9 then finds no 9 left
            // to replace.
            for (u32 i = 0; i < get(ids, hvec::count); ++i) {
                if (rd32(data + 4 * i) != stands_for) continue;
                wr32(data + 4 * i, root_id(o, TABLES));
                break;
            }
        });
    }
    // One marker per id at most, so this room is enough for an update over the same list.
    hud_vector_reserve(ctx, src + smark::markers, get(ids, hvec::count), ENTRY_SIZE);
}

// Progress as a share of the holder's full value, scaled for display. The holder is the listed
// side object, so an object that replaced it still shows the listed object's progress. A holder
// that is not found gives 0.
float side_progress(CpuContext& ctx, u32 obj) {
    u32 key = get(obj, object_stand_id);
    if (key == OBJECT_ID_NONE) key = root_id(obj, TABLES);
    const u32 holder = id_table_find(entry::side_object_table, key, true, TABLES);
    if (holder == 0) return 0.0f;
    const float full = gcall_virtual_f(ctx, holder, PROGRESS_FULL);
    // Keeps the division below from a zero divisor.
    if (full == 0.0f) return 0.0f;
    // A progress of 50 out of 200 gives a quarter of side_marker_full, times side_marker_scale.
    // Regrouping the factors can change the float's last bits.
    return entry::side_marker_full.get() / full * gcall_virtual_f(ctx, holder, PROGRESS) * entry::side_marker_scale.get();
}

// Rebuilds the markers from the stored ids. List and shown byte are cleared first, so every early
// return leaves nothing to show.
void side_update(CpuContext& ctx, u32 src) {
    const u32 ids = src + smark::ids, vec = src + smark::markers;
    set(vec, hvec::count, 0u);
    set(src, smark::shown, u8{0});
    const u32 view = gcall_virtual(ctx, src, OWNER);
    // An empty id list is refilled here and the update ends, so its markers appear at the next
    // update at the earliest.
    if (get(ids, hvec::count) == 0) return side_rebuild(ctx, src);
    if (view == 0) return;
    const u32 entity = get(view, hudview::entity);
    // Both conditions are needed: the flag alone does not suppress the markers while the entity's
    // virtual call returns nonzero.
    if (gcall_virtual(ctx, entity, ENTITY_SHOWN) == 0 && (get(entity, controllable::control_flags) & controllable::HIDES_MARKERS) != 0) return;
    GuestFrame frame(ctx, 16);
    const u32 point = frame.at(0);
    for (u32 i = 0; i < get(ids, hvec::count); ++i) {
        const u32 id = rd32(get(ids, hvec::data) + 4 * i);
        if (id == 0) continue;
        const u32 obj = id_table_find(entry::object_id_table, id, true, TABLES);
        // A missing or absent object is skipped but its id stays listed, so its marker returns
        // once the object does.
        if (obj == 0 || gcall_virtual(ctx, object_root_of(obj, TABLES), PRESENT) == 0) continue;
        if (get(vec, hvec::count) >= get(vec, hvec::capacity)) continue;
        point_of_second_base(ctx, point, obj);
        marker_project(ctx, point);
        const float progress = side_progress(ctx, obj);
        // The progress fills the entry's fourth word, where objectives keep their colour; this is
        // why the scratch buffer needs 16 bytes and not 12.
        wrf(point + 12, progress);
        const u32 n = get(vec, hvec::count), e = get(vec, hvec::data) + ENTRY_SIZE * n;
        // Copied as raw words, so the float bits of the progress pass through unchanged.
        for (u32 k = 0; k < 4; ++k) wr32(e + 4 * k, rd32(point + 4 * k));
        set(vec, hvec::count, n + 1);
        set(src, smark::shown, u8{1});
    }
}
}  // namespace

// a0 source, a1 owner view.
GUEST_FUNCTION(hud_objective_markers_construct, 0x08B24BC0) {
    const u32 src = ctx.a0();
    hud_element_base_init(src, ctx.a1());
    set(src, hudelem::vtable, u32{entry::hud_objective_marker_vtable});
    // Clears four words, offsets 8 to 20: the empty marker vector and the accepted count.
    for (u32 off = omark::markers; off < omark::size; off += 4) wr32(src + off, 0u);
}

// a0 source. The labels resume inside the walks after their calls.
GUEST_REGION(hud_objective_markers_update, 0x08B24C04, 0x08B24C48, 0x08B24C68, 0x08B24C88, 0x08B24D8C, 0x08B24D90, 0x08B24DE0, 0x08B24E00, 0x08B24E08, 0x08B25064, 0x08B250D0, 0x08B250F0, 0x08B250F8, 0x08B25340, 0x08B253B4, 0x08B253D4, 0x08B253DC, 0x08B254B0, 0x08B255A4) {
    using L = hud_objective_markers_update_label;
    // Work starts at the entry address alone; the addresses inside the body all end in
    // label_fatal.
    switch (const L at = GUEST_LABEL(hud_objective_markers_update)) {
    case L::at_08B24C04: objectives_update(ctx, ctx.a0()); break;
    case L::at_08B24C48:
    case L::at_08B24C68:
    case L::at_08B24C88:
    case L::at_08B24D8C:
    case L::at_08B24D90:
    case L::at_08B24DE0:
    case L::at_08B24E00:
    case L::at_08B24E08:
    case L::at_08B25064:
    case L::at_08B250D0:
    case L::at_08B250F0:
    case L::at_08B250F8:
    case L::at_08B25340:
    case L::at_08B253B4:
    case L::at_08B253D4:
    case L::at_08B253DC:
    case L::at_08B254B0:
    case L::at_08B255A4: label_fatal(ctx, at);
    }
}

// a0 source, a1 owner view, a2 side code: room for four ids and four markers, then the ids.
GUEST_FUNCTION(hud_side_markers_construct, 0x08B25CA0) {
    const u32 src = ctx.a0();
    hud_element_base_init(src, ctx.a1());
    set(src, hudelem::vtable, u32{entry::hud_side_marker_vtable});
    // The first room is 4 * 4 = 16 bytes for the ids and 4 * 16 = 64 bytes for the markers.
    const u32 ids = src + smark::ids, vec = src + smark::markers;
    set(ids, hvec::capacity, FIRST_ROOM);
    set(ids, hvec::count, 0u);
    set(ids, hvec::data, gcall<entry::cxx_operator_new_array>(ctx, FIRST_ROOM * 4));
    set(vec, hvec::capacity, FIRST_ROOM);
    set(vec, hvec::count, 0u);
    set(vec, hvec::data, gcall<entry::cxx_operator_new_array>(ctx, FIRST_ROOM * ENTRY_SIZE));
    set(src, smark::side, ctx.a2());
    set(src, smark::shown, u8{0});
    // Has to come last: it reads the side code and works on both vectors.
    side_rebuild(ctx, src);
}

GUEST_REGION(hud_side_markers_rebuild, 0x08B25D38, 0x08B25D84, 0x08B25E3C, 0x08B25EA4, 0x08B25EC4, 0x08B25ECC, 0x08B25F00, 0x08B25F10, 0x08B25F78, 0x08B25FF8, 0x08B26008, 0x08B2604C, 0x08B26178) {
    using L = hud_side_markers_rebuild_label;
    switch (const L at = GUEST_LABEL(hud_side_markers_rebuild)) {
    case L::at_08B25D38: side_rebuild(ctx, ctx.a0()); break;
    case L::at_08B25D84:
    case L::at_08B25E3C:
    case L::at_08B25EA4:
    case L::at_08B25EC4:
    case L::at_08B25ECC:
    case L::at_08B25F00:
    case L::at_08B25F10:
    case L::at_08B25F78:
    case L::at_08B25FF8:
    case L::at_08B26008:
    case L::at_08B2604C:
    case L::at_08B26178: label_fatal(ctx, at);
    }
}

GUEST_REGION(hud_side_markers_update, 0x08B26190, 0x08B26260, 0x08B26274, 0x08B26334, 0x08B263A4, 0x08B263D0) {
    using L = hud_side_markers_update_label;
    switch (const L at = GUEST_LABEL(hud_side_markers_update)) {
    case L::at_08B26190: side_update(ctx, ctx.a0()); break;
    case L::at_08B26260:
    case L::at_08B26274:
    case L::at_08B26334:
    case L::at_08B263A4:
    case L::at_08B263D0: label_fatal(ctx, at);
    }
}
