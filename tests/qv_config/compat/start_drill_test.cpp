/*
 * Checks how a drill is started from an older JSON document: start_drill reads the settings, then
 * the drill, then the score, and sets enter_drill once all three have succeeded. The first failure
 * ends the run, and the outcome keeps its message together with the results of the steps before
 * it. The score converter is also tested alone, because it forgives some malformed values and
 * rejects others. The start_drill cases begin with start_document, which is valid, and alter it
 * where a failure or another route is wanted.
 */
#include <gtest/gtest.h>

#include <string>

#include "documents.hpp"
#include "qv_config/game_config/compat/start_drill.hpp"
#include "qv_config/game_config/compat/user_score.hpp"
#include "qv_config/user_config/settings_json.hpp"

namespace qv_config::game_config::compat {
namespace {

using compat_test::base_document;
using compat_test::parse;
using compat_test::set;
using json::Value;
using qv_config::user_score::ScoreTarget;
using qv_config::user_score::UserScore;

// best_score counts only as a string that is wholly a number: the number 87 and the string " 87"
// both give 0 without an error. An objective_bar that is not an object means no targets, and
// without targets the maximum and the pace target both equal the best score.
TEST(ConvertLegacyUserScore, TargetsBestAndDerivedValues) {
  auto convert = [](const char* text) { return user_score::convert_legacy_user_score(parse(text)); };
  auto plain = convert(R"j({"best_score":"87.5"})j");
  EXPECT_EQ(*plain, (UserScore{87.5, {}, 87.5, 87.5}));
  EXPECT_EQ(convert(R"j({"best_score":87})j")->best, 0.0);
  EXPECT_EQ(convert(R"j({"best_score":" 87"})j")->best, 0.0);
  EXPECT_EQ(convert(R"j({"objective_bar":"x","best_score":"5"})j")->targets.size(), 0u);
  EXPECT_EQ(*convert(R"j({"objective_bar":{"targets":[]},"best_score":"5"})j"), (UserScore{5, {}, 5, 5}));

  // The string "true" does not count as hide, so Pro stays visible and its 20 becomes the maximum.
  // The two var(...) names stand for fixed colours.
  auto full = convert(R"j({"best_score":"1e1","objective_bar":{"targets":[
      {"colour":"var(--elite-badge-color)","text":"Elite","value":10,"hide":true,"pace":true},
      {"colour":"#207fe7","text":"Pro","value":20,"hide":"true"},
      {"colour":"var(--workout-target-0)","text":"Next","value":-3.5,"pace":false}]}})j");
  ASSERT_TRUE(full) << full.error().message;
  ASSERT_EQ(full->targets.size(), 3u);
  EXPECT_EQ(full->targets[0], (ScoreTarget{"Elite", 10, *color_format::parse_hex("d17eff"), true, true}));
  EXPECT_EQ(full->targets[1], (ScoreTarget{"Pro", 20, *color_format::parse_color("#207fe7"), false, false}));
  EXPECT_EQ(full->targets[2].color, *color_format::parse_hex("57d3fa"));
  EXPECT_EQ(full->best, 10.0);
  EXPECT_EQ(full->max_visible_target, 20.0);
  EXPECT_EQ(full->pace_target, 20.0);
  // With a best of 3 and a single visible target of 1, the maximum is 1, so the best score does
  // not raise it. The pace target falls back to 3.
  auto all_pace = convert(R"j({"best_score":"3","objective_bar":{"targets":[
      {"colour":"#fff","text":"a","value":1,"pace":true}]}})j");
  EXPECT_EQ(all_pace->pace_target, 3.0);
  EXPECT_EQ(all_pace->max_visible_target, 1.0);

  // Once objective_bar is an object, its contents are read strictly. The last row holds two bad
  // targets and expects the message of the first.
  const struct {
    const char* document;
    const char* message;
  } bad[] = {
      {R"j({"objective_bar":{}})j", "targets error"},
      {R"j({"objective_bar":{"targets":[{"text":"a","value":1}]}})j", "missing color"},
      {R"j({"objective_bar":{"targets":[{"colour":"#fff","name":"a","value":1}]}})j", "name error"},
      {R"j({"objective_bar":{"targets":[{"colour":"#fff","text":"a","value":"10"}]}})j", "value error"},
      {R"j({"objective_bar":{"targets":[{"colour":"#fff","text":"a"},{"colour":1}]}})j", "value error"},
  };
  for (const auto& c : bad) {
    auto r = convert(c.document);
    ASSERT_FALSE(r) << c.document;
    EXPECT_EQ(r.error().message, c.message) << c.document;
  }
  // The var(...) names are case-sensitive. In capitals the text is handled as an ordinary colour,
  // and the colour parser's own message comes through unchanged.
  auto capital = convert(R"j({"objective_bar":{"targets":[{"colour":"VAR(--ELITE-BADGE-COLOR)","text":"a","value":1}]}})j");
  ASSERT_FALSE(capital);
  EXPECT_EQ(capital.error().message,
            color_format::parse_color("VAR(--ELITE-BADGE-COLOR)").error().message);
}

Value start_document() {
  Value d = base_document();
  set(d, "objective_bar", parse(R"j({"targets":[{"colour":"#fff","text":"a","value":1}]})j"));
  set(d, "best_score", "2");
  return d;
}

TEST(StartDrill, AllThreeStepsSucceed) {
  user_config::UserSettings current;
  // A value unlike the default, so that equality with UserSettings{} below proves the current
  // settings were not carried over.
  current.sensitivity_profile = "mine";
  const Value d = start_document();
  const StartDrillOutcome o = start_drill(d, current);
  EXPECT_TRUE(o.enter_drill);
  EXPECT_FALSE(o.error);
  // No "game_options": the older keys give the default settings as a whole.
  EXPECT_EQ(o.settings, user_config::UserSettings{});
  ASSERT_TRUE(o.drill);
  EXPECT_EQ(o.drill->meta.id, 5261u);
  ASSERT_TRUE(o.score);
  EXPECT_EQ(o.score->best, 2.0);
}

TEST(StartDrill, EmbeddedSettingsObjectWins) {
  // An empty game_options alone would fail with a target_colour error, so success here shows that
  // the embedded object replaces the older keys.
  Value d = start_document();
  set(d, "rust_game_engine_config", parse(R"j({"fov": 95})j"));
  set(d, "game_options", parse(R"j({})j"));
  const StartDrillOutcome o = start_drill(d, {});
  ASSERT_TRUE(o.settings);
  EXPECT_EQ(o.settings->fov, 95.0f);
  EXPECT_TRUE(o.enter_drill);

  set(d, "rust_game_engine_config", parse(R"j({"fov": "wide"})j"));
  // A broken embedded object is an error; the reader does not fall back to the older keys.
  const StartDrillOutcome bad = start_drill(d, {});
  EXPECT_FALSE(bad.settings || bad.drill || bad.score || bad.enter_drill);
  ASSERT_TRUE(bad.error);
  EXPECT_TRUE(bad.error->starts_with("Failed to read user config - ")) << *bad.error;
}

TEST(StartDrill, EachStepsFailureStopsWhereItHappens) {
  Value settings_bad = start_document();
  set(settings_bad, "game_options", parse(R"j({})j"));
  StartDrillOutcome o = start_drill(settings_bad, {});
  EXPECT_EQ(o.error, "Failed to read user config - target_colour error");
  EXPECT_FALSE(o.settings || o.drill || o.score || o.enter_drill);

  // The settings have already been read when the drill fails, so they stay in the outcome. The
  // message ends with the drill's id.
  Value drill_bad = start_document();
  set(drill_bad, "num_targets", "5");
  o = start_drill(drill_bad, {});
  EXPECT_EQ(o.error,
            "Sorry, this drill config is no longer supported. Reason: num_targets error (5261)");
  EXPECT_TRUE(o.settings);
  EXPECT_FALSE(o.drill || o.score || o.enter_drill);

  Value score_bad = start_document();
  set(score_bad, "objective_bar", parse("{}"));
  o = start_drill(score_bad, {});
  EXPECT_EQ(o.error, "Failed to read objective bar config - targets error");
  EXPECT_TRUE(o.settings && o.drill);
  EXPECT_FALSE(o.score || o.enter_drill);
}

}  // namespace
}  // namespace qv_config::game_config::compat
