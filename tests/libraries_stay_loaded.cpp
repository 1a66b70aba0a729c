// The test programs never unload a shared library. The leak check reads a library's globals only
// while the library is mapped, and the GL drivers keep caches reached from their globals that no
// path frees: once SDL or the GL dispatch library unloaded the driver (each window's end does),
// those caches would show as lost. A run of the program keeps its libraries to its end too. This
// definition stands in front of the C library's for every library of the process.
#include <dlfcn.h>

extern "C" int dlclose(void*) { return 0; }
