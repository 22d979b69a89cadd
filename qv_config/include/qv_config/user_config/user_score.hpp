#pragma once

#include <string>
#include <vector>

#include "qv_config/color_format.hpp"
#include "qv_config/meta.hpp"

namespace qv_config::user_score {

// One labelled mark of a drill's objective bar.
struct ScoreTarget {
  std::string name;
  double value = 0.0;
  color_format::Color color;
  bool hide = false;  // no mark on the bar; the target still colours the fill
  bool pace = false;

  friend bool operator==(const ScoreTarget&, const ScoreTarget&) = default;
};

// What the objective bar of a drill shows. The default builds no bar.
struct UserScore {
  double best = 0.0;
  std::vector<ScoreTarget> targets;
  double max_visible_target = 0.0;
  double pace_target = 0.0;

  friend bool operator==(const UserScore&, const UserScore&) = default;
};

// The records have no JSON document of their own; the tables serve their reflection.
constexpr auto describe(meta::Of<ScoreTarget>) {
  using namespace meta;
  using R = ScoreTarget;
  return record<R>("qv_config::user_score", "ScoreTarget", field("name", &R::name),
                   field("value", &R::value), field("color", &R::color), field("hide", &R::hide),
                   field("pace", &R::pace));
}

constexpr auto describe(meta::Of<UserScore>) {
  using namespace meta;
  using R = UserScore;
  return record<R>("qv_config::user_score", "UserScore", field("best", &R::best),
                   field("targets", &R::targets),
                   field("max_visible_target", &R::max_visible_target),
                   field("pace_target", &R::pace_target));
}

}  // namespace qv_config::user_score
