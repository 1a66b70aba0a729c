// The game-image loader: copies EBOOT.BIN's segments to the image base, applies its PSP
// relocations, checks the entry and reads the import table.
#pragma once
#include "runtime/core/guest_memory.h"
#include "runtime/core/types.h"

// The largest EBOOT.BIN the loader reads (result -2 above it, with a log line saying why). The
// loaded bytes fit in the image range, relocations need at most one 8-byte entry per image word,
// and headers and names are small: four times the range leaves ample room for any real image.
constexpr u64 EBOOT_FILE_MAX = 4ull * (IMAGE_END - IMAGE_BASE);

// Result codes: 0 loaded; -1 cannot open; -2 short read or a file above EBOOT_FILE_MAX; -3 malformed (bad magic, or a header,
// segment, relocation or import record outside the file or the image); -4 wrong entry.
// load_eboot checks the entry against the game's registered main-thread entry (runtime_game_entries).
int load_eboot(const char* path);
int load_eboot_expect(const char* path, u32 expected_entry);
// After a failed load: one sentence that names the file and says what is wrong with it (which
// header, segment, relocation or import record, or which check of the build failed). Empty
// after a successful load.
const char* load_eboot_problem();

// A named section of the loaded image (from the section headers), e.g. ".ctors".
bool image_find_section(const char* name, u32* addr, u32* size);
// True once an image was accepted (load result 0) into the guest memory as it is now (not since
// made fresh).
bool image_loaded_in_memory();
