/* A routine whose address the code keeps in a pointer variable, and a user that calls through
 * such a pointer before it calls the routine directly. Built for the PSP's CPU (MIPS II) by
 * make_bytes.sh, by clang and by GCC; in some builds one more word (a VFPU word, or one whose
 * effect no one knows) is put right after the upper half of the routine's address, as the PSP's
 * compiler places such words among the code. */
#define KEPT_FIRST_ARG 7
#define KEPT_SECOND_ARG 8
#ifndef ADDRESS_SCAN_VALUES_ONLY
void (*kept_hook)(int);
int kept_count;

__attribute__((noinline)) void kept_target(int k) { kept_count += k; }

/* The address of kept_target kept for a call through a register later. */
void kept_keep(void) { kept_hook = kept_target; }

/* A call through a pointer, then the direct call: which of the two is the first call to
 * kept_target depends on whether the pointer may hold it. */
void kept_user(void (*fp)(int)) {
    fp(KEPT_FIRST_ARG);
    kept_target(KEPT_SECOND_ARG);
}
#endif
