// Identifier shape tests, the ORCID check digit and the wire date texts.
#include <gtest/gtest.h>

#include <string>

#include "zorbek.h"

namespace {

struct Case {
    const char *text;
    int want;
};

TEST(Identifiers, CheckDigit) {
    const Case cases[] = {{"12345", 4}, {"5", 1},           {"12A4", -1}, {"  ", -1},
                          {"", -1},     {"0000-0002-1825-0097", 7}, {"1-2-3", 4}};
    for (const Case &c : cases) EXPECT_EQ(ZBgetISO7074_11_2_CheckDigit(c.text), c.want) << c.text;
    EXPECT_EQ(ZBgetISO7074_11_2_CheckDigit(nullptr), -1);
}

TEST(Identifiers, OrcidUnderThePrefixSetting) {
    char *const old = globcontrol.orcidprefix;
    char prefix[] = "http://test.reg/X";  // 17 characters
    globcontrol.orcidprefix = prefix;
    const Case cases[] = {
        {"http://test.reg/X0000-0002-1825-0097", 1},
        {"http://test.reg/X0000-0002-1825-0098", 0},  // wrong check digit
        {"http://test.reg/X0000-0002-1825-009", 0},   // 14 digits
        {"http://other.rg/X0000-0002-1825-0097", 0},  // other prefix
        {"http://test.reg/X0000-0002-1694-233X", 1},  // check digit 10
        {"http://test.reg/X0000-0002-1694-2339", 0},
        {"http://test.reg/X0000-0002-1825-00X7", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(ZBlooksLikeORCID(c.text), c.want) << c.text;
    globcontrol.orcidprefix = old;
    EXPECT_EQ(ZBlooksLikeORCID("http://test.reg/X0000-0002-1825-0097"), 0);
    EXPECT_EQ(ZBlooksLikeORCID("http://orcid.org/0000-0002-1825-0097"), 1);
    EXPECT_EQ(ZBlooksLikeORCID(nullptr), 0);
}

TEST(Identifiers, UrlsDataUrisAndXml) {
    const Case urls[] = {{"www.x", 1},  {"mailto:a@b", 1}, {"c:/temp", 0}, {"ABC:/x", 0},
                         {"abc:/x", 1}, {"abc://", 1},     {"abc:/", 0},   {"  ", 0},
                         {"data:,", 1}, {"x.sdf", 0}};
    for (const Case &c : urls) EXPECT_EQ(ZBlooksLikeURL(c.text, 0), c.want) << c.text;
    const Case data[] = {{"data:,", 1},       {"data:", 0},   {"data:text/plain,a b", 0},
                         {"data:;base64,QQ==", 1}, {"datx:,a", 0}, {"data:abc", 0}};
    for (const Case &c : data) EXPECT_EQ(ZBlooksLikeDataURI(c.text, -1), c.want) << c.text;
    EXPECT_EQ(ZBlooksLikeDataURI("data:,a b", 7), 1);  // the blank lies past the length
    EXPECT_EQ(ZBlooksLikeDataURI(nullptr, -1), 0);
    const Case xml[] = {{"<a>b</a>  ", 1}, {"<a>", 0}, {" \n<a/>", 1}, {"a<b/>", 0},
                        {"<a></b>", 0}};
    for (const Case &c : xml) EXPECT_EQ(ZBlooksLikeXML(c.text), c.want) << c.text;
}

TEST(Identifiers, DoisDomainsMailAndUuids) {
    const std::string l63(63, 'a'), l64(64, 'a');
    std::string n256;
    while (n256.size() < 256) n256 += "abcdefg.";
    n256.resize(255);
    n256 = "b" + n256;
    if (n256.back() == '.') n256.back() = 'x';
    const std::string n255 = n256.substr(1);
    const Case dois[] = {{"10.123/x", 1}, {"10/123", 0}, {"x10.1/2", 0}, {"10.1a/2", 0},
                         {"10.12", 0}};
    for (const Case &c : dois) EXPECT_EQ(ZBlooksLikeDOI(c.text), c.want) << c.text;
    const std::string d63 = l63 + ".com", d64 = l64 + ".com";
    const Case domains[] = {{d63.c_str(), 1},  {d64.c_str(), 0},  {n256.c_str(), 0},
                            {n255.c_str(), 1}, {"-a.com", 0},     {"a-.com", 0},
                            {"a-b.com", 1},    {"com", 0},        {".a.com", 0},
                            {"a.com.", 0},     {"a..com", 1},     {"a_b.com", 0}};
    for (const Case &c : domains) EXPECT_EQ(ZBlooksLikeDomain(c.text), c.want) << c.text;
    const std::string local65 = std::string(65, 'x') + "@a.com",
                      local64 = std::string(64, 'x') + "@a.com";
    const Case mails[] = {{"a@b.com", 1},    {"<a.b@c.org>", 1},  {"<a@b.com", 0},
                          {"a..b@c.com", 0}, {".a@c.com", 0},     {"a.@c.com", 0},
                          {"@c.com", 0},     {"a@", 0},           {"a@com", 0},
                          {local64.c_str(), 1}, {local65.c_str(), 0}, {"<.a@b.com>", 0},
                          {"a b@c.com", 0}};
    for (const Case &c : mails) EXPECT_EQ(ZBlooksLikeEmail(c.text), c.want) << c.text;
    const Case uuids[] = {{"123e4567-e89b-12d3-a456-426614174000", 1},
                          {"123E4567-E89B-12D3-A456-426614174ABC", 1},
                          {"123e4567-e89b-12d3-a456-42661417400", 0},
                          {"123e4567e-89b-12d3-a456-426614174000", 0},
                          {"123e4567-e89b-12d3-a456-4266141740g0", 0}};
    for (const Case &c : uuids) EXPECT_EQ(ZBlooksLikeUUID(c.text), c.want) << c.text;
}

TEST(Identifiers, WireDates) {
    char buf[64];
    EXPECT_STREQ(ZBsmtpDate(buf, sizeof buf, 0), "01 Jan 70 00:00:00");
    EXPECT_STREQ(ZBhttpDate(buf, sizeof buf, 0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_STREQ(ZBhttpDate(buf, sizeof buf, 1700000000), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_STREQ(ZBhttpDate(buf, 5, 0), "");  // too small: empty, not cut
}

}  // namespace
