// The static initialiser of the front end's shared block: its colours and its empty object list
// at start, the list's nodes given back at the end.
#include "game/toolkit/toolkit.h"
#include "game/engine/engine.h"
#include "game/flow/save/entries.h"
#include "game/frontend/frontend_state.h"
#include "game/math/dlist.h"

GUEST_STATIC_INIT(fe_state_static_init, -, 0x08AF6CF8, 0x08AF6D18) {
    if (construct) {
        dlist_init(entry::frontend_objects, 0u, 0u);
        store_scaled_colours(entry::fe_state_colours, entry::fe_state_colour_scale);
    } else {
        gcall<entry::dlist_clear_b>(ctx, entry::frontend_objects);
    }
}
