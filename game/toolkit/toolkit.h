// Everything translated code uses: declaration forms, typed calls, record views, conversions
// and guards. A game source includes this and its directory's generated "entries.h".
#pragma once
#include "game/toolkit/arith.h"
#include "game/toolkit/call.h"
#include "game/toolkit/conv.h"
#include "game/toolkit/entry.h"
#include "game/toolkit/guard.h"
#include "game/toolkit/record.h"

// An image constant a constructor copies into its object's field, where the constructor runs at
// start-up long before the value is used: the raw word goes in, the unknown constant's mark
// included, and the field's reader stops with the constant's name where the value is first
// needed, as reading the constant there would.
template <typename T, u32 Off>
inline void constant_field_copy(u32 obj, Field<T, Off>, const GuestVar<T>& c) {
    static_assert(sizeof(T) == 4, "the mark is a whole word");
    wr32(obj + Off, rd32(c.addr));
}
template <typename T, u32 Off>
inline T constant_field_get(u32 obj, Field<T, Off> f, const GuestVar<T>& c) {
    static_assert(sizeof(T) == 4, "the mark is a whole word");
#ifdef ONDREL_RECORD_READS
    if (c.unknown != nullptr) guest_read_note(c.unknown);
#endif
    if (c.unknown != nullptr && rd32(obj + Off) == GUEST_UNKNOWN_WORD) guest_constant_unknown(c.unknown);
    return get(obj, f);
}
