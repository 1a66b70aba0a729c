// A small object as the records' tests place them: its id base at +0x100 (class table `id_vt`,
// id at +0x104) and its body base at +0x200, both offsets kept before the class table `vt`.
#pragma once
#include "game/toolkit/toolkit.h"

inline void two_base_object_put(u32 o, u32 vt, u32 id_vt, u32 id) {
    guest_fill(o, 0, 0x300);
    wr32(vt - 16, 0x100);
    wr32(vt - 12, 0x200);
    wr32(o, vt);
    wr32(o + 0x100, id_vt);
    wr32(o + 0x104, id);
    wr32(o + 0x200, vt);
}
