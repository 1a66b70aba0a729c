/* A resource entry handler in the image's shape ("RSCF": the entry's name read, then a switch on
 * its kind through a jump table, each case calling the routine of its own), the chunk dispatcher
 * that calls it, and variants that differ from it in one point, for the rule that finds a
 * routine's table of case labels (`jumps FUNC`) and the reading that binds each label to its case.
 * Built for the PSP's CPU by make_bytes.sh: tag_dispatch at chunk_dispatch's entry, the rest
 * after it, the routines it calls with a known entry at the game's addresses; a second time with
 * HANDLER naming the variant the dispatcher calls for "RSCF" (the code stays where it was).
 *
 * The kinds are numbered here in an order of this file's own (the image's table decides which
 * kind is which case): 0 texture, 1 model, 2 none, 3 sound sample, 4 nested file, 5 sample
 * links, 6 sample levels. */
struct chunk {
    unsigned tag, length, version, format, kind, word, size;
};
struct stream;
struct stream_ops {
    int (*slot[8])(struct stream* s);
};
struct stream {
    const struct stream_ops* ops;
    int state;
};

#define TAG(a, b, c, d) ((unsigned)(a) | (unsigned)(b) << 8 | (unsigned)(c) << 16 | (unsigned)(d) << 24)

/* At the game's addresses. */
int chunk_read_tag(struct stream* s, unsigned* buf);
int chunk_read_payload(struct stream* s, unsigned* buf, unsigned size);
int chunk_skip(struct stream* s);
const char* file_read_string_padded(int handle, int a, int b);
int model_resource_load(struct chunk* c, int handle, char* name);
int text_printf(char* out, const char* format, int limit, int count, const char* name);
const char* language_suffix_get(void);
int resource_file_load(const char* path, int depth);
extern const char nested_format[];

/* The cases' own routines, whose entries no rule knows: each tells which one ran. */
void note(int which, int handle);
__attribute__((noinline)) void texture_entry(int handle, unsigned size, char* name, unsigned flags, unsigned format) {
    note(1, handle + (int)size + (int)flags + (int)format + name[0]);
}
__attribute__((noinline)) int sound_sample(int handle, unsigned size, unsigned slot, char* name) {
    note(2, handle + (int)size + (int)slot + name[0]);
    return slot != 0x7FFFFFFFu;
}
__attribute__((noinline)) int sample_levels(struct chunk* c, int handle) {
    note(3, handle + (int)c->size);
    return 1;
}
__attribute__((noinline)) int sample_links(struct chunk* c, int handle) {
    note(4, handle + (int)c->size);
    return 1;
}

static void copy_name(char* to, const char* from) {
    int i = 0;
    if (from)
        for (; i < 511 && from[i]; ++i) to[i] = from[i];
    to[i] = 0;
}

/* The nested file's path: the name through the format, and with bit 0 of the format word the
 * language suffix after the last dot. */
static void nested_file(char* path, const char* name, unsigned format) {
    text_printf(path, nested_format, 199, 1, name);
    if (!(format & 1)) return;
    int dot = -1, n = 0;
    for (; path[n]; ++n)
        if (path[n] == '.') dot = n;
    if (dot < 0) path[dot = n] = '.';
    const char* suffix = language_suffix_get();
    int k = dot + 1;
    for (; *suffix; ++suffix) path[k++] = *suffix;
    path[k] = 0;
}

int rscf_handler(struct chunk* c, int handle) {
    char name[512];
    char path[200];
    copy_name(name, file_read_string_padded(handle, 0, 0));
    switch (c->kind) {
    case 0:
        if (c->size != 0) texture_entry(handle, c->size, name, c->word, c->format);
        return 1;
    case 1: return model_resource_load(c, handle, name);
    case 2: return 0;
    case 3: return sound_sample(handle, c->size, c->word, name);
    case 4:
        nested_file(path, name, c->format);
        resource_file_load(path, 0);
        return 1;
    case 5: return sample_links(c, handle);
    case 6: return sample_levels(c, handle);
    default: return 0;
    }
}

/* Variants, each differing from rscf_handler in one point. */

/* Kind 1's case calls the model loader and then loads a nested file too. */
int two_calls_handler(struct chunk* c, int handle) {
    char name[512];
    copy_name(name, file_read_string_padded(handle, 0, 0));
    switch (c->kind) {
    case 0: sample_links(c, handle); return 1;
    case 1: {
        const int r = model_resource_load(c, handle, name);
        resource_file_load(name, 0);
        return r;
    }
    case 2: return 0;
    case 3: return sound_sample(handle, c->size, c->word, name);
    case 4: resource_file_load(name, 1); return 1;
    case 5: return sample_links(c, handle);
    case 6: return sample_levels(c, handle);
    default: return 0;
    }
}

