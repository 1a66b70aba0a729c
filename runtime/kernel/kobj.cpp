// Kernel object table shared by every object kind. Slot s has id 2·s + 0x01000001; slot 0 stays empty.
#include <cstdint>
#include "runtime/core/log.h"
#include "runtime/kernel/kernel.h"

namespace {
struct KernelObject {
    i32 kind;
    void* object;
};

KernelObject g_objects[KOBJ_SLOTS];
u32 g_cursor = 1;

bool id_in_range(u32 id) { return id >= KOBJ_FIRST_ID && id <= KOBJ_LAST_ID; }
// An odd id and the even one after it reach the same slot: 0x01000003 and 0x01000004 both give
// slot 1.
u32 id_slot(u32 id) { return ((id - 1u) / 2u) % 32768u; }
}  // namespace

void kobj_reset() {
    for (auto& o : g_objects) o = KernelObject{KOBJ_FREE, nullptr};
    g_cursor = 1;
}

// The search starts just past the last slot handed out, so a freed id is not given out again until
// the cursor has come round to it.
u32 kobj_alloc(i32 kind, void* object) {
    for (u32 i = 0; i < KOBJ_SLOTS; ++i) {
        const u32 s = (g_cursor + i) % KOBJ_SLOTS;
        if (s == 0 || g_objects[s].kind != KOBJ_FREE) continue;
        g_objects[s] = KernelObject{kind, object};
        g_cursor = s + 1;
        return 2u * s + 0x01000001u;
    }
    runtime_fatal("out of kernel objects");
}

// An id whose slot is free or holds another kind gives null, so a caller may cast the result to
// the type it stored under that kind.
void* kobj_lookup(u32 id, i32 kind) {
    if (!id_in_range(id)) return nullptr;
    const KernelObject& o = g_objects[id_slot(id)];
    return o.kind == kind ? o.object : nullptr;
}

u32 kobj_canonical_id(u32 id) { return id_in_range(id) ? 2u * id_slot(id) + 0x01000001u : id; }

void kobj_free(u32 id) {
    if (!id_in_range(id)) return;
    g_objects[id_slot(id)] = KernelObject{KOBJ_FREE, nullptr};
}
