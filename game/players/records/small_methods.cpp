// Small methods of the player-record files: the distance of a point from a sphere (centre +12,
// radius +24) with the direction away from its centre, and the value methods their class tables
// hold (the image's tables reach them at their entries), and the adjustors that reach the methods
// of three object classes from the sub-objects their tables sit in.
#include <cmath>
#include "game/toolkit/toolkit.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"
#include "game/sides/objects/entries.h"

namespace {
constexpr Field<float, 12> centre_x;
constexpr Field<float, 16> centre_y;
constexpr Field<float, 20> centre_z;
constexpr Field<float, 24> radius;
}  // namespace

// a0 sphere, a1 point (three floats), a2 direction out (three floats), a3 distance out (a float;
// negative inside). A point at the centre has no direction of its own: it gets the up axis and
// the distance minus the radius, where the division by a zero length would give no number.
GUEST_FUNCTION(shape_sphere_point_query, 0x08BD45C0) {
    const u32 s = ctx.a0(), p = ctx.a1(), dir = ctx.a2(), dist = ctx.a3();
    const float vx = rdf(p) - get(s, centre_x), vy = rdf(p + 4) - get(s, centre_y), vz = rdf(p + 8) - get(s, centre_z);
    const float r = std::sqrt(vx * vx + vy * vy + vz * vz);
    wrf(dist, r);
    if (r == 0.0f) {
        wrf(dir, 0.0f);
        wrf(dir + 4, 1.0f);
        wrf(dir + 8, 0.0f);
    } else {
        const float k = entry::sphere_normal_scale.get() / r;
        wrf(dir, vx * k);
        wrf(dir + 4, vy * k);
        wrf(dir + 8, vz * k);
    }
    wrf(dist, r - get(s, radius));
}

// ---- Value methods the records' class tables hold ------------------------------------------------
// a0 object; v0 0 (every copy), 1, or nothing at all.
GUEST_COPIES(player_record_method_zero, 0x08BD384C, 0x08BD3864, 0x08BD3D24, 0x08BD45B0) { ctx.v0() = 0; }
GUEST_COPIES(player_record_method_one, 0x08BD385C, 0x08BD3D2C, 0x08BD45B8) { ctx.v0() = 1; }
GUEST_COPIES(player_record_method_nop, 0x08BD3854, 0x08BD443C) {}
// a0 player record base; v0 its placed-transform bit (bit 2 of +140).
GUEST_FUNCTION(player_record_placed_flag, 0x08BD386C) { ctx.v0() = get(ctx.a0(), prb::flag_bits) & prb::FLAG_PLACED; }
// a0 player record base; v0 the address of its player name (+84).
GUEST_FUNCTION(player_record_name_address, 0x08BD3D1C) { ctx.v0() = ctx.a0() + prb::AT + pstate::name.offset; }
// a0 session player record; v0 its byte +280 (a spawn was asked for).
GUEST_FUNCTION(session_player_spawn_requested_get, 0x08BD3D34) { ctx.v0() = get(ctx.a0(), splayer::spawn_requested); }

// ---- Adjustors -------------------------------------------------------------------------------------
// a0 a sub-object: it moves by the signed distance stored N bytes ahead of where its class table
// starts, and the method runs there on the other arguments as they came. The session replica's
// deleting destructor is a label of its destructor routine: the adjustor enters the routine there.
GUEST_FUNCTION(fading_model_dtor_adj, 0x08BD446C) { vbase_forward<entry::fading_model_dtor>(ctx, 12); }
GUEST_FUNCTION(fading_model_delete_adj, 0x08BD4490) { vbase_forward<entry::fading_model_delete>(ctx, 12); }
GUEST_FUNCTION(fading_model_update_adj, 0x08BD44B4) { vbase_forward<entry::fading_model_update>(ctx, 24); }
GUEST_FUNCTION(debris_dtor_adj, 0x08BD44D8) { vbase_forward<entry::debris_dtor>(ctx, 12); }
GUEST_FUNCTION(debris_delete_adj, 0x08BD44FC) { vbase_forward<entry::debris_delete>(ctx, 12); }
GUEST_FUNCTION(debris_update_adj, 0x08BD4520) { vbase_forward<entry::debris_update>(ctx, 24); }
GUEST_FUNCTION(session_replica_dtor_adj, 0x08BD4544) { vbase_forward<entry::session_replica_dtor>(ctx, 12); }
GUEST_FUNCTION(session_replica_delete_adj, 0x08BD4568) {
    const u32 replica = vbase_adjust(ctx.a0(), 12);
    gcall_addr(ctx, static_cast<u32>(session_replica_dtor_label::at_08A0E204), replica, ctx.a1(), ctx.a2(), ctx.a3());
}
GUEST_FUNCTION(session_replica_handle_message_adj, 0x08BD458C) { vbase_forward<entry::session_replica_handle_message>(ctx, 20); }
