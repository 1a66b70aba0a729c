/* A chunk dispatcher in the image's shape, and variants of it that differ in one point, for the
 * entry rule that finds a handler by the tag word its caller compares (`when CALLER WORD`).
 * Built for the PSP's CPU by make_bytes.sh (tag_dispatch sits at chunk_dispatch's entry, the rest
 * after it) and for the host by the test, which runs it to see which handler each tag reaches.
 *
 * tag_dispatch: the stream's slot 7 gives the file handle; the tag is read into a buffer in the
 * frame and kept in current_chunk_tag; "DLLN" is tested first and gets a fresh stream of its own,
 * destroyed when its handler returns;
 * every other tag the switch knows has its fixed part read, then its handler called with the
 * buffer and the handle ("ENTT" is read and passed over); an unknown tag goes to the hook, and
 * the plain header is read unless the hook read the fixed part itself. */
struct stream;
struct stream_ops {
    int (*slot[8])(struct stream* s);
};
struct stream {
    const struct stream_ops* ops;
    int state; /* 3: the fixed part has been read */
};
struct file_stream {
    const void* ops;
    int state;
    unsigned tag;
    int end;
    unsigned words[3];
    int handle;
};

#define TAG(a, b, c, d) ((unsigned)(a) | (unsigned)(b) << 8 | (unsigned)(c) << 16 | (unsigned)(d) << 24)

int chunk_read_tag(struct stream* s, unsigned* buf);
int chunk_read_payload(struct stream* s, unsigned* buf, unsigned size);
int chunk_skip(struct stream* s);
void note(int which, unsigned word, int handle);
extern unsigned current_chunk_tag;
extern int (*unknown_chunk_hook)(unsigned* buf, struct stream* s);
extern const char file_stream_ops[];
void stream_dtor(struct file_stream* s); /* the stream's destructor, at its known entry */

/* The handlers: each tells which one ran. */
#define HANDLER(name, id)                                                           \
    __attribute__((noinline)) int name(unsigned* buf, int handle) {                 \
        note(id, buf[2], handle);                                                   \
        return 1;                                                                   \
    }
HANDLER(fnfo_handler, 1)
HANDLER(rscf_handler, 2)
HANDLER(padd_handler, 3)
HANDLER(shap_handler, 4)
HANDLER(fxet_handler, 5)
HANDLER(htxt_handler, 6)
HANDLER(ltxt_handler, 7)
HANDLER(twice_handler, 8)
HANDLER(after_handler, 9)
HANDLER(branch_handler, 11)
HANDLER(length_handler, 12)

/* A handler the linker places at the entry of a routine the game knows (music_table_chunk_load's). */
__attribute__((noinline, section(".known_entry"))) int known_entry_handler(unsigned* buf, int handle) {
    note(10, buf[2], handle);
    return 1;
}

__attribute__((noinline)) int dlln_handler(unsigned* buf, struct file_stream* inner, int handle) {
    note(13, buf[2], handle + inner->handle);
    return 1;
}

int tag_dispatch(struct stream* s) {
    unsigned buf[128];
    const int handle = s->ops->slot[7](s);
    if (!chunk_read_tag(s, buf)) return 0;
    const unsigned tag = buf[0];
    current_chunk_tag = tag;
    if (tag == TAG('D', 'L', 'L', 'N')) {
        chunk_read_payload(s, buf, 16);
        struct file_stream inner = {file_stream_ops, 0, 0, -1, {0, 0, 0}, handle};
        dlln_handler(buf, &inner, handle);
        stream_dtor(&inner);
    } else {
        switch (tag) {
        case TAG('F', 'N', 'F', 'O'): chunk_read_payload(s, buf, 16); fnfo_handler(buf, handle); break;
        case TAG('R', 'S', 'C', 'F'): chunk_read_payload(s, buf, 28); rscf_handler(buf, handle); break;
        case TAG('P', 'A', 'D', 'D'): chunk_read_payload(s, buf, 16); padd_handler(buf, handle); break;
        case TAG('S', 'H', 'A', 'P'): chunk_read_payload(s, buf, 16); shap_handler(buf, handle); break;
        case TAG('F', 'X', 'E', 'T'): chunk_read_payload(s, buf, 20); fxet_handler(buf, handle); break;
        case TAG('H', 'T', 'X', 'T'): chunk_read_payload(s, buf, 20); htxt_handler(buf, handle); break;
        case TAG('L', 'T', 'X', 'T'): chunk_read_payload(s, buf, 20); ltxt_handler(buf, handle); break;
        case TAG('E', 'N', 'T', 'T'): chunk_read_payload(s, buf, 32); break;
        default:
            if (unknown_chunk_hook) unknown_chunk_hook(buf, s);
            if (s->state != 3) chunk_read_payload(s, buf, 16);
            break;
        }
    }
    chunk_skip(s);
    return 1;
}

