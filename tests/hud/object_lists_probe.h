// Whether one of the display's object lists holds an object: a live node (not marked for the
// end of a walk) that names it.
#pragma once
#include "game/objects/objects.h"

inline bool object_list_holds(u32 list, u32 obj) {
    for (u32 b = 0; b < get(list, idtab::size); ++b)
        for (u32 n = rd32(get(list, idtab::buckets) + 4 * b); n != 0; n = get(n, idnode::next))
            if (get(n, idnode::item) == obj && get(n, idnode::deleted) == 0) return true;
    return false;
}
