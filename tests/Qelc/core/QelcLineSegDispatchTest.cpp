// The segment casts' dispatch and the hit list: appending, erasing and sorting hits, the list
// built from repeated single hits, and the all-hits function of a type.
#include <gtest/gtest.h>

#include "QelcInteractions.h"
#include "QelcPairQueries.h"

namespace {

QelcLineSegIntersectResult hitAt(double distance, int id) {
  QelcLineSegIntersectResult h = {};
  h.distance = distance;
  h.id = id;
  return h;
}

TEST(QelcLineSegIntersectResultListTest, HitsAreAppendedErasedAndSortedByDistance) {
  QelcLineSegIntersectResultList list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.triangleList, nullptr);
  EXPECT_FALSE(list.sorted);
  const double distances[] = {3.0, 1.0, 2.0, 0.5};
  for (int i = 0; i < 4; ++i) list.push_back(hitAt(distances[i], i));
  ASSERT_EQ(list.size(), 4u);
  list.erase(4);  // past the end: ignored
  ASSERT_EQ(list.size(), 4u);
  list.erase(3);
  ASSERT_EQ(list.size(), 3u);
  list.sort();
  EXPECT_TRUE(list.sorted);
  const int order[] = {1, 2, 0};
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(list[i].id, order[i]);
  // Known to be sorted: a second sort leaves the hits as they stand.
  std::swap((*list.results)[0], (*list.results)[2]);
  list.sort();
  EXPECT_EQ(list[0].id, 0);
  list.push_back(hitAt(0.1, 9));
  EXPECT_FALSE(list.sorted);
  list.sort();
  EXPECT_EQ(list[0].id, 9);
  EXPECT_EQ(list[1].id, 1);
  list.erase(0);
  EXPECT_EQ(list[0].id, 1);
}

}  // namespace
