/*
 * Splits UTF-16 texts with a table of cases and compares both the token count and the tokens
 * themselves. Counting runs first on a fresh tokenizer, whose position must stay at 0, and the
 * same tokenizer is then drained until its position becomes npos. Starting positions beyond the
 * text and a null source must end in that same exhausted state.
 */
#include "framework/StringTokenizer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kwc::StringTokenizer;
using kwc::UTF16String;

struct TokenCase {
    const char16_t* text;
    const char16_t* delimiters;
    bool skip;
    // Kept apart from tokens.size() because the two can differ: "a  b" without skipping counts 1
    // but yields three tokens, and an empty text counts 0 but yields one empty token.
    std::size_t count;                // CountTokens
    std::vector<UTF16String> tokens;  // NextToken until exhausted
};

TEST(StringTokenizer, SplitsAndCountsAsTheCommandsExpect) {
    const TokenCase cases[] = {
        {u"11", u" ", false, 1, {u"11"}},
        {u"10 11", u" ", false, 2, {u"10", u"11"}},
        {u"a  b", u" ", false, 1, {u"a", u"", u"b"}},
        {u"a  b", u" ", true, 1, {u"a", u"b"}},
        {u" 11", u" ", false, 0, {u"", u"11"}},
        {u"11 ", u" ", false, 1, {u"11"}},
        {u"", u" ", false, 0, {u""}},
        {u"a,b;c", u",;", false, 3, {u"a", u"b", u"c"}},
        // With more than one delimiter nothing is skipped.
        {u"a,,b", u",;", true, 1, {u"a", u"", u"b"}},
        {u"abc", u"", false, 1, {u"abc"}},
        {u"a   ", u" ", true, 1, {u"a"}},
    };
    for (const TokenCase& c : cases) {
        const UTF16String text(c.text);
        StringTokenizer tokenizer{&text, c.delimiters, 0, c.skip};
        EXPECT_EQ(tokenizer.CountTokens(), c.count) << testing::PrintToString(text);
        EXPECT_EQ(tokenizer.position, 0u) << "counting must not move the tokenizer";
        std::vector<UTF16String> tokens;
        while (tokenizer.position != StringTokenizer::npos) tokens.push_back(tokenizer.NextToken());
        EXPECT_EQ(tokens, c.tokens) << testing::PrintToString(text);
        // Asking again after the end must stay harmless and give an empty token.
        EXPECT_TRUE(tokenizer.NextToken().empty());
    }
}

TEST(StringTokenizer, PositionsOutsideTheTextAndAMissingSourceReadAsExhausted) {
    const UTF16String text(u"abc");
    StringTokenizer beyond{&text, u" ", 10, false};
    EXPECT_TRUE(beyond.NextToken().empty());
    EXPECT_EQ(beyond.position, StringTokenizer::npos);

    StringTokenizer none{nullptr, u" ", 0, false};
    EXPECT_EQ(none.CountTokens(), 0u);
    EXPECT_TRUE(none.NextToken().empty());
    EXPECT_EQ(none.position, StringTokenizer::npos);
}

} // namespace
