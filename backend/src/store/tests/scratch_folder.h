// A fresh folder per test, named after it, removed when the test ends.
#ifndef TESSIV_STORE_TESTS_SCRATCH_FOLDER_H_
#define TESSIV_STORE_TESTS_SCRATCH_FOLDER_H_

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scratch_path.h"

namespace tessiv::store {

class ScratchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tessiv::testing::FreshScratchPath("tessiv-store");
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

}  // namespace tessiv::store

#endif  // TESSIV_STORE_TESTS_SCRATCH_FOLDER_H_
