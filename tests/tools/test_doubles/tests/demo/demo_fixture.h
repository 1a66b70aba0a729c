// A fixture whose set-up runs the file's static initialiser as the start-up does.
struct DemoFixture {
    void SetUp() { demo_statics_ctor(ctx, 0); }
};
