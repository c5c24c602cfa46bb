// The E-model against values worked out from G.107's formulas on their
// own (by hand, checked with a separate script): the defaults' 93.2, the
// delay's impairment without a step at 100 ms and falling R, the effective
// equipment impairment of random and bursty loss, MOS from R, and the
// codecs by name and by their numbers.

#include "quality/e_model.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EModel, DefaultsGiveTheRecommendationsRating) {
  rating r = e_model(0, 0, 1, 0, 4.3);
  EXPECT_NEAR(r.ro, 94.7688, 1e-4);
  EXPECT_NEAR(r.is, 1.41357, 1e-4);
  EXPECT_NEAR(r.r, 93.2062, 1e-4);
  EXPECT_NEAR(r.r, 93.2, 0.05);
  EXPECT_EQ(r.ie_eff, 0);
}

TEST(EModel, RatingsAtDelayAndLoss) {
  struct rated_case {
    double ta, ppl, burst_r, ie, bpl, r;
  } cases[] = {{40, 0, 1, 0, 4.3, 91.998410},      {100, 0, 1, 0, 4.3, 90.663730},
               {101, 0, 1, 0, 4.3, 90.643367},     {150, 2, 1, 0, 25.1, 82.528062},
               {86.75, 1.5, 1.3, 0, 25.1, 85.510607}, {300, 5, 2, 11, 19, 42.131476}};
  for (const rated_case& c : cases)
    EXPECT_NEAR(e_model(c.ta, c.ppl, c.burst_r, c.ie, c.bpl).r, c.r, 1e-5) << c.ta;
}

// No step where Idd starts: 100 and 101 ms a tenth apart at most, and R
// falls with every ms of delay from 1 ms on, at any loss (under 1 ms the
// talker-echo term dips by a twentieth: T's factor 1 - e^-T rises faster
// than its echo grows).
TEST(EModel, RatingFallsWithTheDelayWithoutAStep) {
  EXPECT_NEAR(e_model(100, 0, 1, 0, 4.3).r, e_model(101, 0, 1, 0, 4.3).r, 0.1);
  EXPECT_LT(delay_impairment(100.000001) - delay_impairment(100), 1e-4);
  for (double ppl : {0.0, 1.0, 10.0}) {
    double before = e_model(1, ppl, 1.5, 11, 19).r;
    for (int ta = 2; ta <= 2100; ++ta) {
      double r = e_model(ta, ppl, 1.5, 11, 19).r;
      ASSERT_LT(r, before) << ta << " ms, " << ppl << " %";
      before = r;
    }
  }
}

TEST(EModel, EffectiveEquipmentImpairment) {
  EXPECT_EQ(effective_equipment_impairment(11, 19, 0, 1), 11);
  EXPECT_EQ(effective_equipment_impairment(11, 19, 0, 3), 11);
  // Random loss: Ie + (95 - Ie) Ppl / (Ppl + Bpl); bursts of twice the
  // random ones weigh more.
  EXPECT_DOUBLE_EQ(effective_equipment_impairment(11, 19, 5, 1), 11 + 84.0 * 5 / 24);
  EXPECT_DOUBLE_EQ(effective_equipment_impairment(11, 19, 5, 2), 11 + 84.0 * 5 / 21.5);
  EXPECT_DOUBLE_EQ(effective_equipment_impairment(0, 4.3, 100, 1), 95 * 100 / 104.3);
}

TEST(EModel, MosFromTheRating) {
  EXPECT_EQ(mos_of(-5), 1);
  EXPECT_EQ(mos_of(0), 1);
  EXPECT_DOUBLE_EQ(mos_of(50), 1 + 1.75 - 50 * 10 * 50 * 7e-6);
  EXPECT_DOUBLE_EQ(mos_of(100), 4.5);
  EXPECT_EQ(mos_of(105), 4.5);
  EXPECT_NEAR(mos_of(93.2), 4.41, 0.005);
}

TEST(Codec, ByNameAndByItsNumbers) {
  struct codec_case {
    const char* text;
    bool taken;
    double ie, bpl, ms;
  } cases[] = {{"g711", true, 0, 4.3, 20},        {"g711plc", true, 0, 25.1, 23.75},
               {"g729a", true, 11, 19.0, 25},     {"g7231", true, 15, 16.1, 37.5},
               {"11,19", true, 11, 19, 20},       {"10,20,30", true, 10, 20, 30},
               {"0,0.5,0", true, 0, 0.5, 0},      {"G711", false, 0, 0, 0},
               {"g729", false, 0, 0, 0},          {"11", false, 0, 0, 0},
               {"11,0", false, 0, 0, 0},          {"96,10", false, 0, 0, 0},
               {"-1,10", false, 0, 0, 0},         {"11,19,-1", false, 0, 0, 0},
               {"11,19,20,5", false, 0, 0, 0},    {"0x1,19", false, 0, 0, 0},
               {"", false, 0, 0, 0}};
  for (const codec_case& c : cases) {
    codec k;
    EXPECT_EQ(parse_codec(c.text, k), c.taken) << c.text;
    if (!c.taken) continue;
    EXPECT_EQ(k.ie, c.ie) << c.text;
    EXPECT_EQ(k.bpl, c.bpl) << c.text;
    EXPECT_EQ(k.ms, c.ms) << c.text;
    EXPECT_EQ(std::string(k.name), c.text);
  }
}

}  // namespace
