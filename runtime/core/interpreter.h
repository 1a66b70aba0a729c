// Running the game image's own code: an interpreter of the PSP's CPU that works on the same
// CpuContext and guest memory as the translated routines. Every call it makes goes back through
// dispatch, so translated routines run natively wherever their entry is known.
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

// Decodes the loaded image's executable sections (after relocation) once, so that running them
// later fills nothing in. Called by the start-up after the image is loaded; a new load or a fresh
// guest memory needs it again.
void image_code_prepare();
// Decodes again the words of the image's code in the 64-byte cache lines that [addr, addr + size)
// touches, from what guest memory holds now: code written after the start runs as written once
// it is published this way (the `cache` instruction does it for the line it names).
void image_code_redecode(u32 addr, u32 size);
// Whether `addr` lies in the loaded image's executable code (the import stub area excluded).
bool image_code_contains(u32 addr);
// Whether the image holds an instruction at `addr`: inside its executable code, and the word
// there is not 0 and decodes to an instruction.
bool image_code_runnable(u32 addr);
// Whether a routine of the image's code may begin at `at`, a word of a section of code that starts
// at `code_start`: nothing before it runs on into it. That holds at the section's start, after a
// run of 16 zero words (padding), and where the words before it, past any zero words (padding,
// or the delay slot of what precedes them), end in a transfer that does not come back (`j`, `jr`,
// a branch always taken, each with its delay slot) or in a trap. A call comes back, so the word
// after its delay slot runs on from it. Reads guest memory as it is; the one definition both the
// interpreter's marks of words inside a routine and the analysis of the image's code use.
bool image_routine_may_start(u32 at, u32 code_start);
// The conventional name of general register r (0 to 31: "zero", "at", "v0" ... "ra"); one table for
// the interpreter's messages and the analysis's texts.
const char* mips_gpr_name(u32 r);
// One activation of the image's code at `entry` (the translated-function form, so it can sit in a
// dispatch slot): runs until the code returns to the caller, with sp back at its entry value.
//
// The activation sets ra to GUEST_RETURN_ADDR and ends when control reaches it; ra and sp are
// the caller's again afterwards, also when a fatal or a kernel shutdown unwinds through it. The
// routine starts on the caller's sp unchanged, so every stack argument (the ninth and later)
// lies where the caller put it, from sp + 0 up, by whatever register the routine reaches it:
// the image's code keeps no argument space above its sp (code built for the o32 convention,
// which writes its register arguments there, needs its caller to leave those 16 bytes free).
// sp moved off the running guest thread's stack by arithmetic is a fatal, checked before the
// new frame is written.
// Jumps and calls to image code where nothing is registered stay inside the activation; any
// other target is a host call through call_addr. The entry's gp must be the image's.
void image_code_run(CpuContext& ctx, u32 entry);
// A function run before each call out of the image's code to the host (a translated routine, a
// stub, whatever call_addr reaches from an activation), while one is set; null sets none. The
// start-up sets it for the notices a routine running from the image owes our host indexes.
void image_code_set_host_call_hook(void (*hook)());
// The slot of a label inside a routine of the image whose code runs there (a mid-body entry of
// ours that gives way to it): a jump of image code to it goes on inside its activation, as to any
// image code; a call from host code would start a routine in its middle, and is a fatal.
void image_code_label(CpuContext& ctx, u32 addr);
// Addresses inside a routine of the image, where a call from host code would start its code in the
// middle (on registers and a stack its code does not expect): call_addr stops there with a fatal
// that says what the address is, instead of running it. `what` names the place, e.g. "case 3 of
// TABLE" (an address's first mark stays); the marks stay until cleared (the game's start-up makes them again for each image).
// Besides the marks, the image's own code shows some: a word a branch reaches and the code before
// it runs on into (no call reaches it, and nothing before it may end a routine).
void image_code_mark_inside(u32 addr, const char* what);
void image_code_inside_marks_clear();
// What `addr` is when it is such an address (valid until the next call), else null.
const char* image_code_inside(u32 addr);
// How deeply activations may nest on one host thread (image code calling a routine of ours that
// enters the image's code again, and so on): one more is a fatal, well before the host stack of
// a guest thread runs out (README gives the measure).
constexpr u32 IMAGE_CODE_MAX_DEPTH = 256;
// The log line of an address's first run from call_addr ("image code: running 0xADDR, ra
// 0xRA"): once per address and run, at most 40 of them, then only a count now and then.
void image_code_announce(u32 addr, u32 ra);
