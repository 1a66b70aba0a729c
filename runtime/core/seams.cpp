// Seams between the runtime core and modules that are not built yet. Each one does nothing
// (or reports "nothing there"); when a module provides the function, its seam is removed here.
#include "runtime/core/log.h"
#include "runtime/core/modules.h"

// Registrars of modules not built yet.
void atrac_register() {}
void mpeg_register() {}
void sas_register() {}

// The ATRAC3+ decoder wrapper, until the media module provides it: no decoder can be made.
#include "runtime/media/atrac_decoder.h"
AtracDecoder* atrac_decoder_create(int, int) { return nullptr; }
void atrac_decoder_destroy(AtracDecoder*) {}
int atrac_decode_frame(AtracDecoder*, const u8*, int, i16*, int) { return -1; }
