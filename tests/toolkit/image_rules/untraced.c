/* A routine that hands a word to the lookup and then switches through a jump table, which the
   trace of a whole routine does not follow: what it hands over cannot be read, so no search over
   the lookup's callers may say which routine passes a word (this one might pass any). */
int find_by_hash(unsigned hash);

int untraced_lookup(int kind) {
    int r = find_by_hash(0x0C0FFEE0u);
    switch (kind) {
    case 0: return r;
    case 1: return r + 1;
    case 2: return r * 3;
    case 3: return -r;
    case 4: return r ^ 5;
    default: return 0;
    }
}
