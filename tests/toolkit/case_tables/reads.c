/* A switch of the image's shape for the readers of its cases: the compiler turns it into a jump
   table (the first thing in this file's .rodata). Each case calls the routines named in it; the
   readers are to find, for each label, what its case calls on every way (case 5 never returns).
   A switch inside a loop, whose ways from a label run on into the other cases. And a routine
   without a switch, whose only jump through a register is its return. */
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

int reads_loop(const int* kinds, int n) {
    int s = 0;
    for (int i = 0; i < n; ++i) {
        switch (kinds[i]) {
        case 0: first(i); break;
        case 1: second(i); break;
        case 2: note(i); break;
        case 3: s += last(i); break;
        case 4: s -= 1; break;
        }
    }
    return s;
}

int reads_plain(int k) {
    if (k > 3) note(k);
    return k + 1;
}
