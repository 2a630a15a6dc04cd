/*
 * Checks that writing a notification for a cause that is already stored leaves the stored document
 * alone. The test writes a gift notification and marks it read with a direct update. It then hands
 * a copy with a changed body to both the batch writer and the transactional stager. The document
 * must keep isRead true, its first body and its first createdAt.
 */
#include "common/records.h"

#include <gtest/gtest.h>

#include "common/tests/test_support.h"

namespace tessiv::common {
namespace {

using testing::Read;

TEST(NotificationsTest, ACauseHandledAgainNeverMakesAReadNotificationUnreadOrNewer) {
  auto store = store::NewMemoryStore();
  const std::string path = "orgs/acme/users/ana/notifications/gift_g1";
  const Notification note{"acme",
                          "ana",
                          "gift_g1",
                          "gift_received",
                          "Cadeau reçu",
                          "Bo t'a offert 5 ɱ.",
                          store::Map{{"parentId", "g1"}},
                          std::nullopt};
  ASSERT_TRUE(WriteNotifications(*store, {note}).ok());
  auto first = Read(*store, path);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->fields.at("isRead"), store::Value(false));
  EXPECT_EQ(StringField(*MapField(first->fields, "data"), "parentId"), "g1");

  store::WriteBatch read;
  read.writes.push_back(store::Write::Update(
      MustPath(path),
      {{store::FieldPath({"isRead"}), true}, {store::FieldPath({"readAt"}), ServerTimestamp()}}));
  ASSERT_TRUE(store->Commit(std::move(read)).ok());

  Notification again = note;
  again.body = "changed";
  ASSERT_TRUE(WriteNotifications(*store, {again}).ok());
  // Both paths are run on purpose, because either one may be how a caller writes a repeated cause,
  // and each must leave the read document untouched.
  ASSERT_TRUE(
      store->RunTransaction([&](store::Transaction& tx) { return StageNotification(tx, again); })
          .ok());
  auto after = Read(*store, path);
  EXPECT_EQ(after->fields.at("isRead"), store::Value(true));
  EXPECT_EQ(StringField(after->fields, "body"), "Bo t'a offert 5 ɱ.");
  EXPECT_EQ(TimeField(after->fields, "createdAt"), TimeField(first->fields, "createdAt"));
}

}  // namespace
}  // namespace tessiv::common
