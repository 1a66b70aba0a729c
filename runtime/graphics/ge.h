// The GE system functions (sceGe) and the helpers other graphics modules share with the GE
// front end.
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

// A 16-bit PSP colour (format 0 RGB565, 1 RGBA5551, 2 RGBA4444) as 0xAABBGGRR.
u32 ge_color16(u32 color, u32 format);

// Band worker threads for `processors` logical processors: none with the GPU renderer or on a
// single processor, else one fewer than the processors, at most 7.
u32 ge_worker_count(bool gpu, int processors);

void sceGeEdramGetAddr(CpuContext& ctx);
void sceGeEdramGetSize(CpuContext& ctx);
void sceGeListEnQueue(CpuContext& ctx);
void sceGeListEnQueueHead(CpuContext& ctx);
void sceGeListUpdateStallAddr(CpuContext& ctx);
void sceGeListSync(CpuContext& ctx);
void sceGeDrawSync(CpuContext& ctx);
void sceGeSetCallback(CpuContext& ctx);
void sceGeUnsetCallback(CpuContext& ctx);
void sceGeGetCmd(CpuContext& ctx);
void sceGeSaveContext(CpuContext& ctx);
void sceGeRestoreContext(CpuContext& ctx);
void sceGeContinue(CpuContext& ctx);
void sceGeEdramSetAddrTranslation(CpuContext& ctx);
