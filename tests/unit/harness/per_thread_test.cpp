#include "harness/per_thread.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace harness_test {
namespace {

std::vector<std::string> destroyed;  // written only by the thread under test

struct First {
  int value = 0;
  ~First() { destroyed.push_back("first"); }
};
struct Second {
  ~Second() {
    // An object made later may still use one made before it.
    destroyed.push_back("second saw " + std::to_string(harness::per_thread<First>().value));
  }
};

TEST(PerThread, EachThreadHasItsOwnObjectDestroyedNewestFirstWhenItEnds) {
  harness::per_thread<int>() = 1;
  std::thread([] {
    EXPECT_EQ(harness::per_thread<int>(), 0) << "a new thread gets a new object";
    harness::per_thread<First>().value = 2;
    harness::per_thread<Second>();
    EXPECT_EQ(&harness::per_thread<First>(), &harness::per_thread<First>()) << "made once";
  }).join();
  EXPECT_EQ(destroyed, (std::vector<std::string>{"second saw 2", "first"}));
  EXPECT_EQ(harness::per_thread<int>(), 1) << "this thread's object is untouched";
}

}  // namespace
}  // namespace harness_test
