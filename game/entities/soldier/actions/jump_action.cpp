// The jump: a landing watch that input channel 10 starts. Its enter pushes the soldier's body
// once, by the definition's jump strength times the soldier's own scale; it ends when the
// landing watch sees the soldier at rest again.
#include "game/engine/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/landing_watch.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameplay/entries.h"
#include "game/math/geometry.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"

namespace sa = soldier_action;
namespace lw = landing_watch;

namespace {
constexpr u32 COMPONENT_ID = 0x0031F42Eu;
constexpr i32 ACTION_CODE = 10;
constexpr u32 JUMP_CHANNEL = 10;
constexpr VOff READ_CHANNEL = 16_vb;      // on the input mapping: (channel) -> f0
constexpr VOff BLOCKS_JUMP = 276_vb;      // on the soldier: () -> non-zero blocks the start
constexpr VOff ALLOWS_JUMP = 644_vb;      // on the soldier: () -> 0 blocks the start
constexpr u32 DEFINITION_KIND = soldier::CLASS_WORD;
constexpr u32 JUMP_STRENGTH = 0x52B94107u;
constexpr u32 JUMP_SCALE = soldier::scales + 12;  // the soldier's fourth scale float
constexpr u32 ADD_UNSCALED = 1;
}  // namespace

// a0 180-byte block, a1 the owning component set.
GUEST_FUNCTION(jump_action_init, 0x08A30E60) {
    const u32 c = ctx.a0();
    gcall<entry::landing_watch_action_init>(ctx, c, ctx.a1(), COMPONENT_ID);
    u32 f = get(c, sa::flags);
    f = (f & 0xFFFD7FE7u) | 0x28010u;
    f = (f & 0xFFFEFFFBu) | 0x4u;
    set(c, sa::flags, f);
    set(c, sa::code, ACTION_CODE);
    set(c, sa::vtable, u32{entry::jump_action_vtable});
}

// a0 component; v0 1 when the jump may start: a live soldier whose two tests allow it, with
// channel 10 away from rest (either way), and the action base's guard passed.
GUEST_FUNCTION(jump_can_start, 0x08A30F08) {
    const u32 c = ctx.a0();
    const u32 e = sa::live_entity(c);
    if (e == 0 || gcall_virtual(ctx, e, BLOCKS_JUMP) != 0 || gcall_virtual(ctx, e, ALLOWS_JUMP) == 0) return void(ctx.v0() = 0);
    const u32 mapping = get(e, controllable::input_mapping);
    if (mapping == 0 || gcall_virtual_f(ctx, mapping, READ_CHANNEL, JUMP_CHANNEL) == 0.0f) return void(ctx.v0() = 0);
    ctx.v0() = gcall<entry::component_target_check>(ctx, c);
}

// a0 component, a1 request record or 0. Started here (no record), the soldier's body gets one
// vertical change; started from another machine's record it gets none (that machine pushed it).
GUEST_FUNCTION(jump_enter, 0x08A30FE4) {
    const u32 c = ctx.a0(), request = ctx.a1();
    if (const u32 e = sa::live_entity(c); request == 0 && e != 0) {
        set(e, soldier::state_flags, get(e, soldier::state_flags) & ~soldier::FLAG_13);
        GuestFrame frame(ctx, 16);
        const u32 found = frame.at(0), push = frame.at(4);
        wr32(found, 0);
        gcall<entry::registry_find>(ctx, DEFINITION_KIND, get(controllable::id_base_of(e), oroot::ref_name), found);
        const float strength = gcall_f<entry::param_get_float>(ctx, rd32(found), JUMP_STRENGTH, entry::jump_strength_default.get());
        const float s = rdf(e + JUMP_SCALE) * strength;
        if (const u32 body = gcall<entry::world_object_body_handle>(ctx, e)) {
            vec3_put(push, Vec3{0.0f, -s, 0.0f});
            gcall<entry::simbody_add_velocity>(ctx, body, push, ADD_UNSCALED);
        }
    }
    set(c, lw::sampled, u8{0});
    ctx.v0() = gcall<entry::soldier_action_enter>(ctx, c, request);
}
