/*
 * Pins the reflected field tables of the score records (names, order and module string) and checks
 * that a copied score has targets of its own. The helper walks the reflection info and the test
 * compares the result with literal lists.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "qv_config/user_config/user_score.hpp"

namespace qv_config::user_score {
namespace {

template <class R>
std::vector<std::string_view> field_names() {
  std::vector<std::string_view> names;
  meta::for_each_indexed(meta::info<R>().fields, [&](auto, const auto& f) { names.push_back(f.name); });
  return names;
}

// Reflection reaches the fields by these names and indices.
TEST(ScoreRecords, FieldTablesFollowTheDeclarationOrder) {
  EXPECT_EQ(field_names<UserScore>(),
            (std::vector<std::string_view>{"best", "targets", "max_visible_target", "pace_target"}));
  EXPECT_EQ(field_names<ScoreTarget>(),
            (std::vector<std::string_view>{"name", "value", "color", "hide", "pace"}));
  EXPECT_EQ(meta::info<UserScore>().module, "qv_config::user_score");

  UserScore score;
  EXPECT_TRUE(score.targets.empty());
  score.targets.push_back({"Gold", 100.0, color_format::Color::srgb(1, 0.8f, 0), false, true});
  UserScore copy = score;
  // Changing the copy must leave the original alone: it still reads "Gold", and the renamed target
  // alone is enough to make the two scores unequal.
  copy.targets[0].name = "Silver";
  EXPECT_EQ(score.targets[0].name, "Gold");
  EXPECT_NE(copy, score);
}

}  // namespace
}  // namespace qv_config::user_score
