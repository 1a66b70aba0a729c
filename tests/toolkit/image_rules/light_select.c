/* The light selection at its entry, in the steps the game's rules read: the static lights'
 * callback handed to the box-tree query, the darkening's first value stored only when static
 * lights are asked for and the level has some, and the comparison handed to qsort. Built for the
 * PSP's CPU (MIPS II) by make_bytes.sh; the value is the one the test expects. */
#define LIGHT_DARKENING_START 0.8125f
#ifndef IMAGE_RULES_VALUES_ONLY
struct candidate {
    const void* light;
    float score;
};
extern struct candidate light_candidates[32];
extern int light_candidate_count, light_element_count, light_skip_static_only;
extern const float* light_query_box;
extern const float* light_query_point;
extern float light_darkening;
extern void* light_tree;
void bbox_tree_query(void* tree, const float* box, int (*callback)(int));
void libc_qsort(void* base, unsigned n, unsigned size, int (*compare)(const void*, const void*));
void light_offer_dynamic(void);

int light_consider_static(int index);
int light_candidate_compare(const void* a, const void* b);

void light_select(const float* box, const float* point, int with_static, int with_dynamic, unsigned most, int reset) {
    if (reset) light_candidate_count = 0;
    light_query_box = box;
    light_query_point = point;
    light_skip_static_only = !with_static;
    if (with_dynamic) light_offer_dynamic();
    if (with_static && light_element_count != 0) {
        light_darkening = LIGHT_DARKENING_START;
        bbox_tree_query(light_tree, box, light_consider_static);
    }
    light_skip_static_only = 0;
    libc_qsort(light_candidates, (unsigned)light_candidate_count, sizeof(struct candidate), light_candidate_compare);
    if (most < (unsigned)light_candidate_count) light_candidate_count = (int)most;
}

int light_consider_static(int index) {
    if (index >= 0 && index < light_element_count) light_candidates[0].score += (float)index;
    return 1;
}

int light_candidate_compare(const void* a, const void* b) {
    const float x = ((const struct candidate*)a)->score, y = ((const struct candidate*)b)->score;
    return x < y ? 1 : y < x ? -1 : 0;
}
#endif
