// The unit marker source: the units of one side near the followed entity and in view, each as a
// screen marker carrying the unit's own display word; and where on a unit its marker sits.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/hud/entries.h"
#include "game/hud/hud_containers.h"
#include "game/hud/hud_view.h"
#include "game/hud/markers.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/weapons/kind_params.h"

namespace {
constexpr VOff OWNER = 8_vb;
constexpr VOff IS_FLYING = 20_vb, IS_VEHICLE = 16_vb, PRESENT = 56_vb, POSITION_INTO = 60_vb, MODEL = 80_vb;
constexpr VOff TEAM = 88_vb, POSITION = 316_vb, DISPLAY_WORD = 440_vb;
constexpr u32 NAMED_POINT = 0x10E46172;
constexpr u32 SECOND_BASE_MODEL_COMPONENT = 92;
constexpr u32 RANGE_KEY1 = 0x000194F7, RANGE_KEY2 = 0xB8A8CF5B;
// Compared for equality with the whole flags word, not tested as a bit.
constexpr u32 RANGE_MODE_FLAGS = 4;
constexpr u32 TEAM_CODE_QUERY = 2;

// The unit's words the walk tests.
constexpr u32 UNIT_SHOWN_BITS = controllable::PLAYER_CONTROLLER | controllable::LOCAL_CONTROL;
constexpr Field<u32, 16> sim_handle_body;

namespace umark {
constexpr u32 markers = 8;  // {capacity, count, data} of 16-byte entries
constexpr Field<float, 24> offset_x;
constexpr Field<float, 28> offset_y;
// Squared range, so the distance test needs no square root. At 0 no unit qualifies, since the
// comparison is strict.
constexpr Field<float, 32> range_sq;
constexpr Field<u32, 36> side;
// Units that passed the tests in the latest walk, including those out of view or beyond the room
// available. The next update reserves by it.
constexpr Field<u32, 40> accepted;
constexpr u32 size = 44;
static_assert(fields_fit(size, hudelem::vtable, hudelem::owner, offset_x, offset_y, range_sq, side, accepted));
}  // namespace umark
constexpr u32 ENTRY_SIZE = 16;

u32 second_base(u32 obj) { return object_root_of(obj, Flavour::shared); }
u32 id_base(u32 obj) { return object_root_of(obj, Flavour::id_vbase); }

// The range is read here once and update never refreshes it, so it keeps to the mode and the
// followed entity found at construction.
void construct(CpuContext& ctx, u32 src, u32 view, u32 side, u32 offset) {
    hud_element_base_init(src, view);
    set(src, hudelem::vtable, u32{entry::hud_unit_marker_vtable});
    for (u32 off = 0; off < hvec::size; off += 4) wr32(src + umark::markers + off, 0u);
    set(src, umark::side, side);
    set(src, umark::offset_x, rdf(offset));
    set(src, umark::offset_y, rdf(offset + 4));
    set(src, umark::range_sq, 0.0f);
    set(src, umark::accepted, 0u);
    GuestFrame frame(ctx, 8);
    const u32 found = frame.at(0);
    wr32(found, 0u);
    // Without the parameter entry or a view the range stays 0, and the source then marks nothing.
    if (gcall<entry::registry_find>(ctx, RANGE_KEY1, RANGE_KEY2, found) == 0 || view == 0) return;
    const u32 entity = get(view, hudview::entity);
    const u32 m = gcall<entry::mode_flags_get>(ctx) == RANGE_MODE_FLAGS ? 1u : 0u;
    const u32 s = gcall_virtual(ctx, entity, IS_VEHICLE) != 0 ? 1u : 0u;
    // The name table is two by two words, mode first and vehicle second: with the mode matching
    // and a vehicle followed, the offset is 8 + 4 = 12, the fourth name.
    const u32 name = rd32(entry::unit_range_names + 8 * m + 4 * s);
    const float r = gcall_f<entry::param_get_float>(ctx, rd32(found), name, entry::unit_range_default.get());
    set(src, umark::range_sq, r * r);
}

// The tests a unit passes before it is marked, in the order they are asked.
bool unit_qualifies(CpuContext& ctx, u32 src, u32 unit, u32 own_id, Vec3 own_pos, u32 team) {
    // Either of the two bits is enough.
    if ((get(unit, controllable::control_flags) & UNIT_SHOWN_BITS) == 0) return false;
    if (gcall_virtual(ctx, id_base(unit), PRESENT) == 0) return false;
    // Written as a negated comparison so that a level that is not a number is refused too.
    if (!(get(second_base(unit), mobj::level) > 0.0f)) return false;
    if (gcall_virtual(ctx, unit, TEAM) != team) return false;
    const u32 unit_id = root_id(unit, Flavour::id_vbase);
    // The followed entity never marks itself.
    if (unit_id == own_id) return false;
    if (gcall_virtual(ctx, unit, DISPLAY_WORD) == 0) return false;
    // A unit with no part here passes; one whose part is switched on is left out.
    if (const u32 mount = get(unit, controllable::part60); mount != 0 && get(mount, carrier_device::on) != 0) return false;
    const Vec3 d = vec3_at(gcall_virtual(ctx, unit, POSITION)) - own_pos;
    // With a range of 50 the field holds 2500: a unit offset by (30, 0, 40) gives exactly 2500 and
    // is refused.
    if (!(dot3(d, d) < get(src, umark::range_sq))) return false;
    // Attachment is refused in both directions: first a unit attached to the followed entity, then
    // the unit that the followed entity is itself attached to.
    if (get(second_base(unit), mobj::attach_id) == own_id) return false;
    const u32 entity = get(gcall_virtual(ctx, src, OWNER), hudview::entity);
    return get(second_base(entity), mobj::attach_id) != unit_id;
}

void update(CpuContext& ctx, u32 src) {
    const u32 vec = src + umark::markers;
    set(vec, hvec::count, 0u);
    // Room is requested for the previous walk's total. If there is room for 3 and 5 units pass, at
    // most 3 are stored, but the total reaches 5 and the next update asks for 5.
    hud_vector_reserve(ctx, vec, get(src, umark::accepted), ENTRY_SIZE);
    set(src, umark::accepted, 0u);
    const u32 view = gcall_virtual(ctx, src, OWNER);
    // Leaving here keeps the list empty and the total at 0, so stale markers are not shown.
    if (view == 0) return;
    const u32 entity = get(view, hudview::entity);
    const u32 own_id = root_id(entity, Flavour::id_vbase);
    const Vec3 own_pos = vec3_at(gcall_virtual(ctx, entity, POSITION));
    // The side is turned into a team code once, before the walk, and each unit's own code is
    // compared with it.
    const u32 team = gcall<entry::team_code_for_side>(ctx, get(src, umark::side), TEAM_CODE_QUERY);
    GuestFrame frame(ctx, 32);
    const u32 toward = frame.at(0), point = frame.at(16);
    const Vec3 down = marker_view_down();
    vec3_put(toward, down);
    MarkerWalk walk(ctx, entry::render_object_table, Flavour::id_vbase);
    for (u32 unit = walk.next(); unit != 0; unit = walk.next()) {
        if (!unit_qualifies(ctx, src, unit, own_id, own_pos, team)) continue;
        const u32 accepted = get(src, umark::accepted);
        // The limit is on accepted units, not stored ones, so a unit out of view uses up a place
        // too. Once it is reached, the costlier anchor and camera work is skipped, but counting
        // goes on.
        if (accepted < get(vec, hvec::capacity)) {
            marker_anchor(ctx, point, unit, toward);
            // The shift comes before the camera test, so visibility is judged at the point that
            // will be marked.
            if (gcall_virtual(ctx, unit, IS_FLYING) != 0) vec3_put(point, vec3_at(point) + down * entry::unit_flying_lift.get());
            if (gcall<entry::camera_sphere_visible>(ctx, point, entry::unit_visible_radius.get()) != 0) {
                // Projection overwrites the point in place, so the camera test, which needs the
                // world position, has to come first.
                marker_project(ctx, point);
                const u32 n = get(vec, hvec::count);
                if (n < get(vec, hvec::capacity)) {
                    // Each entry is a 12-byte point followed by the display word: for n = 2 the
                    // entry starts 32 bytes into the data and its word lies at 44.
                    const u32 e = get(vec, hvec::data) + ENTRY_SIZE * n;
                    marker_point_put(e, point, get(src, umark::offset_x), get(src, umark::offset_y));
                    wr32(e + 12, gcall_virtual(ctx, unit, DISPLAY_WORD));
                    set(vec, hvec::count, n + 1);
                }
            }
        }
        set(src, umark::accepted, get(src, umark::accepted) + 1);
    }
}
}  // namespace

