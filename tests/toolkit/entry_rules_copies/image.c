/* Routines for the entry-rule tests of copies and one-call lists, built for the PSP's CPU by
 * make_image.sh. x_copy_a and x_copy_b are one routine at two addresses (identical code), as
 * the image holds some of its helpers. */
volatile int sink;

void x_copy_a(int v);
void x_copy_b(int v);
void y(int v);
void z(int v);
void only_a(int v);
void only_b(int v);

__attribute__((noinline, section(".text.x_copy_a"))) void x_copy_a(int v) { sink = v * 3 + 1; }
__attribute__((noinline, section(".text.x_copy_b"))) void x_copy_b(int v) { sink = v * 3 + 1; }
__attribute__((noinline, section(".text.y"))) void y(int v) { sink = v - 7; }
__attribute__((noinline, section(".text.z"))) void z(int v) { sink = v ^ 5; }

/* Each makes one call, to one copy, then works on (so the call is no tail jump). */
__attribute__((noinline, section(".text.only_a"))) void only_a(int v) {
    x_copy_a(v + 1);
    sink = 2;
}
__attribute__((noinline, section(".text.only_b"))) void only_b(int v) {
    x_copy_b(v + 2);
    sink = 3;
}
/* y, then the second copy. */
__attribute__((noinline, section(".text.y_then_b"))) void y_then_b(int v) {
    y(v);
    x_copy_b(v);
    sink = 4;
}
/* Calls only_b first: its first call reaches the routine that calls the second copy. */
__attribute__((noinline, section(".text.caller"))) void caller(int v) {
    only_b(v);
    only_a(v + 1);
    sink = 6;
}
/* The one routine of the image that calls z and nothing else (the test adds, in the PSP
 * compiler's own form, a routine that only jumps to z). */
__attribute__((noinline, section(".text.only_z"))) void only_z(int v) {
    z(v + 1);
    sink = 5;
}
