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

// A named section of the loaded image (from the section headers that the image loads: those
// whose flags say allocated, wherever they lie), e.g. ".ctors".
bool image_find_section(const char* name, u32* addr, u32* size);

// ---- The image the last load accepted (for code analysis at start-up) -------------------------
// True once load_eboot has accepted an image (its entry, segments, relocations and import table
// all checked) into the guest memory that stands now; a fresh guest_mem_init or a failed load
// ends it.
bool loaded_image_accepted();
// Which load that was: a number that grows with every load (accepted or not), so what a reader
// keeps about one image's code is not taken for another loaded into the same guest memory.
u32 loaded_image_serial();
u32 loaded_image_entry();
// The gp value the image's module info gives (the base of its small-data area).
u32 loaded_image_gp();
// The name of the image's section that holds [addr, addr + len), or null when none does (or no
// image is accepted). Sections come from the file's section headers.
const char* loaded_image_section_of(u32 addr, u32 len);
// Whether [addr, addr + len) lies in bytes a segment of the accepted image loaded from the file
// (not the zero-filled rest of a segment).
bool loaded_image_file_bytes(u32 addr, u32 len);
// The index-th run [start, end) of bytes a segment of the accepted image loaded from the file, in
// the order of the program headers; false past the last one (or when no image is accepted).
bool loaded_image_file_range(u32 index, u32* start, u32* end);
// The index-th stretch of machine code of the accepted image: a section its header marks as
// machine code, cut to the runs of bytes segments loaded from the file (bytes a segment only
// zero-fills hold no code), in header order; false past the last one (or when no image is
// accepted).
bool loaded_image_code_section(u32 index, u32* addr, u32* size);
// The end (exclusive) of the run of file-loaded bytes of one section that holds `addr`: the
// section's end or the end of the segment bytes, whichever comes first (the bytes of segments
// that meet or overlap are one run); 0 when `addr` lies in no section's file bytes.
u32 loaded_image_section_file_end(u32 addr);
