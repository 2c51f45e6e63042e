// The web server's texts and checks: which request paths pass, UTF-8 without overlong forms,
// escaping for JSON and HTML, the token comparison, and the page with its policy.
#include "web/Webpage.h"

#include <gtest/gtest.h>

namespace {

// Paths are judged as raw bytes: valid two-byte UTF-8 and dots inside a name pass, while dot-dot
// segments, a missing leading slash, backslashes, control bytes, overlong or surrogate forms and
// cut-short sequences fail.
TEST(WebPageTest, OnlyPlainPathsPass) {
    struct Case {
        const char* Path;
        bool Safe;
    };
    const Case cases[] = {
        {"/", true},
        {"/forms/Monitor.png", true},
        {"/logs/Station%20Log", true},
        {"/logs/Ev..ent", true},
        {"/forms/\xC3\xA9t\xC3\xA9.png", true},
        {"", false},
        {"forms/x.png", false},
        {"/..", false},
        {"/../etc/passwd", false},
        {"/forms/../../x.png", false},
        {"/forms/..", false},
        {"/logs/a\0b", false},
        {"/\xC0\xAE\xC0\xAE/x", false}, // overlong "."
        {"/\xE0\x80\xAF", false},       // overlong "/"
        {"/\xED\xA0\x80", false},       // surrogate
        {"/\xF4\x90\x80\x80", false},   // over U+10FFFF
        {"/\xFF", false},
        {"/\xC3", false}, // cut short
        {"/a\\..\\b", false},
        {"/line\nbreak", false},
        {"/del\x7F", false},
    };
    for (const Case& c : cases) {
        // The NUL case keeps its embedded byte.
        const AnsiString path =
            std::string(c.Path) == "/logs/a" ? AnsiString("/logs/a\0b", 9) : AnsiString(c.Path);
        SCOPED_TRACE(path);
        EXPECT_EQ(SafePath(path), c.Safe);
    }
}

TEST(WebPageTest, JsonAndHtmlEscapingLeaveNoMarkupAndNoBadUtf8) {
    EXPECT_EQ(JsonString("a\"b\\c\n</script>&\x01"),
              "\"a\\\"b\\\\c\\u000a\\u003c/script\\u003e\\u0026\\u0001\"");
    EXPECT_EQ(JsonString("caf\xC3\xA9 \xFF!"), "\"caf\xC3\xA9 \\ufffd!\"");
    EXPECT_EQ(HtmlEscape("<img src=x onerror='a&b'>\""),
              "&lt;img src=x onerror=&#39;a&amp;b&#39;&gt;&quot;");
}

TEST(WebPageTest, TokensMatchOnlyWhole) {
    struct Case {
        const char* Given;
        bool Same;
    };
    // A prefix, a longer string, one changed letter, the empty string and a case change are all
    // refused.
    const Case cases[] = {{"token", true},   {"tokem", false}, {"toke", false},
                          {"token!", false}, {"", false},      {"TOKEN", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Given);
        EXPECT_EQ(SameToken(c.Given, "token"), c.Same);
    }
}

TEST(WebPageTest, ThePageEscapesWhatItShowsAndItsPolicyAllowsNothingFromElsewhere) {
    const AnsiString nonce = WebNonce();
    // Each call gives a fresh 22-character nonce, and the page's own script must carry the one
    // passed in.
    EXPECT_EQ(nonce.size(), 22u);
    EXPECT_NE(nonce, WebNonce());
    const AnsiString page = WebPage({{"Main", "A <b>form</b>", 100, 50}},
                                    {{"Log\"1", {"<script>alert(1)</script>"}}}, 7, nonce);
    // Neither the form's markup nor the log line's script survives raw: the line appears escaped
    // and the title's quote becomes &quot; inside its attribute.
    EXPECT_EQ(page.find("<b>"), AnsiString::npos);
    EXPECT_EQ(page.find("<script>alert"), AnsiString::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), AnsiString::npos);
    EXPECT_NE(page.find("data-title=\"Log&quot;1\""), AnsiString::npos);
    EXPECT_NE(page.find("<script nonce=\"" + nonce + "\">"), AnsiString::npos);
    EXPECT_NE(page.find("data-after=\"7\""), AnsiString::npos);
    EXPECT_EQ(page.find("http"), AnsiString::npos) << "no outside URL";
    const AnsiString policy = WebPagePolicy(nonce);
    // rfind at position 0 tests a prefix: the policy must begin by denying everything, with no
    // unsafe keyword and no wildcard anywhere.
    EXPECT_EQ(policy.rfind("default-src 'none';", 0), 0u);
    EXPECT_EQ(policy.find("unsafe"), AnsiString::npos);
    EXPECT_EQ(policy.find("*"), AnsiString::npos);
}

} // namespace
