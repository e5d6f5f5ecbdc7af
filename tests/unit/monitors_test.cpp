// The monitor list in enumeration order, FindMonitor, and the dialog's placement by monitor 0.
#include <gtest/gtest.h>

#include <vector>

#include "platform/fake/desktop.h"
#include "ui/monitors.h"

namespace {

using platform::Rect;

// Compares all four edges field by field so one boolean can carry a streamed message when any edge
// differs.
bool Same(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// TearDown frees the global monitor list after every test, even when an ASSERT ends the test
// early, so the next test never sees leftover nodes.
class Monitors : public ::testing::Test {
 protected:
  void TearDown() override { FreeMonitorList(); }
};

TEST_F(Monitors, ListKeepsEnumerationOrder) {
  // The second and third monitors have negative coordinates. The nodes must keep this order and be
  // numbered 0, 1 and 2.
  const std::vector<Rect> reported = {{0, 0, 1920, 1080}, {-1280, 0, 0, 1024}, {1920, -200, 3840, 880}};
  fake::Desktop desktop;
  desktop.monitors = reported;
  EXPECT_EQ(CollectMonitors(), 1);
  ASSERT_EQ(desktop.Of("enumMonitors").size(), 1u);
  EXPECT_EQ(desktop.Of("enumMonitors")[0].value, 0);  // the enumeration's value is 0

  int n = 0;
  for (const MonitorNode* node = monitorList.head; node; node = node->next, ++n) {
    // Stops the walk once more than three nodes turn up, so reported[n] is never read past its
    // end.
    ASSERT_LT(n, 3);
    EXPECT_EQ(node->index, n);
    EXPECT_TRUE(Same(node->rect, reported[n])) << "node " << n;
    if (!node->next) {
      EXPECT_EQ(node, monitorList.tail);
    }
  }
  EXPECT_EQ(n, 3);

  for (int i = 0; i < 3; ++i) {
    Rect out = {};
    EXPECT_EQ(FindMonitor(&out, i), 1);
    EXPECT_TRUE(Same(out, reported[i])) << "index " << i;
  }
  // A failed lookup must leave the output rectangle as it was, so it starts out holding these
  // marker values.
  const Rect marker = {11, 22, 33, 44};
  for (int missing : {3, -1}) {
    Rect out = marker;
    EXPECT_EQ(FindMonitor(&out, missing), 0);
    EXPECT_TRUE(Same(out, marker)) << "output touched for index " << missing;
  }

  FreeMonitorList();
  EXPECT_EQ(monitorList.head, nullptr);
  EXPECT_EQ(monitorList.tail, nullptr);
  Rect out = marker;
  EXPECT_EQ(FindMonitor(&out, 0), 0);
  // A list built again after freeing starts from index 0.
  const Rect one = {0, 0, 800, 600};
  EXPECT_EQ(AppendMonitor(0, 0, &one, 0), 1);
  EXPECT_EQ(monitorList.head->index, 0);
  EXPECT_EQ(monitorList.head, monitorList.tail);
}

TEST_F(Monitors, EmptyEnumerationLeavesAnEmptyList) {
  fake::Desktop desktop;
  desktop.enumAnswer = 0;
  EXPECT_EQ(CollectMonitors(), 0);
  EXPECT_EQ(monitorList.head, nullptr);
  EXPECT_EQ(monitorList.tail, nullptr);
}

struct Placement {
  const char* what;
  Rect monitor0;
  Rect window;
  int x, y;
};

TEST_F(Monitors, CenterWindowPlacesByTheSizeOfMonitorZero) {
  // Each expected position is (monitor size minus window size) / 2, cut toward zero. For full HD,
  // (1920-413)/2 = 753 and (1080-190)/2 = 445. At negative origin, (1280-413)/2 = 433. For the
  // 7-pixel overhang, (100-107)/2 = -3.5, which becomes -3.
  const Placement cases[] = {
      {"full HD, 1507 / 2 truncates", {0, 0, 1920, 1080}, {0, 0, 413, 190}, 753, 445},
      {"the window's own position does not matter", {0, 0, 1920, 1080}, {600, -40, 1013, 150}, 753, 445},
      // Monitor 0 left of the primary one: placed by its size from the screen origin, not onto it.
      {"monitor 0 at negative origin", {-1280, 0, 0, 1024}, {0, 0, 413, 190}, 433, 417},
      {"7 px wider and taller truncates toward zero", {0, 0, 100, 100}, {0, 0, 107, 107}, -3, -3},
      {"exactly as large", {0, 0, 413, 190}, {5, 5, 418, 195}, 0, 0},
      {"monitor above the primary one", {0, -1080, 1920, 0}, {0, 0, 413, 191}, 753, 444},
  };
  for (const Placement& c : cases) {
    SCOPED_TRACE(c.what);
    fake::Desktop desktop;
    // A second, much larger monitor is listed so that only monitor 0's size can produce the
    // expected positions.
    desktop.monitors = {c.monitor0, {-5000, -5000, 5000, 5000}};
    desktop.windowRect = c.window;
    CollectMonitors();
    CenterWindow(0x77);
    const auto moves = desktop.Of("move");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].window, 0x77u);
    EXPECT_EQ(moves[0].value, c.x);
    EXPECT_EQ(moves[0].value2, c.y);
    // Freed on each pass because every case collects the monitors again, while TearDown runs only
    // once per test.
    FreeMonitorList();
  }
}

TEST_F(Monitors, CenterWindowWithoutMonitorZeroLeavesTheWindow) {
  fake::Desktop desktop;
  CenterWindow(0x77);  // no list at all
  EXPECT_TRUE(desktop.Of("move").empty());

  desktop.monitors = {{0, 0, 1920, 1080}};
  // The fake's window-rectangle query fails here, so no move may follow.
  desktop.hasWindowRect = 0;  // a window whose rectangle cannot be had
  CollectMonitors();
  CenterWindow(0x77);
  EXPECT_TRUE(desktop.Of("move").empty());
}

}  // namespace