/* Variants, each with words of its own ("TWCE" twice, "AFTR" its call after the ways join,
 * "BRCH" a second branch first, "LENG" compared with the length word, "TWOC" two calls after the
 * read, "ALIA" a call between the read and a handler at a known entry, "COPY" read through a copied
 * pointer, "LIKY" loaded on one way only), beside words they compare as tag_dispatch does ("OKAY",
 * "FINE"). */

/* "TWCE" is compared at two places: once to note the chunk, once in the switch. */
int twice_dispatch(struct stream* s) {
    unsigned buf[128];
    const int handle = s->ops->slot[7](s);
    if (!chunk_read_tag(s, buf)) return 0;
    const unsigned tag = buf[0];
    current_chunk_tag = tag;
    if (tag == TAG('T', 'W', 'C', 'E') || tag == TAG('O', 'K', 'A', 'Y')) note(0, tag, handle);
    switch (tag) {
    case TAG('T', 'W', 'C', 'E'): chunk_read_payload(s, buf, 20); twice_handler(buf, handle); break;
    case TAG('F', 'I', 'N', 'E'): chunk_read_payload(s, buf, 16); fnfo_handler(buf, handle); break;
    default: chunk_read_payload(s, buf, 16); break;
    }
    chunk_skip(s);
    return 1;
}

/* "AFTR": the fixed part is read on the equal way, the handler called after the ways join. */
int after_dispatch(struct stream* s) {
    unsigned buf[128];
    const int handle = s->ops->slot[7](s);
    if (!chunk_read_tag(s, buf)) return 0;
    const unsigned tag = buf[0];
    current_chunk_tag = tag;
    if (tag == TAG('A', 'F', 'T', 'R'))
        chunk_read_payload(s, buf, 24);
    else
        s->state |= 0x100;
    after_handler(buf, handle);
    chunk_skip(s);
    return 1;
}

/* "BRCH": after the fixed part a branch on its version comes before the handler's call. */
int branch_dispatch(struct stream* s) {
    unsigned buf[128];
    const int handle = s->ops->slot[7](s);
    if (!chunk_read_tag(s, buf)) return 0;
    const unsigned tag = buf[0];
    current_chunk_tag = tag;
    switch (tag) {
    case TAG('B', 'R', 'C', 'H'):
        chunk_read_payload(s, buf, 20);
        if (buf[2] < 4) branch_handler(buf, handle);
        break;
    case TAG('F', 'I', 'N', 'E'): chunk_read_payload(s, buf, 16); fnfo_handler(buf, handle); break;
    default: chunk_read_payload(s, buf, 16); break;
    }
    chunk_skip(s);
    return 1;
}

/* "LENG" is compared with the chunk's length word, not with its tag. */
int length_dispatch(struct stream* s) {
    unsigned buf[128];
    const int handle = s->ops->slot[7](s);
    if (!chunk_read_tag(s, buf)) return 0;
    const unsigned tag = buf[0];
    current_chunk_tag = tag;
    if (tag == TAG('F', 'I', 'N', 'E')) {
        chunk_read_payload(s, buf, 16);
        fnfo_handler(buf, handle);
    } else {
        chunk_read_payload(s, buf, 16);
        if (buf[1] == TAG('L', 'E', 'N', 'G')) length_handler(buf, handle);
    }
    chunk_skip(s);
    return 1;
}

