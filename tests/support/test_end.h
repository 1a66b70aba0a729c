// Work done when the running test ends (after its TearDown and its fixture's end), the work
// added last first: what a test helper starts or changes for one test is put back this way even
// when a failed assertion ends the test early. The first use adds the listener to GoogleTest.
#pragma once
#include <gtest/gtest.h>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_end {

inline std::vector<std::function<void()>>& pending() {
    static std::vector<std::function<void()>> work;
    return work;
}

class Listener : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        auto& work = pending();
        while (!work.empty()) {
            std::function<void()> f = std::move(work.back());
            work.pop_back();
            f();
        }
    }
};

}  // namespace test_end

inline void at_test_end(std::function<void()> work) {
    static const bool listening = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new test_end::Listener);  // owned by GoogleTest
        return true;
    }();
    (void)listening;
    test_end::pending().push_back(std::move(work));
}

// Sets (or, with null, removes) an environment variable until the running test ends.
inline void set_env_for_test(const char* name, const char* value) {
    const char* was = std::getenv(name);
    std::optional<std::string> old;
    if (was) old = was;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
    at_test_end([n = std::string(name), old] {
        if (old)
            setenv(n.c_str(), old->c_str(), 1);
        else
            unsetenv(n.c_str());
    });
}
