// Resource contexts and their model registries over a parent context P and a child C.
#include <functional>
#include "tests/animation/skeletal_fixture.h"

namespace animation_model_registry_test {

namespace {
// Each case starts with P as a root context and C as its child. Q is made only by the case that
// changes C's parent. 0x999 is used below as a key no context has, and 0x400 as one not yet
// created.
constexpr u32 P = 0x100, C = 0x200, Q = 0x300;

class ModelRegistryTest : public SkeletalFixture {};

// The registry starts 4 bytes into the tree node, and its address is the one
// current_model_registry holds when the context is current. A missing key has to be caught before
// the 4 is added, or it would come back as address 4 and not as 0.
u32 registry_of(u32 key) {
    const u32 node = tree_find(entry::model_context_tree, key, CONTEXT_NODE_LEFT, false);
    return node == 0 ? 0 : node + 4;
}
// The same lookup in the second tree. A context normally has a node in both trees under one key,
// but they are filled and emptied separately, so a case may find a set where there is no registry.
u32 set_of(u32 key) {
    const u32 node = tree_find(entry::anim_set_tree, key, ANIMSET_NODE_LEFT, false);
    return node == 0 ? 0 : node + 4;
}

// Reads guest bytes up to the zero byte. The 256-character cap ends the loop if the terminator is
// missing.
std::string get_string_at(u32 p) {
    std::string s;
    for (; rd8(p) != 0 && s.size() < 256; ++p) s.push_back((char)rd8(p));
    return s;
}

// One scenario. `check` runs with C current and receives the definition "tank" that P owns; `name`
// is the trace label shown when an expectation fails.
struct Case {
    const char* name;
    std::function<void(CpuContext&, u32 tank)> check;
};

// The cases share one run but not their contexts: the loop at the end sets up the module before
// each case and shuts it down after it.
TEST_F(ModelRegistryTest, ContextsShareDefinitionsAndClipsThroughTheirParents) {
    const std::vector<Case> cases = {
        {"a parent's definition is found through the child and not made twice",
         [](CpuContext& ctx, u32 tank) {
             const u32 child = registry_of(C);
             const u32 h = gcall<entry::hash_path>(ctx, guest_text(ctx, "tank"));
             EXPECT_EQ(gcall<entry::keyed_lookup_word>(ctx, child, h), tank);
             // The upper-case spelling must reach the same definition, so names are matched
             // without regard to case.
             EXPECT_EQ(gcall<entry::keyed_lookup_word_by_name>(ctx, child, guest_text(ctx, "TANK")), tank);
             GuestFrame f(ctx, 8);
             // 0 means nothing was made, yet the out word is still filled, here with the parent's
             // definition. The child's own tree therefore stays at count 0.
             EXPECT_EQ(gcall<entry::model_registry_add_def>(ctx, child, guest_text(ctx, "tank"), f.at(0)), 0u);
             EXPECT_EQ(rd32(f.at(0)), tank);
             EXPECT_EQ(get(child + mreg::defs, ktree::count), 0);
             EXPECT_EQ(skel_test::live_defs(), std::vector<u32>{tank});
         }},
        {"a new definition carries its own name copy and hash",
         [](CpuContext& ctx, u32) {
             GuestFrame f(ctx, 8);
             const u32 text = guest_text(ctx, "abc");
             EXPECT_EQ(gcall<entry::model_registry_add_def>(ctx, registry_of(C), text, f.at(0)), 1u);
             const u32 def = rd32(f.at(0));
             // The hash multiplies by 31 and adds the next character: 97, then 97 * 31 + 98 =
             // 3105, then 3105 * 31 + 99 = 96354.
             EXPECT_EQ(get(def, mdef::name_hash), 96354u);
             EXPECT_NE(get(def, mdef::name), text);
             EXPECT_EQ(get_string_at(get(def, mdef::name)), "abc");
             EXPECT_EQ(get(def, mdef::name_len), 3);
             // The three characters and their terminator.
             EXPECT_EQ(get(def, mdef::name_size), 4);
         }},
        {"begin of an existing context keeps its parent, relink changes it",
         [](CpuContext& ctx, u32) {
             gcall<entry::resource_context_begin>(ctx, Q, 0u);
             gcall<entry::resource_context_begin>(ctx, C, Q);
             // Parent links join trees of the same kind, defs to defs and clips to clips, so they
             // point at the tree inside the parent's registry and not at the registry itself.
             EXPECT_EQ(get(registry_of(C) + mreg::defs, ktree::parent), registry_of(P) + mreg::defs);
             EXPECT_EQ(get(set_of(C), ktree::parent), set_of(P));
             gcall<entry::resource_context_relink>(ctx, C, Q);
             EXPECT_EQ(get(registry_of(C) + mreg::clips, ktree::parent), registry_of(Q) + mreg::clips);
             EXPECT_EQ(get(registry_of(C) + mreg::defs, ktree::parent), registry_of(Q) + mreg::defs);
             EXPECT_EQ(get(set_of(C), ktree::parent), set_of(Q));
             gcall<entry::resource_context_relink>(ctx, C, 0x999u);  // no such parent: links stay
             EXPECT_EQ(get(registry_of(C) + mreg::defs, ktree::parent), registry_of(Q) + mreg::defs);
         }},
        {"releasing the current context clears the current words and destroys its definitions",
         [](CpuContext& ctx, u32 tank) {
             EXPECT_EQ(entry::current_model_registry.get(), registry_of(C));
             EXPECT_EQ(entry::anim_set_current.get(), set_of(C));
             EXPECT_EQ(gcall<entry::resource_context_release>(ctx, C), 1u);
             EXPECT_EQ(entry::current_model_registry.get(), 0u);
             EXPECT_EQ(entry::anim_set_current.get(), 0u);
             EXPECT_EQ(set_of(C), 0u);
             // The first release already removed the key, so a repeat finds nothing and answers 0.
             EXPECT_EQ(gcall<entry::resource_context_release>(ctx, C), 0u);
             EXPECT_TRUE(skel_test::g_released_auxes.empty()) << "the parent's definitions stay";
             EXPECT_EQ(skel_test::live_defs(), std::vector<u32>{tank});
             EXPECT_EQ(gcall<entry::resource_context_release>(ctx, P), 1u);
             EXPECT_TRUE(skel_test::live_defs().empty());
             EXPECT_EQ(skel_test::g_released_auxes.size(), 1u) << "deleted once, by its own destructor";
             // Selecting a key that has been released must leave no current registry.
             gcall<entry::resource_context_select>(ctx, P);
             EXPECT_EQ(entry::current_model_registry.get(), 0u);
         }},
        {"a clip added twice gives the first record and 0",
         [](CpuContext& ctx, u32) {
             GuestFrame f(ctx, 8);
             const u32 reg = registry_of(C);
             EXPECT_EQ(gcall<entry::model_registry_add_clip>(ctx, reg, guest_text(ctx, "walk"), f.at(0)), 1u);
             const u32 first = rd32(f.at(0));
             EXPECT_NE(first, 0u);
             EXPECT_EQ(gcall<entry::model_registry_add_clip>(ctx, reg, guest_text(ctx, "Walk"), f.at(0)), 0u);
             EXPECT_EQ(rd32(f.at(0)), first);
             set(reg + mreg::clips, ktree::busy_word, 1);
             // The return value alone is not enough here: it is 1, as for a new clip, while the
             // out word is 0.
             EXPECT_EQ(gcall<entry::model_registry_add_clip>(ctx, reg, guest_text(ctx, "run"), f.at(0)), 1u);
             EXPECT_EQ(rd32(f.at(0)), 0u) << "refused: the caller must test the record";
             set(reg + mreg::clips, ktree::busy_word, 0);
         }},
        {"a definition made while its tree is busy is handed out but not kept, and logged",
         [](CpuContext& ctx, u32) {
             GuestFrame f(ctx, 8);
             const u32 reg = registry_of(C);
             set(reg + mreg::defs, ktree::busy_flag, 1);
             EXPECT_EQ(gcall<entry::model_registry_add_def>(ctx, reg, guest_text(ctx, "jeep"), f.at(0)), 1u);
             set(reg + mreg::defs, ktree::busy_flag, 0);
             EXPECT_NE(rd32(f.at(0)), 0u);
             // The flag is already clear by now, so this miss shows that the definition never
             // entered the tree, not that the lookup was blocked.
             EXPECT_EQ(gcall<entry::keyed_lookup_word_by_name>(ctx, reg, guest_text(ctx, "jeep")), 0u);
             EXPECT_TRUE(log_contains("is not kept"));
             // No tree holds this definition, so the module's shutdown would not reach it. The
             // case disposes of it through its own virtual call.
             gcall_virtual(ctx, rd32(f.at(0)), 0x4_vb);
         }},
        {"the file's static teardown destroys the registries still in the tree",
         [](CpuContext& ctx, u32) {
             gcall<entry::anim_file_static_setup>(ctx, 0u, 0xFFFFu);
             EXPECT_TRUE(skel_test::live_defs().empty());
             EXPECT_EQ(skel_test::g_released_auxes.size(), 1u) << "the parent's definition, deleted once";
             EXPECT_EQ(get(entry::model_context_tree, ktree::root), 0u);
             // The statics as the start-up leaves them, for the shutdown that follows.
             gcall<entry::anim_file_static_setup>(ctx, 1u, 0xFFFFu);
         }},
        {"a release while the tree is busy waits, once per existing key",
         [](CpuContext& ctx, u32) {
             const u32 tree = entry::model_context_tree;
             set(tree, ktree::busy_flag, 1);
             EXPECT_EQ(gcall<entry::resource_context_release>(ctx, C), 1u);
             EXPECT_EQ(gcall<entry::resource_context_release>(ctx, C), 1u);
             // An unknown key also gets 1, but it is not queued.
             EXPECT_EQ(gcall<entry::resource_context_release>(ctx, 0x999u), 1u);
             EXPECT_EQ(gcall<entry::resource_context_release>(ctx, P), 1u);
             EXPECT_NE(registry_of(C), 0u) << "still there until the walk ends";
             // Four calls leave two entries: the second release of C and the unknown key add none.
             // The queue is an array of 4-byte keys in order of request.
             EXPECT_EQ(get(tree, ktree::deferred_count), 2);
             const u32 waiting = get(tree, ktree::deferred);
             EXPECT_EQ(rd32(waiting), C);
             EXPECT_EQ(rd32(waiting + 4), P);
             EXPECT_EQ(gcall<entry::resource_context_create>(ctx, 0x400u, 0u), 0u) << "no new context meanwhile";
             EXPECT_EQ(registry_of(0x400u), 0u);
             EXPECT_NE(set_of(0x400u), 0u) << "the second tree was free to take it";
             set(tree, ktree::busy_flag, 0);
         }},
    };
    run([&](CpuContext& ctx) {
        log_capture_start();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Every case needs this order: P must exist before "tank" is added and before C can
            // link to it, and beginning C last makes it the current context.
            gcall<entry::model_registry_module_init>(ctx);
            gcall<entry::resource_context_begin>(ctx, P, 0u);
            GuestFrame f(ctx, 8);
            EXPECT_EQ(gcall<entry::model_registry_add_def>(ctx, registry_of(P), guest_text(ctx, "tank"), f.at(0)), 1u);
            const u32 tank = rd32(f.at(0));
            gcall<entry::resource_context_begin>(ctx, C, P);
            // Cleared after the setup, so a case counts only the definitions released by its own
            // calls.
            skel_test::g_released_auxes.clear();
            c.check(ctx, tank);
            gcall<entry::model_registry_module_shutdown>(ctx);
            EXPECT_EQ(get(entry::model_context_tree, ktree::root), 0u);
            EXPECT_EQ(get(entry::anim_set_tree, ktree::root), 0u);
            // Releases still waiting, as the last case leaves them, must be gone too, or the next
            // case would start with old keys in the queue.
            EXPECT_EQ(get(entry::model_context_tree, ktree::deferred), 0u);
            EXPECT_EQ(entry::current_model_registry.get(), 0u);
        }
        // The module's start and stop reach only built routines (their hooks do nothing).
        EXPECT_FALSE(log_contains("placeholder:"));
    });
}
}  // namespace

}  // namespace animation_model_registry_test