/* No bounds check: the compiler is told no kind above 6 comes. */
int unchecked_handler(struct chunk* c, int handle) {
    char name[512];
    copy_name(name, file_read_string_padded(handle, 0, 0));
    switch (c->kind) {
    case 0: sample_links(c, handle); return 1;
    case 1: return model_resource_load(c, handle, name);
    case 2: return 2;
    case 3: return sound_sample(handle, c->size, c->word, name);
    case 4: resource_file_load(name, 1); return 1;
    case 5: return sample_links(c, handle);
    case 6: return sample_levels(c, handle);
    default: __builtin_unreachable();
    }
}

/* A second switch, on the sub-kind, after the first one's cases. */
int two_tables_handler(struct chunk* c, int handle) {
    char name[512];
    int r;
    copy_name(name, file_read_string_padded(handle, 0, 0));
    switch (c->kind) {
    case 0: r = sample_links(c, handle); break;
    case 1: r = model_resource_load(c, handle, name); break;
    case 2: r = 0; break;
    case 3: r = sound_sample(handle, c->size, c->word, name); break;
    case 4: r = resource_file_load(name, 1); break;
    case 5: r = sample_links(c, handle); break;
    case 6: r = sample_levels(c, handle); break;
    default: return 0;
    }
    switch (c->word) {
    case 0: note(10, r); break;
    case 1: note(11, r + 1); break;
    case 2: note(12, r * 3); break;
    case 3: note(13, r - 4); break;
    case 4: note(14, r ^ 5); break;
    case 5: note(15, r | 6); break;
    default: break;
    }
    return r;
}

/* Eight kinds, one more than the table's seven words. */
int eight_kinds_handler(struct chunk* c, int handle) {
    char name[512];
    copy_name(name, file_read_string_padded(handle, 0, 0));
    switch (c->kind) {
    case 0: sample_links(c, handle); return 1;
    case 1: return model_resource_load(c, handle, name);
    case 2: return 0;
    case 3: return sound_sample(handle, c->size, c->word, name);
    case 4: resource_file_load(name, 1); return 1;
    case 5: return sample_links(c, handle);
    case 6: return sample_levels(c, handle);
    case 7: return sample_levels(c, handle + 1);
    default: return 0;
    }
}

/* The label jumped to is a word of the caller's own array, which the handler fills first: a jump
 * through a word loaded from an object, no table of the image. */
int loaded_jump_handler(struct chunk* c, int handle, void** labels) {
    char name[512];
    copy_name(name, file_read_string_padded(handle, 0, 0));
    labels[0] = &&links;
    labels[1] = &&model;
    labels[2] = &&levels;
    if (c->kind > 2) return 0;
    goto *labels[c->kind];
links:
    return sample_links(c, handle);
model:
    return model_resource_load(c, handle, name);
levels:
    return sample_levels(c, handle);
}

/* The texture's and the sound sample's cases each hand their routine one word other than their
 * shape: the texture's the format word where the flag word goes and the flag word last, the
 * sound sample's the version where the slot goes. */
int swapped_args_handler(struct chunk* c, int handle) {
    char name[512];
    copy_name(name, file_read_string_padded(handle, 0, 0));
    switch (c->kind) {
    case 0:
        if (c->size != 0) texture_entry(handle, c->size, name, c->format, c->word);
        return 1;
    case 1: return model_resource_load(c, handle, name);
    case 2: return 0;
    case 3: return sound_sample(handle, c->size, c->version, name);
    case 4: resource_file_load(name, 1); return 1;
    case 5: return sample_links(c, handle);
    case 6: return sample_levels(c, handle);
    default: return 0;
    }
}

/* The dispatcher comes last, after every handler it may be built to call, so that the handlers
 * lie in one order in every build. */
#ifndef HANDLER
#define HANDLER rscf_handler
#endif
int HANDLER(struct chunk* c, int handle);

/* The chunk dispatcher: the stream's slot 7 gives the file handle; "RSCF" has its 28-byte fixed
 * part read and its handler called; every other chunk has its header read. */
int tag_dispatch(struct stream* s) {
    unsigned buf[128];
    const int handle = s->ops->slot[7](s);
    if (!chunk_read_tag(s, buf)) return 0;
    if (buf[0] == TAG('R', 'S', 'C', 'F')) {
        chunk_read_payload(s, buf, 28);
        HANDLER((struct chunk*)buf, handle);
    } else {
        chunk_read_payload(s, buf, 16);
    }
    chunk_skip(s);
    return 1;
}
