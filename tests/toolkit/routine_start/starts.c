/* Routines whose first words the image's analysis and the interpreter must tell apart the same way
 * (where a routine may start): built for the PSP's CPU (MIPS II) by make_bytes.sh. */
void starts_helper(int* p);
int starts_poll(void);

/* A wait loop whose head follows the delay slot of a call: the target of a branch that the code
 * before it runs on into, inside the routine. */
void starts_wait(int* p) {
    starts_helper(p);
    while (!starts_poll()) {
    }
}

/* A routine that ends in a trap, and a leaf after it: nothing runs on into the leaf. */
__attribute__((noreturn)) void starts_stop(void) { __builtin_trap(); }
int starts_after_trap(int x) { return x * 3 + 1; }

/* Two leaves, the first a return and its delay slot alone. */
int starts_leaf(int x) { return x + 5; }
int starts_next_leaf(int x) { return x - 7; }

/* A routine that tests its argument first and returns at once where it is null: the frame, which
 * only the call needs, opens past that way out. */
int starts_checked(int* p) {
    if (p == 0) return -1;
    starts_helper(p);
    return *p + 1;
}

/* The same with the early return right after the test, which branches over it to the frame. */
int starts_guarded(int* p, int n) {
    if (n > 0) return 0;
    int local[2] = {n, *p};
    starts_helper(local);
    return local[1];
}

/* A table of the image that holds the leaf after the trap, the delay slot of the first leaf's
 * return (no start of a routine) and the routines that leave before their frames. */
void* const starts_table[4] = {(char*)starts_leaf + 4, (void*)starts_after_trap, (void*)starts_checked,
                               (void*)starts_guarded};
