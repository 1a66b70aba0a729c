// Code addresses that the image itself names for functions whose entries we do not know.
#pragma once
#include "runtime/core/dispatch.h"

// Binds `fn` to a code address that the image itself names for it (a word of one of the image's
// own tables of code addresses, read once the image is loaded), so call_addr reaches it there and
// bumps dispatch_generation. Kept across later installs; a row of the installed table at that
// address stays in force. False when the address is no code address of the image (misaligned,
// outside it, among the import stubs) or the table's row there runs another function. Like an
// install, it comes while no guest code runs.
bool dispatch_bind(u32 addr, GuestFn fn);
// Forgets every binding (tests).
void dispatch_bind_clear();
