/*
 * Exercises NotificationCenter: observers registered with an owner, a name and a sender filter are
 * called by post in the order they were added, and receive the sender and user info. The tests pin
 * down matching, where an empty name or null sender matches any. They also cover removal by id or
 * by owner, name and sender, removal during delivery, weak owners that lapse, and use of the
 * shared default center from several threads.
 */
#include "platform/base/notification_center.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/object.h"

namespace platform::base {
namespace {

struct Sender : Object {};

TEST(NotificationCenterTest, DeliversByNameAndSenderInRegistrationOrder) {
  NotificationCenter center;
  Sender session, otherSession;
  std::vector<std::string> heard;
  int owner = 0;
  auto record = [&heard](std::string tag) {
    return [&heard, tag](const Notification& n) { heard.push_back(tag + ":" + n.name); };
  };
  center.addObserver(&owner, "SessionDidStart", nullptr, record("any-sender"));
  center.addObserver(&owner, "SessionDidStart", &session, record("this-session"));
  center.addObserver(&owner, "", nullptr, record("every-name"));
  center.addObserver(&owner, "KeyboardWillShow", nullptr, record("keyboard"));

  // Trace: the post from session reaches any-sender, this-session and every-name. From
  // otherSession, this-session is skipped by its sender filter. "Unrelated" reaches only
  // every-name, and keyboard never fires.
  center.post("SessionDidStart", &session);
  center.post("SessionDidStart", &otherSession);
  center.post("Unrelated");
  EXPECT_EQ(heard, (std::vector<std::string>{"any-sender:SessionDidStart", "this-session:SessionDidStart",
                                             "every-name:SessionDidStart", "any-sender:SessionDidStart",
                                             "every-name:SessionDidStart", "every-name:Unrelated"}));
}

TEST(NotificationCenterTest, CarriesSenderAndUserInfo) {
  NotificationCenter center;
  Sender sender;
  Notification received;
  center.addObserver(nullptr, "Done", nullptr, [&received](const Notification& n) { received = n; });
  center.post("Done", &sender, Dictionary{{"code", 8001}, {"message", "会话过期"}});
  EXPECT_EQ(received.sender, &sender);
  EXPECT_EQ(received.userInfo.get("code").intValue(), 8001);
  EXPECT_EQ(received.userInfo.get("message").stringValue(), "会话过期");
}

TEST(NotificationCenterTest, RemovalDuringDeliveryTakesEffectAtOnce) {
  NotificationCenter center;
  std::vector<std::string> heard;
  int first = 0, second = 0, third = 0;
  NotificationCenter::ObserverId selfId = 0;
  // selfId is captured by reference and assigned before any post, so the callback can remove its
  // own registration.
  selfId = center.addObserver(&first, "Tick", nullptr, [&](const Notification&) {
    heard.push_back("first");
    center.removeObserver(selfId);          // removes itself
    center.removeObserver(&second);         // and a later observer
    center.addObserver(&third, "Tick", nullptr, [&](const Notification&) { heard.push_back("added"); });
  });
  center.addObserver(&second, "Tick", nullptr, [&](const Notification&) { heard.push_back("second"); });
  center.post("Tick");
  // During the first post, second is removed before its turn and the newly added observer is not
  // called. On the next post, first is gone and only the added one runs.
  EXPECT_EQ(heard, (std::vector<std::string>{"first"}));
  center.post("Tick");
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "added"}));
}

TEST(NotificationCenterTest, RemovesByOwnerNameAndSender) {
  NotificationCenter center;
  Sender a, b;
  int owner = 0, other = 0;
  int count = 0;
  auto count1 = [&count](const Notification&) { ++count; };
  center.addObserver(&owner, "X", &a, count1);
  center.addObserver(&owner, "X", &b, count1);
  center.addObserver(&owner, "Y", nullptr, count1);
  center.addObserver(&other, "X", nullptr, count1);

  // After this, owner keeps X from b and Y; a post of X from a matches neither.
  center.removeObserver(&owner, "X", &a);
  center.post("X", &a);  // only `other`
  EXPECT_EQ(count, 1);
  center.removeObserver(&owner);
  center.post("X", &b);
  center.post("Y");
  EXPECT_EQ(count, 2);  // only `other` again
}

TEST(NotificationCenterTest, WeakOwnersLapseWhenGone) {
  NotificationCenter center;
  int calls = 0;
  auto owner = std::make_shared<int>(0);
  center.addObserver(std::weak_ptr<const void>(owner), "X", nullptr, [&calls](const Notification&) { ++calls; });
  center.post("X");
  // Dropping the last shared_ptr expires the weak owner, so the second post calls nothing.
  owner.reset();
  center.post("X");
  EXPECT_EQ(calls, 1);
}

TEST(NotificationCenterTest, PostsAndRegistrationsFromManyThreads) {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  std::atomic<int> delivered{0};
  int owner = 0;
  center.addObserver(&owner, "Work", nullptr, [&delivered](const Notification&) { ++delivered; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&center, &delivered] {
      int local = 0;
      for (int i = 0; i < 200; ++i) {
        // Each thread adds and removes its own observer around every post, churning the registry
        // while posts run. Only the owner's observer counts, so 4 threads × 200 posts give 800.
        auto id = center.addObserver(&local, "Work", nullptr, [&delivered](const Notification&) { delivered += 0; });
        center.post("Work");
        center.removeObserver(id);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The default center outlives the test, so the observer is removed; the last post checks that it
  // no longer fires.
  center.removeObserver(&owner);
  EXPECT_EQ(delivered.load(), 800);
  center.post("Work");
  EXPECT_EQ(delivered.load(), 800);
}

}  // namespace
}  // namespace platform::base
