#include "spec/triangle_lists.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace orvane {
namespace {

// A list of one triangle whose nine coordinates are `numbers[0..8]`, spaced as given.
std::string one_triangle(const std::vector<std::string>& n, const std::string& space = "") {
    std::string s = "[" + space + "[";
    for (int c = 0; c < 3; ++c) {
        s += (c ? "," + space : "") + "[";
        for (int k = 0; k < 3; ++k) s += (k ? "," + space : "") + n[3 * c + k];
        s += "]";
    }
    return s + "]" + space + "]";
}

std::vector<double> doubles(const std::vector<std::uint8_t>& bytes) {
    std::vector<double> out(bytes.size() / sizeof(double));
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(double));
    return out;
}

// Each number converts to the bits that the JSON reader and `to_double` give it.
TEST(TriangleLists, NumbersConvertAsTheReaderReadsThem) {
    const std::vector<std::string> tokens{
        "0",
        "-0",
        "-0.0",
        "1",
        "-1",
        "0.1",
        "1e5",
        "1E-7",
        "-2.5e+3",
        "123456789",
        "9007199254740993",                   // not a double: rounds as an integer conversion
        "18446744073709551615",               // the largest unsigned
        "18446744073709551616",               // beyond it: a double
        "-9223372036854775808",               // the smallest signed
        "-9223372036854775809",               // beyond it: a double
        "123456789012345678901234567890.125", // long mantissa
        "4.9e-324",
        "2.2250738585072014e-308",
        "1.7976931348623157e308",
        "0.30000000000000004"};
    for (std::size_t i = 0; i < tokens.size(); i += 9) {
        std::vector<std::string> nine;
        for (std::size_t k = 0; k < 9; ++k) nine.push_back(tokens[(i + k) % tokens.size()]);
        const std::string text = R"({"vectors": )" + one_triangle(nine, " \n") + "}";
        const auto packed = pack_triangle_lists(text);
        ASSERT_TRUE(packed) << text;
        ASSERT_EQ(packed->lists.size(), 1u);
        const std::vector<double> got = doubles(packed->lists[0]);
        const Json reference = Json::parse(text).at("vectors").at(0);
        ASSERT_EQ(got.size(), 9u);
        for (std::size_t k = 0; k < 9; ++k) {
            const double want = to_double(reference.at(k / 3).at(k % 3));
            EXPECT_EQ(std::memcmp(&got[k], &want, sizeof want), 0)
                << nine[k] << ": " << got[k] << " against " << want;
        }
    }
}

