// A vehicle's extra seats: the head of the ring makes one ground-vehicle companion for each seat
// its class declares (at most eight, in order, stopping at the first undeclared one), gives it
// the vehicle's team, definition, model, pose and links, and adds it to its ring.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/session/messages/entries.h"

using namespace vehicle_companion;

namespace {
constexpr u32 SEAT_SIZE = 868;
constexpr u32 SEATS_BUILT = 1u << 17;  // in flags_a of the head
constexpr u32 B_SEAT_CLEARED = 1u << 2;
constexpr u32 MODEL_PROPERTY = 0x0035E57Du;

constexpr Field<u32, 692> seat_index;
// The game-object part's words a seat takes over: its team is asked for with the flag set, the
// word at +36 is the head's, and the byte at +46 is raised.
constexpr u32 TEAM_ANY = 1;
constexpr Field<u32, 36> root_shared_word;
constexpr Field<u8, 46> root_seat_byte;
// The simulation part holds the seat's model in its override word, with the flag bit that mirrors
// it; a seat without a model is also kept out of hit tests.
constexpr auto sim_flags = simo::flags;
constexpr auto sim_model = simo::def_override;
constexpr auto sim_model_word = simo::timer_on;
constexpr u32 SIM_HAS_MODEL = simo::OVERRIDE_MIRROR, SIM_NO_MODEL = simo::NO_HIT_TEST;

constexpr VOff VT_SET_POSITION = 40_vb, VT_SET_ROTATION = 44_vb, VT_ACTIVATE = 124_vb;
constexpr VOff VT_SIM_ROTATION = 24_vb;

u32 seat_ref(CpuContext& ctx, u32 head, u32 i) {
    switch (i) {
    case 0: return gcall<entry::companion_vehicle_seat_ref_0>(ctx, head);
    case 1: return gcall<entry::companion_vehicle_seat_ref_1>(ctx, head);
    case 2: return gcall<entry::companion_vehicle_seat_ref_2>(ctx, head);
    case 3: return gcall<entry::companion_vehicle_seat_ref_3>(ctx, head);
    case 4: return gcall<entry::companion_vehicle_seat_ref_4>(ctx, head);
    case 5: return gcall<entry::companion_vehicle_seat_ref_5>(ctx, head);
    case 6: return gcall<entry::companion_vehicle_seat_ref_6>(ctx, head);
    default: return gcall<entry::companion_vehicle_seat_ref_7>(ctx, head);
    }
}

// From the pose on: the seat stands where the head stands, joins its links and its ring.
void finish_seat(CpuContext& ctx, u32 head, u32 seat) {
    const u32 head_sim = companion::sim_part(head);
    gcall_virtual(ctx, seat, VT_SET_POSITION, gcall_virtual(ctx, head_sim, companion::VT_SIM_POSITION));
    gcall_virtual(ctx, seat, VT_SET_ROTATION, gcall_virtual(ctx, head_sim, VT_SIM_ROTATION));
    set(seat, flags_b, get(seat, flags_b) & ~B_SEAT_CLEARED);
    const u32 root = companion::object_part(seat);
    set(root, root_seat_byte, u8{1});
    set(root, root_shared_word, get(companion::object_part(head), root_shared_word));
    set(seat, ring_head, own_id(head));
    gcall_virtual(ctx, seat, VT_ACTIVATE);
    gcall<entry::companion_ring_insert>(ctx, head, seat);
}

void create_seat(CpuContext& ctx, u32 head, u32 ref, u32 index) {
    if (ref == 0) return;
    const u32 seat = gcall<entry::cxx_operator_new>(ctx, SEAT_SIZE);
    if (seat == 0) return;
    gcall<entry::vehicle_companion_init>(ctx, seat, NONE);
    set(seat, seat_index, index);
    const u32 root = companion::object_part(seat);
    gcall<entry::object_team_set>(ctx, root, gcall<entry::object_team_get>(ctx, companion::object_part(head), TEAM_ANY));
    set(root, oroot::ref_name, ref);
    gcall<entry::ref_resolve_call>(ctx, root);
    const u32 sim = companion::sim_part(seat);
    if (gcall<entry::ground_vehicle_class_flag>(ctx, seat) != 0) {
        set(sim, sim_model, 0u);
        set(sim, sim_flags, get(sim, sim_flags) & ~SIM_HAS_MODEL);
        set(sim, sim_model_word, 0u);
        gcall<entry::sim_object_shape_update>(ctx, sim);
        set(sim, sim_flags, get(sim, sim_flags) | SIM_NO_MODEL);
    } else {
        const u32 model = gcall<entry::param_get_ref>(ctx, gcall<entry::ref_resolve>(ctx, root), MODEL_PROPERTY, 0u);
        set(sim, sim_model, model);
        set(sim, sim_model_word, 0u);
        set(sim, sim_flags, model != 0 ? get(sim, sim_flags) | SIM_HAS_MODEL : get(sim, sim_flags) & ~SIM_HAS_MODEL);
        gcall<entry::sim_object_shape_update>(ctx, sim);
    }
    finish_seat(ctx, head, seat);
}
}  // namespace

// a0 ring head: its declared seats, once.
GUEST_REGION(companion_vehicle_create_seats, 0x08A7DD1C, 0x08A7DD40) {
    using L = companion_vehicle_create_seats_label;
    if (GUEST_LABEL(companion_vehicle_create_seats) == L::at_08A7DD40) return;
    const u32 head = ctx.a0();
    if ((get(head, flags_a) & SEATS_BUILT) != 0) return;
    set(head, flags_a, get(head, flags_a) | SEATS_BUILT);
    for (u32 i = 0; i < 8; ++i) {
        const u32 ref = seat_ref(ctx, head, i);
        if (ref == 0) return;
        gcall<entry::companion_vehicle_create_seat>(ctx, head, ref, i);
    }
}

// a0 ring head, a1 seat definition, a2 seat index. The second label is the exit; the third
// picks up at the pose (s1 holds the new seat, s3 its head); the fourth sits inside the model
// step, whose registers are not described.
GUEST_REGION(companion_vehicle_create_seat, 0x08A7DE58, 0x08A7DE84, 0x08A7DF5C, 0x08A7E068) {
    using L = companion_vehicle_create_seat_label;
    switch (const L at = GUEST_LABEL(companion_vehicle_create_seat)) {
    case L::at_08A7DE58:
        create_seat(ctx, ctx.a0(), ctx.a1(), ctx.a2());
        return;
    case L::at_08A7DE84:
        return;
    case L::at_08A7DF5C:
        finish_seat(ctx, ctx.r[R_S3], ctx.r[R_S1]);
        return;
    case L::at_08A7E068:
        label_fatal(ctx, at);
    }
}
