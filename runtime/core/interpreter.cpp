#include "runtime/core/interpreter.h"
#include "runtime/core/log.h"

// Placeholder until the interpreter lands: nothing of the image counts as runnable code.
void image_code_prepare() {}
bool image_code_contains(u32) { return false; }
bool image_code_runnable(u32) { return false; }
void image_code_run(CpuContext&, u32 entry) {
    runtime_fatal("Jump to unknown address %08X. This target was not found during static recompilation.", entry);
}
