// Cache flushes, GPO writes and the WLAN switch: all accepted and ignored, since guest memory has
// no cache to flush and there are no LEDs to light.
#include "runtime/system/sysmodules.h"

void sceKernelDcacheWritebackAll(CpuContext& ctx) { ctx.v0() = 0; }
void sceKernelDcacheWritebackInvalidateAll(CpuContext& ctx) { ctx.v0() = 0; }
void sceKernelDcacheInvalidateRange(CpuContext& ctx) { ctx.v0() = 0; }
void sceKernelDcacheWritebackRange(CpuContext& ctx) { ctx.v0() = 0; }
void sceKernelSetGPO(CpuContext& ctx) { ctx.v0() = 0; }
void sceWlanGetSwitchState(CpuContext& ctx) { ctx.v0() = 1; }
void net_init_placeholder(CpuContext& ctx) { ctx.v0() = 0; }
