// Seams between the runtime core and modules that are not built yet. Each one does nothing
// (or reports "nothing there"); when a module provides the function, its seam is removed here.
#include "runtime/core/log.h"
#include "runtime/core/modules.h"

// Registrars of modules not built yet.
void ge_register() {}

