// Callees of the platform layer that are not built yet and have no known guest entry to be
// called through. Each stands in under its own name, logs its first call and returns 0; the
// table lists those that remain. Delete a row and its function when the real one lands.
#include "game/platform/platform.h"
#include "runtime/core/log.h"

namespace {
enum PlaceholderId : u32 {
    PH_VOLATILE_LOCK,
    PH_VOLATILE_RELEASE_ALL,
    PH_COUNT,
};

PlatformPlaceholder g_placeholders[PH_COUNT] = {
    {"volatile_lock", false},
    {"volatile_release_all", false},
};

void placeholder_reached(CpuContext& ctx, PlaceholderId id) {
    PlatformPlaceholder& p = g_placeholders[id];
    if (!p.reached) log_printf("placeholder: %s is not built yet", p.name);
    p.reached = true;
    ctx.v0() = 0;
}
}  // namespace

u32 platform_placeholder_count() { return PH_COUNT; }
const PlatformPlaceholder& platform_placeholder(u32 index) { return g_placeholders[index < PH_COUNT ? index : 0]; }

// Volatile memory: locked at platform start, released at platform shutdown.
void volatile_lock(CpuContext& ctx, u32) { placeholder_reached(ctx, PH_VOLATILE_LOCK); }
void volatile_release_all(CpuContext& ctx, u32) { placeholder_reached(ctx, PH_VOLATILE_RELEASE_ALL); }