// The scan takes lists only under a key "vectors" that it can read, and leaves every other text
// to the reader.
TEST(TriangleLists, WhatTheScanTakesAndLeaves) {
    const std::vector<std::string> nine(9, "1");
    const std::string triangle = one_triangle(nine);
    struct Case {
        const char* what;
        std::string text;
        std::size_t lists; // 0: the scan declines
    };
    const Case cases[] = {
        {"no triangle list", R"({"a": [1, 2], "b": {"c": "d"}})", 0},
        {"the word as a value", R"({"name": "vectors", "b": [1]})", 0},
        {"the word in an array", R"({"a": ["vectors", 1]})", 0},
        {"the word inside a longer key", R"({"vectorsx": )" + triangle + "}", 0},
        {"a key with escapes", R"({"vect\u006frs": )" + triangle + "}", 0},
        {"a quote escaped inside a value", R"({"a": "x\"vectors\"", "vectors": )" + triangle + "}",
         1},
        {"an empty list", R"({"vectors": []})", 1},
        {"two meshes",
         R"({"s": [{"vectors": )" + triangle + R"(}, {"vectors" :)" + triangle + "}]}", 2},
        {"two corners", R"({"vectors": [[[1,1,1],[1,1,1]]]})", 0},
        {"four coordinates", R"({"vectors": [[[1,1,1,1],[1,1,1],[1,1,1]]]})", 0},
        {"a string entry", R"({"vectors": [[["Infinity",1,1],[1,1,1],[1,1,1]]]})", 0},
        {"a leading zero", R"({"vectors": [[[01,1,1],[1,1,1],[1,1,1]]]})", 0},
        {"a plus sign", R"({"vectors": [[[+1,1,1],[1,1,1],[1,1,1]]]})", 0},
        {"a bare point", R"({"vectors": [[[1.,1,1],[1,1,1],[1,1,1]]]})", 0},
        {"out of range", R"({"vectors": [[[1e400,1,1],[1,1,1],[1,1,1]]]})", 0},
        {"a trailing comma", R"({"vectors": [[[1,1,1],[1,1,1],[1,1,1]],]})", 0},
        {"not a list", R"({"vectors": 3})", 0},
        {"an unclosed string", R"({"a": "vectors)", 0},
    };
    for (const Case& c : cases) {
        auto packed = pack_triangle_lists(c.text);
        ASSERT_EQ(packed ? packed->lists.size() : 0u, c.lists) << c.what;
        if (!packed) continue;
        Json doc = Json::parse(packed->text);
        ASSERT_TRUE(restore_triangle_lists(doc, packed->lists)) << c.what;
        // The document is the plain one with each list as its binary value.
        Json plain = Json::parse(c.text);
        std::size_t seen = 0;
        const auto check = [&](const Json& restored, const Json& list) {
            ASSERT_TRUE(restored.is_binary()) << c.what;
            const std::vector<double> got = doubles(restored.get_binary());
            EXPECT_EQ(got.size(), 9 * list.size()) << c.what;
            for (std::size_t i = 0; i < got.size(); ++i)
                EXPECT_EQ(got[i], to_double(list.at(i / 9).at(i % 9 / 3).at(i % 3))) << c.what;
            ++seen;
        };
        if (doc.contains("vectors")) check(doc.at("vectors"), plain.at("vectors"));
        if (doc.contains("s"))
            for (std::size_t k = 0; k < 2; ++k)
                check(doc.at("s").at(k).at("vectors"), plain.at("s").at(k).at("vectors"));
        EXPECT_EQ(seen, c.lists) << c.what;
        if (doc.contains("a")) {
            EXPECT_EQ(doc.at("a"), plain.at("a")) << c.what;
        }
    }
}

// Markers missing, repeated or out of range leave the restore false.
TEST(TriangleLists, RestoreNeedsEveryMarkerOnce) {
    const auto restores = [](const char* text, std::size_t lists) {
        Json doc = Json::parse(text);
        std::vector<std::vector<std::uint8_t>> packed(lists);
        return restore_triangle_lists(doc, packed);
    };
    EXPECT_TRUE(restores(R"({"a": {"vectors": [1]}, "vectors": [0]})", 2));
    EXPECT_FALSE(restores(R"({"vectors": [0]})", 2));
    EXPECT_FALSE(restores(R"({"a": {"vectors": [0]}, "vectors": [0]})", 2));
    EXPECT_FALSE(restores(R"({"vectors": [2]})", 1));
    EXPECT_FALSE(restores(R"({"vectors": [[0]]})", 1));

    // Nesting deeper than a call stack would hold.
    const std::size_t depth = 1000000;
    const std::string deep = R"({"a": )" + std::string(depth, '[') + std::string(depth, ']') +
                             R"(, "vectors": [[[1,2,3],[4,5,6],[7,8,9]]]})";
    auto packed = pack_triangle_lists(deep);
    ASSERT_TRUE(packed);
    Json doc = Json::parse(packed->text);
    EXPECT_TRUE(restore_triangle_lists(doc, packed->lists));
    EXPECT_TRUE(doc.at("vectors").is_binary());
}