// Picks the best anchor available: the model's named point, else for a vehicle with a simulation
// body a point on its box, else the unit's plain position. The position is written first, so each
// early return leaves a usable point.
void marker_anchor(CpuContext& ctx, u32 out, u32 unit, u32 toward) {
    if (unit == 0) return;
    gcall_virtual(ctx, unit, POSITION_INTO, out);
    const u32 second = second_base(unit);
    if (const u32 model = gcall_virtual(ctx, second, MODEL);
        model != 0 && gcall<entry::model_has_named_point>(ctx, model, NAMED_POINT) != 0) {
        gcall<entry::modelcomp_query_bone>(ctx, second + SECOND_BASE_MODEL_COMPONENT, NAMED_POINT, out, 0u, 1u, 0xFFFFFFFFu);
        return;
    }
    if (gcall_virtual(ctx, unit, IS_VEHICLE) == 0) return;
    const u32 handle = gcall<entry::object_sim_handle>(ctx, unit);
    if (handle == 0 || get(handle, sim_handle_body) == 0) return;
    gcall<entry::box_face_snap>(ctx, out, unit, toward);
    const u32 at = gcall<entry::simbody_get_position>(ctx, gcall<entry::object_sim_handle>(ctx, unit));
    // The snapped point is taken as relative to the body, so the body's position is added: (0, 1,
    // 0) with a body at (10, 2, 5) gives (10, 3, 5).
    vec3_put(out, vec3_at(out) + vec3_at(at));
}

