/*
 * Fixes the exact text of the JSON writer for numbers, strings, whole values and the loudness
 * report. Most checks compare text rather than parsed values, so a change in number form, key
 * order or escaping shows even if the result would still parse. A few also read the output back to
 * prove that nothing is lost.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tamsel/json_text.h"
#include "tamsel/report_json.h"

namespace {

std::string d(double v) {
    std::string s;
    tamsel::json::append_double(s, v);
    return s;
}
std::string f(float v) {
    std::string s;
    tamsel::json::append_float(s, v);
    return s;
}

TEST(JsonNumbers, ShortestRoundTripForms) {
    // Whole numbers keep ".0" so they still read as floating point. Small values change form
    // between 2.5e-5, written out in full, and 1e-7, written with an exponent.
    const std::pair<double, const char*> cases[] = {
        {-14.0, "-14.0"}, {-60.0, "-60.0"},  {0.0, "0.0"},         {0.1, "0.1"},
        {-23.5, "-23.5"}, {5.0416326530612245, "5.0416326530612245"}, {1e21, "1e21"},
        {1e-7, "1e-7"},   {123456.0, "123456.0"}, {0.001, "0.001"}, {2.5e-5, "0.000025"},
        {1.5e300, "1.5e300"},
    };
    for (auto [v, text] : cases) {
        EXPECT_EQ(d(v), text);
        EXPECT_EQ(std::stod(d(v)), v) << text;  // reads back to the same value
    }
    // JSON has no NaN or infinity, so both become null.
    EXPECT_EQ(d(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(d(-std::numeric_limits<double>::infinity()), "null");
}

TEST(JsonNumbers, FloatsUseTheirOwnShortestForm) {
    EXPECT_EQ(f(-60.0f), "-60.0");
    EXPECT_EQ(f(-22.993275f), "-22.993275");
    EXPECT_EQ(f(0.1f), "0.1");  // not 0.10000000149011612
    EXPECT_EQ(f(1e-6f), "0.000001");
    EXPECT_EQ(f(1e-7f), "1e-7");
    EXPECT_EQ(f(1e13f), "1e13");
    // Includes a value close to the largest float, which must not overflow when read back.
    for (float v : {-22.993275f, -59.999996f, -0.0001234f, 3.4e38f}) EXPECT_EQ(std::stof(f(v)), v);
}

TEST(JsonStrings, EscapesQuoteBackslashAndControls) {
    std::string s;
    tamsel::json::append_string(s, std::string("a\"b\\c\n\x01 \xC3\xBC", 10));
    EXPECT_EQ(s, "\"a\\\"b\\\\c\\n\\u0001 \xC3\xBC\"");
}

TEST(JsonStrings, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    std::string s;
    // The lone E9 yields one replacement and the space after it survives. ED A0 80 would encode a
    // surrogate, so each of its three bytes is replaced.
    tamsel::json::append_string(s, "Mix\xE9 \xC3\xA9 \xF0\x9F\x8E\xB5 \xED\xA0\x80.wav");
    EXPECT_EQ(s, "\"Mix\xEF\xBF\xBD \xC3\xA9 \xF0\x9F\x8E\xB5 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.wav\"");
    EXPECT_TRUE(nlohmann::json::accept(s));
}

TEST(JsonCompact, SortsObjectKeysByByteOrder) {
    // "Z" (0x5A) sorts before lowercase letters and "é" (first byte 0xC3) after them. Arrays keep
    // their order, and 1 and 2.0 stay distinct.
    auto v = nlohmann::json::parse(R"({"target":"-14","showCurve":true,"Z":[1,2.0,null,{}],"é":-1})");
    EXPECT_EQ(tamsel::json::compact(v), R"({"Z":[1,2.0,null,{}],"showCurve":true,"target":"-14","é":-1})");
}

tamsel::core::LoudnessReport sampleReport() {
    tamsel::core::LoudnessReport r;
    r.file_name = "mix \"final\" \\ v2.wav";
    r.integrated = -14.0;
    r.lra = 5.25;
    r.true_peak = -0.9;
    r.sample_peak = -1.0;
    r.max_short_term = -11.5;
    r.max_momentary = -9.75;
    r.curve = {-60.0f, -23.5f, -14.1f};
    r.sample_rate = 44100;
    r.channels = 2;
    r.duration_secs = 183.5;
    return r;
}

TEST(ReportJson, KeysInOrderCompactWithShortestNumbers) {
    // The report has a fixed key order, unlike the sorted output of `compact`.
    EXPECT_EQ(tamsel::report_json(sampleReport()),
              R"({"file_name":"mix \"final\" \\ v2.wav","integrated":-14.0,"lra":5.25,"true_peak":-0.9,)"
              R"("sample_peak":-1.0,"max_short_term":-11.5,"max_momentary":-9.75,"curve":[-60.0,-23.5,-14.1],)"
              R"("sample_rate":44100,"channels":2,"duration_secs":183.5})");
}

TEST(ReportJson, AbsentValuesAreNullAndAnEmptyCurveIsAnEmptyArray) {
    // The measurements not set here must come out as null; `lra` is set but gets there through the
    // rule for infinite values.
    tamsel::core::LoudnessReport r;
    r.file_name = "";
    r.lra = std::numeric_limits<double>::infinity();  // never expected, still valid JSON
    r.sample_rate = 48000;
    r.channels = 1;
    r.duration_secs = 0.05;
    EXPECT_EQ(tamsel::report_json(r),
              R"({"file_name":"","integrated":null,"lra":null,"true_peak":null,"sample_peak":null,)"
              R"("max_short_term":null,"max_momentary":null,"curve":[],"sample_rate":48000,"channels":1,)"
              R"("duration_secs":0.05})");
}

TEST(ReportJson, FileNameSurvivesDecoding) {
    const auto parsed = nlohmann::json::parse(tamsel::report_json(sampleReport()));
    EXPECT_EQ(parsed["file_name"], "mix \"final\" \\ v2.wav");
    // -14.1 has no exact float form, so equality shows that the short text still picks the same
    // float.
    EXPECT_EQ(parsed["curve"][2].get<float>(), -14.1f);
}

}  // namespace