// A long list is read in runs on several threads: the same bytes as on one, and every fault of
// the text, wherever it falls among the runs, declined as on one.
TEST(TriangleLists, LongListsReadOnThreadsAsOnOne) {
    const std::vector<std::string> signs{"", "-", " ", "\n-"}, tails{"", ".25", "e-3", "E+2"};
    std::vector<std::string> triangles;
    for (std::size_t i = 0; i < 20000; ++i) {
        std::vector<std::string> nine;
        for (std::size_t k = 0; k < 9; ++k)
            nine.push_back(signs[(i + k) % 4] + std::to_string((i * 9 + k) % 997) +
                           tails[(i / 3 + k) % 4]);
        const std::string list = one_triangle(nine, i % 5 == 0 ? " " : "");
        triangles.push_back(list.substr(1, list.size() - 2)); // without the list's brackets
    }
    const auto text_of = [&](std::size_t faulty, const std::string& fault) {
        std::string text = R"({"a": 1, "vectors": [)";
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            if (i > 0) text += i % 7 == 0 ? " ,\n" : ",";
            text += i == faulty ? fault : triangles[i];
        }
        return text + "]}";
    };
    const std::string good = text_of(triangles.size(), "");
    const auto one = pack_triangle_lists(good, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(doubles(one->lists.at(0)).size(), 9 * triangles.size());
    // Followed by a short list and more text, whose scan starts in the middle of a chunk.
    const std::string two = good.substr(0, good.size() - 1) + R"(, "b": {"vectors": [)" +
                            triangles[7] + "]}, \"c\": \"" + std::string(300000, 'x') + "\"}";
    const auto both = pack_triangle_lists(two, 1);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->lists.size(), 2u);
    for (const std::uint64_t threads : {2u, 5u, 16u}) {
        const auto many = pack_triangle_lists(good, threads);
        ASSERT_TRUE(many) << threads;
        EXPECT_EQ(many->text, one->text);
        EXPECT_TRUE(many->lists == one->lists) << threads << " threads";
        const auto many_both = pack_triangle_lists(two, threads);
        ASSERT_TRUE(many_both) << threads;
        EXPECT_EQ(many_both->text, both->text);
        EXPECT_TRUE(many_both->lists == both->lists) << threads << " threads";
    }
    // Faults at the first triangle, inside a run, where runs meet (on 5 threads the 20 runs of
    // 1000 triangles: 4999 ends one), and at the last; and, deep in the list (some 1.3 MB in,
    // past the bracket scan's first chunks), where that scan stops: a string, an object, a list
    // closed early (taken up to there, as on one thread; the JSON reader declines the rest), one
    // never closed.
    const std::size_t last = triangles.size() - 1;
    const struct {
        std::size_t at;
        std::string fault;
        bool declined;
    } faults[] = {{0, "[[1,1,1],[1,1,1],[1,1]]", true},
                  {5000, "[[1,1,1],[1,1,1],[1,1,01]]", true},
                  {4999, triangles[4999] + ",", true},
                  {10000, triangles[10000] + " 2", true},
                  {last, triangles[last] + ",", true},
                  {last, triangles[last] + ", 4", true},
                  {1234, "[[1,1,1],[1,1,1],[\"1\",1,1]]", true},
                  {15000, "[[1,1,1],[1,1,1],[\"1\",1,1]]", true},
                  {15000, "[[1,1,1],[1,1,1],{}]", true},
                  {15000, "[[1,1,1],[1,1,1],[1,1,1]]]]", false},
                  {15000, "[[[1,1,1],[1,1,1],[1,1,1]]", true}};
    for (const auto& f : faults) {
        const std::string text = text_of(f.at, f.fault);
        const auto single = pack_triangle_lists(text, 1);
        ASSERT_EQ(!single, f.declined) << f.at << " " << f.fault;
        const auto many = pack_triangle_lists(text, 5);
        ASSERT_EQ(!many, f.declined) << f.at << " " << f.fault;
        if (single) {
            EXPECT_EQ(many->text, single->text) << f.fault;
            EXPECT_TRUE(many->lists == single->lists) << f.fault;
        }
    }
}

} // namespace
} // namespace orvane
