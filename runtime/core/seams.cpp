// Seams between the runtime core and modules that are not built yet. Each one does nothing
// (or reports "nothing there"); when a module provides the function, its seam is removed here.
// Every registrar of the master order has its module now, so no seam is left in this file.
#include "runtime/core/modules.h"
