// A path under the temporary folder that belongs to the running test alone.
#ifndef TESSIV_TESTS_SUPPORT_SCRATCH_PATH_H_
#define TESSIV_TESTS_SUPPORT_SCRATCH_PATH_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tessiv::testing {

// `prefix`, this process and the test's name: parallel runs never share it. Whatever an
// earlier run left there is removed.
inline std::filesystem::path FreshScratchPath(const std::string& prefix) {
  auto path = std::filesystem::temp_directory_path() /
              (prefix + "-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(path);
  return path;
}

}  // namespace tessiv::testing

#endif  // TESSIV_TESTS_SUPPORT_SCRATCH_PATH_H_
