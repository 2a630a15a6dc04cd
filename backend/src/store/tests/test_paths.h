// Paths written as text in store tests; a typo fails the test that made it.
#ifndef TESSIV_STORE_TESTS_TEST_PATHS_H_
#define TESSIV_STORE_TESTS_TEST_PATHS_H_

#include <gtest/gtest.h>

#include <string>

#include "store/path.h"

namespace tessiv::store {

inline ResourcePath P(const std::string& text) {
  ResourcePath p;
  EXPECT_TRUE(ResourcePath::Parse(text, &p).ok()) << text;
  return p;
}

}  // namespace tessiv::store

#endif  // TESSIV_STORE_TESTS_TEST_PATHS_H_
