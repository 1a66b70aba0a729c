/* A message handler of the image's shape: kinds 0 to 153 go through a switch that the compiler
   turns into a jump table (its table is the first thing in .rodata, which the test puts at the
   simulation object's table of cases); higher kinds go to the base handling. Each case works on
   the handler's own registers and frame. */
struct message {
    unsigned short kind;
    unsigned short size;
    unsigned payload;
};
struct object {
    unsigned flags;
    unsigned level;
    unsigned count;
};
int base_handle(struct object* o, struct message* m);

int handler_handle_message(struct object* o, struct message* m) {
    if (m == 0) return 0;
    switch (m->kind) {
    case 0: o->flags |= 1; return 1;
    case 1: o->flags &= ~1u; return 1;
    case 2: o->level = m->payload; return 1;
    case 3: o->count += m->size; return 1;
    case 4: o->flags |= 4; o->count = 0; return 1;
    case 5: o->level = 0; return 0;
    case 6: o->flags ^= 8; return 1;
    case 7: o->count = m->payload + o->level; return 1;
    case 8: o->flags = 0; return 1;
    default: return m->kind < 154 ? 1 : base_handle(o, m);
    }
}

/* A loop: its head is reached by the branch at its end and by the code before it running on. */
int handler_sum(const int* p, int n) {
    int s = 0;
    for (int i = 0; i < n; ++i) s += p[i] * (i + 1);
    return s;
}
