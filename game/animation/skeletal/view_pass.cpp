// The late files' hook into the view pass: a model component's draw goes through it to the
// platform's pass over the selected views.
#include "game/animation/skeletal/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

// a0..a2 handed on to each view's drawing call, a3 the mask of views; v0 as the pass answers.
GUEST_FUNCTION(view_pass_forward, 0x08B4CD30) {
    ctx.v0() = gcall<entry::views_draw_selected>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
}
