#include "live/contended_reads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessiv::live {
namespace {

class ContendedReadsTest : public ::testing::Test {
 protected:
  // Records which holder's read ran, in order.
  ContendedReads::Resume Read(int who) {
    return [this, who] { ran_.push_back(who); };
  }
  static ContendedReads::Holder H(int who) { return reinterpret_cast<ContendedReads::Holder>(who); }

  int64_t now_ = 0;
  ContendedReads reads_{100, [this] { return now_; }};
  std::vector<int> ran_;
};

TEST_F(ContendedReadsTest, ReadersOfOneDocumentTakeTurnsInArrivalOrder) {
  reads_.Acquire("c/hot", H(1), Read(1));
  reads_.Acquire("c/hot", H(2), Read(2));
  reads_.Acquire("c/hot", H(3), Read(3));
  reads_.Acquire("c/other", H(2), Read(20));  // Other documents never wait.
  reads_.Acquire("c/hot", H(1), Read(10));    // Nor does the holder reading again.
  EXPECT_EQ(ran_, (std::vector<int>{1, 20, 10}));

  reads_.Release(H(1));
  EXPECT_EQ(ran_, (std::vector<int>{1, 20, 10, 2}));
  reads_.Release(H(2));  // Releases c/other too; 3 is next on c/hot.
  EXPECT_EQ(ran_, (std::vector<int>{1, 20, 10, 2, 3}));
  reads_.Release(H(3));
  EXPECT_FALSE(reads_.ExpireDue()) << "no turn left once everyone is done";
}

TEST_F(ContendedReadsTest, TurnsPassOnAfterTheirTimeAndWhenAHolderGoesAway) {
  reads_.Acquire("c/hot", H(1), Read(1));
  reads_.Acquire("c/hot", H(2), Read(2));
  reads_.Acquire("c/hot", H(3), Read(3));
  now_ = 99;
  EXPECT_TRUE(reads_.ExpireDue());
  EXPECT_EQ(ran_, (std::vector<int>{1}));
  now_ = 100;  // 1 never committed: its turn ends.
  reads_.ExpireDue();
  EXPECT_EQ(ran_, (std::vector<int>{1, 2}));
  reads_.Release(H(1));  // Too late to matter: changes nothing.
  EXPECT_EQ(ran_, (std::vector<int>{1, 2}));

  reads_.Acquire("c/hot", H(4), Read(4));
  reads_.Forget(H(3));  // 3 leaves while waiting: its read never runs.
  reads_.Forget(H(2));  // 2 leaves while holding: 4 reads.
  EXPECT_EQ(ran_, (std::vector<int>{1, 2, 4}));

  now_ = 1000;  // A late arrival behind an expired turn does not wait.
  reads_.Acquire("c/hot", H(5), Read(5));
  EXPECT_EQ(ran_, (std::vector<int>{1, 2, 4, 5}));
}

}  // namespace
}  // namespace tessiv::live
