// The landing watch's own methods: its constructor and enter, which every airborne action runs,
// the per-frame height sample that ends its update, and its finished test.
#include "game/entities/components/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/landing_watch.h"
#include "game/engine/entries.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"

namespace sa = soldier_action;
namespace lw = landing_watch;

// a0 block, a1 the owning component set, a2 the derived class's component id.
GUEST_FUNCTION(landing_watch_action_init, 0x08A309B8) {
    const u32 c = ctx.a0();
    gcall<entry::soldier_action_init>(ctx, c, ctx.a1(), ctx.a2());
    set(c, sa::vtable, u32{entry::landing_watch_vtable});
    set(c, lw::quiet_frames, 0u);
    set(c, lw::sampled, u8{0});
    set(c, lw::last_height, 0.0f);
    set(c, lw::word172, 0u);
}

// a0 component, a1 request record or 0: the next sample starts afresh; v0 the action's enter.
GUEST_FUNCTION(landing_watch_enter, 0x08A30998) {
    const u32 c = ctx.a0();
    set(c, lw::sampled, u8{0});
    ctx.v0() = gcall<entry::soldier_action_enter>(ctx, c, ctx.a1());
}

// a0 component; v0 the component that runs next. Only a soldier steered on this machine is
// sampled, and only while time passes; one whose body is gone answers 0 and skips the base step.
GUEST_FUNCTION(landing_watch_update, 0x08A309F8) {
    const u32 c = ctx.a0();
    const u32 e = sa::live_entity(c);
    if (entry::game_delta.get() > 0.0f && e != 0 &&
        (get(e, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0) {
        const u32 body = gcall<entry::world_object_body_handle>(ctx, e);
        if (body == 0) return void(ctx.v0() = 0);
        const float y = rdf(gcall<entry::simbody_get_position>(ctx, body) + 4);
        if (get(c, lw::sampled) == 0) {
            set(c, lw::sampled, u8{1});
            set(c, lw::last_height, y);
            set(c, lw::word172, 0u);
            set(c, lw::quiet_frames, 0u);
        } else {
            const float change = get(c, lw::last_height) - y;
            const float size = change < 0.0f ? -change : change;
            set(c, lw::quiet_frames, size < entry::landing_watch_threshold.get() ? get(c, lw::quiet_frames) + 1 : 0u);
            set(c, lw::last_height, y);
        }
    }
    ctx.v0() = gcall<entry::component_next>(ctx, c);
}

// a0 component; v0 1 once the soldier rests, else the base's finished test.
GUEST_FUNCTION(landing_watch_is_done, 0x08A30AF8) {
    const u32 c = ctx.a0();
    if (get(c, lw::quiet_frames) >= lw::RESTING_FRAMES) return void(ctx.v0() = 1);
    ctx.v0() = gcall<entry::component_base_is_done>(ctx, c);
}
