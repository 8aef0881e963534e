/*
 * Checks the table of settings rows: which rows a module's page shows, whether the values they
 * offer fit their parameters, and how a value is written as text. Other code addresses rows by
 * their index in this table, so inserting or moving a row shifts the numbers expected here and in
 * the screen layout tests.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "dorvish/params.h"
#include "dorvish/widgets.h"

using namespace spectrum_ui;

namespace {

// Collects the indices in table order, which is the order the expected lists are written in.
std::vector<int> RowsOfModule(int module) {
  std::vector<int> rows;
  const auto& t = SettingWidgets();
  for (size_t i = 0; i < t.size(); ++i)
    if (WidgetBelongs(t[i], module)) rows.push_back(static_cast<int>(i));
  return rows;
}

// The numbers in before stay in front: Range(52, 56, {1}) gives 1, 52, 53, 54, 55, 56.
std::vector<int> Range(int a, int b, std::vector<int> before = {}) {
  for (int i = a; i <= b; ++i) before.push_back(i);
  return before;
}

}  // namespace

TEST(SettingWidgets, EveryModulePageShowsItsRowsInTableOrder) {
  ASSERT_EQ(SettingWidgets().size(), 57u);
  struct Case {
    int module;
    std::vector<int> rows;
  };
  // A row may belong to more than one page: row 1 shows for modules 0, 6 and 7, and rows 29 and 30
  // for modules 3 and 8.
  const Case cases[] = {
      {0, Range(0, 13)},        {1, Range(14, 20)},        {2, Range(21, 25)},       {3, Range(26, 30)},
      {4, Range(31, 37)},       {5, Range(49, 51)},        {6, Range(52, 56, {1})},  {7, Range(38, 43, {1})},
      {8, {29, 30}},            {9, Range(44, 48)},        {10, {}},                 {-1, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(RowsOfModule(c.module), c.rows) << "module " << c.module;
}

TEST(SettingWidgets, RowsFitTheirParametersAndPages) {
  const auto& t = SettingWidgets();
  int levelLeft = 0, levelRight = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const WidgetDef& w = t[i];
    const auto& p = spectrum::ParamDefOf(w.param);
    SCOPED_TRACE(w.label);
    // A choice needs one stored value for each text, because the view takes the index of the
    // pressed button straight into values.
    EXPECT_EQ(w.values.size(), w.kind == kChoice ? w.choices.size() : 0u);
    for (int v : w.values) {
      EXPECT_GE(v, p.min);
      EXPECT_LE(v, p.max);
    }
    // Such a stepper shows its value as a text picked by number, so it needs a text for 0 up to
    // the maximum: a maximum of 3 takes four.
    if (w.kind == kStepper && !w.choices.empty()) {
      EXPECT_EQ(w.choices.size(), static_cast<size_t>(p.max) + 1);
    }
    if (w.page == 3) (w.column ? levelRight : levelLeft)++;
    if (w.page == 3) {
      // Page 3 fills rows 26 to 48 without a gap, 23 rows, which the two columns share as 10 and
      // 13.
      EXPECT_GE(i, 26u);
      EXPECT_LE(i, 48u);
    }
  }
  EXPECT_EQ(levelLeft, 10);
  EXPECT_EQ(levelRight, 13);
  // The order of the buttons is not the order of the values: the second button, "1/24", stores 4.
  EXPECT_EQ(t[4].values, (std::vector<int32_t>{0, 4, 1, 2, 3}));
  EXPECT_STREQ(t[4].choices[1], "1/24");
  EXPECT_EQ(t[14].format, nullptr);
}

TEST(SettingWidgets, ValueTextsIgnoreTheLocale) {
  const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  const auto& t = SettingWidgets();
  struct Case {
    int row;
    double value;
    const char* text;
  };
  const Case cases[] = {
      {12, 40, "40 %"},   {1, 1.5, "+1.5"},       {1, -0.5, "-0.5"},  {7, 2, "2.0 s"},
      {14, 0, "STREAM -14"}, {14, 9, "CUSTOM"},   {21, -12.5, "-12.5"}, {5, 90, "90"},
  };
  for (const Case& c : cases) EXPECT_EQ(WidgetValueText(t[c.row], c.value), c.text) << t[c.row].label;
  // Restored before the skip below, which returns from the test.
  std::setlocale(LC_NUMERIC, "C");
  // Skips after the checks have run, so the texts are still compared under "C" on a machine
  // without the German locale.
  if (!german) GTEST_SKIP() << "de_DE.UTF-8 locale not installed: texts checked under C only";
}