/* The fixed part read before the compares: "FINE" calls its handler, "TWOC" two handlers. */
int calls_dispatch(struct stream* s) {
    unsigned buf[128];
    const int handle = s->ops->slot[7](s);
    if (!chunk_read_tag(s, buf)) return 0;
    const unsigned tag = buf[0];
    current_chunk_tag = tag;
    chunk_read_payload(s, buf, 16);
    if (tag == TAG('F', 'I', 'N', 'E')) {
        fnfo_handler(buf, handle);
    } else if (tag == TAG('T', 'W', 'O', 'C')) {
        padd_handler(buf, handle);
        shap_handler(buf, handle);
    }
    chunk_skip(s);
    return 1;
}

/* A routine of the text that counts the chunks it is shown. */
__attribute__((noinline)) void count_chunk(unsigned* buf) { note(0, buf[0], 0); }

/* "ALIA": the chunk is counted between the read and the handler's call, and the handler sits at
 * the entry of a routine the game knows. */
int alias_dispatch(struct stream* s) {
    unsigned buf[128];
    const int handle = s->ops->slot[7](s);
    if (!chunk_read_tag(s, buf)) return 0;
    const unsigned tag = buf[0];
    current_chunk_tag = tag;
    if (tag == TAG('A', 'L', 'I', 'A')) {
        chunk_read_payload(s, buf, 16);
        count_chunk(buf);
        known_entry_handler(buf, handle);
    }
    chunk_skip(s);
    return 1;
}

/* "AXYZ" to "GXYZ": words one apart, which the compiler looks up in a table of case labels
 * indexed by the word less the first ("DXYZ" is read and passed over, "EXYZ" and "FXYZ" share
 * one way). */
int table_dispatch(struct stream* s) {
    unsigned buf[128];
    const int handle = s->ops->slot[7](s);
    if (!chunk_read_tag(s, buf)) return 0;
    const unsigned tag = buf[0];
    current_chunk_tag = tag;
    switch (tag) {
    case TAG('A', 'X', 'Y', 'Z'): chunk_read_payload(s, buf, 16); fnfo_handler(buf, handle); break;
    case TAG('B', 'X', 'Y', 'Z'): chunk_read_payload(s, buf, 20); rscf_handler(buf, handle); break;
    case TAG('C', 'X', 'Y', 'Z'): chunk_read_payload(s, buf, 24); padd_handler(buf, handle); break;
    case TAG('D', 'X', 'Y', 'Z'): chunk_read_payload(s, buf, 32); break;
    case TAG('E', 'X', 'Y', 'Z'):
    case TAG('F', 'X', 'Y', 'Z'): chunk_read_payload(s, buf, 20); shap_handler(buf, handle); break;
    case TAG('G', 'X', 'Y', 'Z'): chunk_read_payload(s, buf, 28); fxet_handler(buf, handle); break;
    default: chunk_read_payload(s, buf, 16); break;
    }
    chunk_skip(s);
    return 1;
}

/* "COPY": the tag read through the header the caller hands, kept in a copy of the pointer across
 * the calls, and handed to note before it is compared. */
int copy_dispatch(const unsigned* hdr, struct stream* s) {
    unsigned buf[128];
    const int handle = s->ops->slot[7](s);
    if (!chunk_read_tag(s, buf)) return 0;
    const unsigned tag = hdr[0];
    note(0, tag, handle);
    if (tag == TAG('C', 'O', 'P', 'Y')) {
        chunk_read_payload(s, buf, 16);
        fnfo_handler(buf, handle);
    }
    chunk_skip(s);
    return 1;
}

/* "LIKY": the word compared is the chunk's tag only where the fixed part has been read, else the
 * word the caller hands (GCC loads the tag in the delay slot of a likely branch, which runs only
 * on its taken way); the chunk is noted three times before the compare. */
int likely_dispatch(struct stream* s, unsigned tag) {
    unsigned buf[128];
    const int handle = s->ops->slot[7](s);
    if (!chunk_read_tag(s, buf)) return 0;
    if (s->state == 3) tag = buf[0];
    note(1, 0, handle);
    note(2, 0, handle);
    note(3, 0, handle);
    if (tag == TAG('L', 'I', 'K', 'Y')) {
        chunk_read_payload(s, buf, 16);
        fnfo_handler(buf, handle);
    }
    chunk_skip(s);
    return 1;
}
