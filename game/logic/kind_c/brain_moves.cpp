// The brain's movement request as the nodes write it (a unit direction and a speed the unit's own
// control code then follows), and the accessor of the unit that owns the brain.
#include <cmath>
#include "game/logic/kind_c/kind_c.h"

// a0 brain, a1 direction (three floats), a2 byte: the current speed takes the request too, a3
// byte: the speed is taken as given; f12 speed.
GUEST_FUNCTION(brain_move_dir, 0x089B6CD8) {
    const u32 brain = ctx.a0(), dir = ctx.a1();
    const bool set_current = (ctx.a2() & 0xFFu) != 0, as_given = (ctx.a3() & 0xFFu) != 0;
    float s = ctx.getf(12);
    if (!as_given) {
        if (!(s >= 0.0f)) s = 0.0f;  // negative or NaN
        const float top = get(brain, node_brain::speed_max);
        if (!(s <= top)) s = top;  // a NaN limit is taken as it is
    }
    set(brain, node_brain::speed_wanted, s);
    if (set_current) set(brain, node_brain::speed, get(brain, node_brain::speed_wanted));
    const u32 out = brain + node_brain::move_dir;
    float v[3];
    for (u32 i = 0; i < 3; ++i) {
        v[i] = rdf(dir + 4 * i);
        wrf(out + 4 * i, v[i]);
    }
    const float sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (sq == 0.0f) return;  // a zero direction stays zero
    const float inv = 1.0f / std::sqrt(std::fabs(sq));
    for (u32 i = 0; i < 3; ++i) wrf(out + 4 * i, v[i] * inv);
}

// a0 brain; v0 = the unit that owns it (0 for none).
GUEST_FUNCTION(kind_c_owner_get, 0x089B6E50) { ctx.v0() = get(ctx.a0(), node_brain::owner); }