// a0 source, a1 owner view, a2 side code, a3 address of the screen offset (x, y). The labels
// follow the registry search and the range read; what the registers hold there is not known.
GUEST_REGION(hud_unit_markers_construct, 0x08B255BC, 0x08B25654, 0x08B256A4) {
    using L = hud_unit_markers_construct_label;
    switch (const L at = GUEST_LABEL(hud_unit_markers_construct)) {
    case L::at_08B255BC: construct(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); break;
    case L::at_08B25654:
    case L::at_08B256A4: label_fatal(ctx, at);
    }
}

// a0 source. The labels resume inside the walk after its calls.
GUEST_REGION(hud_unit_markers_update, 0x08B256F4, 0x08B25760, 0x08B25958, 0x08B259C4, 0x08B259E4, 0x08B259EC, 0x08B25B68) {
    using L = hud_unit_markers_update_label;
    // Only the first label runs the walk, from its start; arriving at one of the others ends in
    // label_fatal.
    switch (const L at = GUEST_LABEL(hud_unit_markers_update)) {
    case L::at_08B256F4: update(ctx, ctx.a0()); break;
    case L::at_08B25760:
    case L::at_08B25958:
    case L::at_08B259C4:
    case L::at_08B259E4:
    case L::at_08B259EC:
    case L::at_08B25B68: label_fatal(ctx, at);
    }
}

// a0 out point, a1 unit (0: the point stays), a2 address of a direction; v0 = a0.
GUEST_REGION(marker_anchor_point, 0x08B3114C, 0x08B3120C, 0x08B31210) {
    using L = marker_anchor_point_label;
    // Register-based entry to the same routine that the walks here and in the side collector call
    // directly.
    switch (const L at = GUEST_LABEL(marker_anchor_point)) {
    case L::at_08B3114C: {
        const u32 out = ctx.a0();
        marker_anchor(ctx, out, ctx.a1(), ctx.a2());
        ctx.v0() = out;
        break;
    }
    case L::at_08B3120C:
    case L::at_08B31210: label_fatal(ctx, at);
    }
}
