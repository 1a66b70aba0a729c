/* A switch of the image's shape for the readers of its cases: the compiler turns it into a jump
   table (the first thing in this file's .rodata). Each case calls the routines named in it; the
   readers are to find, for each label, what its case calls on every way (case 5 never returns).
   And a routine without a switch, whose only jump through a register is its return. */
void note(int k);
void first(int k);
void second(int k);
int last(int k);

int reads_switch(int kind, int arg) {
    switch (kind) {
    case 0: first(arg); break;
    case 1: second(arg); break;
    case 2: note(arg); first(arg); break;
    case 3: return last(arg);
    case 4: second(arg + 1); break;
    case 5:
        for (;;) note(arg);
    default: note(-1); break;
    }
    return 0;
}

int reads_plain(int k) {
    if (k > 3) note(k);
    return k + 1;
}
