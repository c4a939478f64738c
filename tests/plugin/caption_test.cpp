// Row captions on their own: padding and state suffix, and bounded formatting.
#include "menu/caption.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>

namespace {

//-----------------------------------------------------------------------------
// caption_with_state
//-----------------------------------------------------------------------------

struct CaptionCase {
    const char* caption;
    // The flag is three-valued because a bool could not express a row that has no state at all.
    int flag; // -1: no flag, else its value
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the parameter in failure
// output.
void PrintTo(const CaptionCase& c, std::ostream* os) {
    *os << '"' << c.caption << "\" flag " << c.flag;
}

class CaptionWithState : public testing::TestWithParam<CaptionCase> {};

TEST_P(CaptionWithState, PadsTo18ThenAddsTheState) {
    const CaptionCase& c = GetParam();
    // For -1 this is false as well, but the null pointer on the next line keeps it from being
    // used.
    bool flag = c.flag == 1;
    const Text out = caption_with_state(c.caption, c.flag < 0 ? nullptr : &flag);
    EXPECT_EQ(std::string(out.c_str()), c.expected);
    // c_str() ends at the first terminator, so the stored length is compared separately.
    EXPECT_EQ(out.size(), c.expected.size());
}

// Padding reaches 18 and the suffix brings its own space: the 17 characters of BROADCAST ON DUTY
// get one pad space, hence two before [ON]. The 20-character caption is neither padded nor cut,
// hence one.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptionWithState,
    testing::Values(CaptionCase{"SUIT UP", -1, "SUIT UP           "},
                    CaptionCase{"", 1, std::string(18, ' ') + " [ON]"},
                    CaptionCase{"", 0, std::string(18, ' ') + " [OFF]"},
                    CaptionCase{"BROADCAST ON DUTY", 1, "BROADCAST ON DUTY  [ON]"},
                    CaptionCase{"BROADCAST ON DUTY", 0, "BROADCAST ON DUTY  [OFF]"},
                    CaptionCase{"EIGHTEEN CHARS OK!", -1, "EIGHTEEN CHARS OK!"},
                    CaptionCase{"TWENTY CHARACTERS OK", 0, "TWENTY CHARACTERS OK [OFF]"}),
    [](const auto& p) {
        // GoogleTest needs unique names of letters, digits and underscores, so the empty caption
        // gets a word and the flag tells equal captions apart.
        std::string name = *p.param.caption ? p.param.caption : "Empty";
        for (char& c : name)
            if (c == ' ' || c == '!') c = '_';
        return name + (p.param.flag < 0 ? "" : p.param.flag ? "_On" : "_Off");
    });

//-----------------------------------------------------------------------------
// format_text
//-----------------------------------------------------------------------------

// The buffer between guard bytes, to see that nothing is written past it.
struct Guarded {
    char before[8];
    // Arrays of char need no padding between them, so the guards touch the buffer on both sides.
    char buffer[FormatBufferSize];
    char after[8];
};

class FormatText : public testing::Test {
  protected:
    // The buffer is filled too, so a missing terminator cannot be hidden by a zero already there.
    void SetUp() override { std::memset(&g, 'G', sizeof g); }
    void expect_guards_intact() {
        EXPECT_EQ(std::string(g.before, 8), std::string(8, 'G'));
        EXPECT_EQ(std::string(g.after, 8), std::string(8, 'G'));
    }
    Guarded g;
};

TEST_F(FormatText, FillsNumbersAndNames) {
    format_text(g.buffer, "SKIN CHANGER   %d / %d", 1, 1);
    EXPECT_STREQ(g.buffer, "SKIN CHANGER   1 / 1");
    // The second text is shorter than the first, so its terminator has to cut off the old rest.
    format_text(g.buffer, "%s spawned", "POLMAV");
    EXPECT_STREQ(g.buffer, "POLMAV spawned");
    expect_guards_intact();
}

TEST_F(FormatText, ThirtyOneCharactersFitExactly) {
    format_text(g.buffer, "%s spawned", "ABCDEFGHIJKLMNOPQRSTUVW"); // 23 + 8
    EXPECT_STREQ(g.buffer, "ABCDEFGHIJKLMNOPQRSTUVW spawned");
    EXPECT_EQ(std::strlen(g.buffer), 31u);
    expect_guards_intact();
}

TEST_F(FormatText, TextThatDoesNotFitIsCutTo31Characters) {
    format_text(g.buffer, "%s spawned", "A_VERY_LONG_VEHICLE_MODEL_NAME_INDEED");
    EXPECT_EQ(std::string(g.buffer),
              std::string("A_VERY_LONG_VEHICLE_MODEL_NAME_INDEED spawned", 31));
    expect_guards_intact();
}

TEST_F(FormatText, LargeNumbersAreCutToo) {
    // The minimum is written as a subtraction because 2147483648 does not fit an int. The full
    // text has 42 characters; the first 31 end just after the slash.
    format_text(g.buffer, "VEHICLE SPAWNER   %d / %d", -2147483647 - 1, 2147483647);
    EXPECT_EQ(std::strlen(g.buffer), 31u);
    EXPECT_EQ(std::string(g.buffer), std::string("VEHICLE SPAWNER   -2147483648 / 2147483647", 31));
    expect_guards_intact();
}

//-----------------------------------------------------------------------------
// Text
//-----------------------------------------------------------------------------

TEST(TextValue, KeepsAtMostItsCapacity) {
    const std::string long_text(200, 'x');
    Text t(long_text.c_str());
    EXPECT_EQ(t.size(), Text::Capacity);
    // Appending to a full text must leave it unchanged.
    t.append(" more");
    EXPECT_EQ(t.size(), Text::Capacity);
    // The terminator is not counted in Capacity.
    EXPECT_EQ(std::strlen(t.c_str()), Text::Capacity);
}

TEST(TextValue, CopiesAreIndependent) {
    Text a("CALL #1");
    Text b = a;
    // Changing the copy after it is made would show up in the first text if they shared storage.
    b.append(" [ON]");
    EXPECT_STREQ(a.c_str(), "CALL #1");
    EXPECT_STREQ(b.c_str(), "CALL #1 [ON]");
}

} // namespace
