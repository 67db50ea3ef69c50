// URLs: their parts, encoding, references against a base, origins, and URLs for showing.
#include "TestKit.h"
#include "support/Url.h"
#include "support/UrlReference.h"

namespace netro {
namespace {

TEST(SplitUrl, FindsTheParts) {
  const struct {
    const char *text, *protocol, *host;
    int port;
    const char *path, *query;
  } kCases[] = {
      {"http://host", "http", "host", 80, "", ""},
      {"HTTP://Host/", "http", "Host", 80, "", ""},
      {"https://host:8443/a/b?c=d&e#f", "https", "host", 8443, "a/b", "c=d&e"},
      {"localhost:8080/x", "http", "localhost", 8080, "x", ""},
      {"//host/x", "http", "host", 80, "x", ""},
      {"://host/x", "http", "host", 80, "x", ""},
      {"host:", "http", "host", 80, "", ""},
      {"host:65535", "http", "host", 65535, "", ""},
      {"a_b-c.d.", "http", "a_b-c.d.", 80, "", ""},
      {"http://[::1]/x", "http", "::1", 80, "x", ""},
      {"[2001:DB8::1]:8080", "http", "2001:DB8::1", 8080, "", ""},
      {"//[fe80::1%25eth0]:/", "http", "fe80::1%eth0", 80, "", ""},
      {"http://[::ffff:192.0.2.1]:1", "http", "::ffff:192.0.2.1", 1, "", ""},
      {"[1:2:3:4:5:6:7:8]", "http", "1:2:3:4:5:6:7:8", 80, "", ""},
      {"m\xC3\xBCller.de", "http", "m\xC3\xBCller.de", 80, "", ""},
      // What looks like a protocol or like user information inside a later part is neither.
      {"host/p?u=http://x", "http", "host", 80, "p", "u=http://x"},
      {"host/a@b:c", "http", "host", 80, "a@b:c", ""},
      // Only one leading "/" goes; "?" and "#" split at the first one.
      {"http://host//a//b/", "http", "host", 80, "/a//b/", ""},
      {"http://host/a?b?c/d", "http", "host", 80, "a", "b?c/d"},
      {"http://host/a#b?c", "http", "host", 80, "a", ""},
      {"http://host/?", "http", "host", 80, "", ""},
      // Path and query stay encoded.
      {"http://host/%0d%0A%41?%20", "http", "host", 80, "%0d%0A%41", "%20"},
  };
  for (const auto& [text, protocol, host, port, path, query] : kCases) {
    SCOPED_TRACE(text);
    const UrlResult result = SplitUrl(text);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.url.protocol, protocol);
    EXPECT_EQ(result.url.host, host);
    EXPECT_EQ(result.url.port, port);
    EXPECT_EQ(result.url.path, path);
    EXPECT_EQ(result.url.query, query);
    EXPECT_FALSE(result.url.hasUserInfo);
  }
  EXPECT_TRUE(SplitUrl("http://host:80/").url.hasPort);
  EXPECT_FALSE(SplitUrl("http://host:/").url.hasPort);
  EXPECT_FALSE(SplitUrl("http://host/:80").url.hasPort);
}

TEST(SplitUrl, FindsUserInformation) {
  const struct {
    const char* text;
    bool given;
    const char *user, *password, *host;
    int port;
  } kCases[] = {
      {"http://user:pass@host/", true, "user", "pass", "host", 80},
      {"user@host:81", true, "user", "", "host", 81},
      {"http://:@host", true, "", "", "host", 80},
      {"http://@host", false, "", "", "host", 80},
      {"http://u:a:b@host", true, "u", "a:b", "host", 80},
      {"http://u@evil:p@host:82/", true, "u@evil", "p", "host", 82},
      {"http://u:p@w@host?a", true, "u", "p@w", "host", 80},
      {"http://a%40b%3Ac:%2f%25@host", true, "a@b:c", "/%", "host", 80},
      // What is no triple stays as it is.
      {"http://100%:%4:%zz@host", true, "100%", "%4:%zz", "host", 80},
  };
  for (const auto& [text, given, user, password, host, port] : kCases) {
    SCOPED_TRACE(text);
    const UrlResult result = SplitUrl(text);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.url.hasUserInfo, given);
    EXPECT_EQ(result.url.user, user);
    EXPECT_EQ(result.url.password, password);
    EXPECT_EQ(result.url.host, host);
    EXPECT_EQ(result.url.port, port);
  }
}

TEST(SplitUrl, RefusesAndSaysWhy) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view text;
    const char* named;  // what the error text must name
  } kCases[] = {{"", "no host"},
                {"http://", "no host"},
                {"http:///path", "no host"},
                {"/path", "no host"},
                {"http://user@/", "no host"},
                {"http://:80/", "no host"},
                {"host:0", "port \"0\""},
                {"host:65536", "port \"65536\""},
                {"host:99999999999999999999", "port \"99999999999999999999\""},
                {"host:-1", "port \"-1\""},
                {"host: 80", "port \" 80\""},
                {"host:80:81", "port \"80:81\""},
                {"http://[::1/", "\"[::1\""},
                {"http://[::1]80/", "IPv6"},
                {"http://[]/", "IPv6"},
                {"http://[host]/", "IPv6"},
                {"http://[192.0.2.1]/", "IPv6"},
                {"http://[1:2:3:4:5:6:7]/", "IPv6"},
                {"http://[1:2:3:4:5:6:7:8::]/", "IPv6"},
                {"http://[fe80::1%25]/", "IPv6"},
                {"http://[fe80::1%25a/b]/", "IPv6"},
                {"http://[fe80::1%eth0]/", "IPv6"},
                {"http://[::1]:x/", "port \"x\""},
                {"http://a b/", "\"a b\""},
                {" host", "\" host\""},
                {"http://a%2fb/", "\"a%2fb\""},
                {"http://good\\evil/", "\"good\\evil\""},
                {"http://a\x1B[2J/", "\"a?[2J\""},
                {"http://a\tb/", "\"a?b\""},
                {"http://a\x7F/", "\"a?\""},
                {"http://host/\r\nX: y", "CR, LF or NUL"},
                {"http://host/#\r", "CR, LF or NUL"},
                {"http://host/a\0b"sv, "CR, LF or NUL"},
                {"ht\ntp://host", "CR, LF or NUL"},
                {"http://u%0d:p@host", "user information"},
                {"http://u:%0Ap@host", "user information"},
                {"http://u:p%00@host", "user information"},
                {"http://u:pass/w@host/", "port *** is"},
                {"http://u:@pa ss/w@host/", "host *** contains"},
                {"http://[pass/w@host/", "host *** is"},
                {"u:pass://w@host/", "protocol *** is"}};
  for (const auto& [text, named] : kCases) {
    const UrlResult result = SplitUrl(text);
    EXPECT_NE(result.error.find(named), std::string::npos) << text << " -> " << result.error;
    EXPECT_EQ(result.url.host, "") << text;
  }
}

TEST(UrlEncode, EncodesWhatMayNotStand) {
  using namespace std::string_view_literals;
  const std::pair<std::string_view, const char*> kCases[] = {
      {"", ""},
      {"a b", "a%20b"},
      {"&=+/?:@;,!$'()*-._~[]", "&=+/?:@;,!$'()*-._~[]"},
      {"\"<>\\^`{|}#", "%22%3C%3E%5C%5E%60%7B%7C%7D%23"},
      {"\r\n\0\x1F\x7F"sv, "%0D%0A%00%1F%7F"},
      {"\x80\xC3\xBC\xFF", "%80%C3%BC%FF"},
      {"%41%zZ%aF", "%41%25zZ%aF"},
      {"100%", "100%25"},
      {"%%41%4%41", "%25%41%254%41"},
      {"%2\xE4", "%252%E4"}};
  for (const auto& [text, encoded] : kCases) {
    EXPECT_EQ(UrlEncode(text), encoded);
    EXPECT_EQ(UrlEncode(encoded), encoded);
  }
}

// RFC 3986, sections 5.4.1 and 5.4.2; then empty segments and components, and what only looks like
// a scheme.
TEST(UrlReference, ResolvesTheExamplesOfTheRfc) {
  const std::pair<const char*, const char*> kCases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
      {"g//../h", "http://a/b/c/g/h"},
      {"//g/..", "http://g/"},
      {"//g/../x", "http://g/x"},
      {"?", "http://a/b/c/d;p?"},
      {"1:2", "http://a/b/c/1:2"},
      {"./g:h", "http://a/b/c/g:h"},
      {"https://u:p@h:1/x/../y?q", "https://u:p@h:1/y?q"}};
  for (const auto& [reference, target] : kCases)
    EXPECT_EQ(ResolveReference("http://a/b/c/d;p?q", reference), target) << reference;
  EXPECT_EQ(ResolveReference("http://a", "g"), "http://a/g");
  EXPECT_EQ(ResolveReference("http://a?q", "?r"), "http://a?r");
  EXPECT_EQ(ResolveReference("http://a/b#f", ""), "http://a/b");
}

TEST(UrlReference, TheOriginIsProtocolHostAndPort) {
  const std::tuple<const char*, const char*, bool> kCases[] = {
      {"http://h/x", "http://H:80/y?z", true}, {"https://h/", "HTTPS://h:443/", true},
      {"http://h/", "https://h/", false},      {"https://h/", "https://h:80/", false},
      {"http://h/", "http://h:8080/", false},  {"http://h/", "http://h.example/", false},
      {"http://u:p@h/", "http://h/", true},    {"http://[::1]:80/", "http://[::1]/", true},
      {"http://h:443/", "https://h/", false},
  };
  for (const auto& [a, b, same] : kCases)
    EXPECT_EQ(SameOrigin(SplitUrl(a).url, SplitUrl(b).url), same) << a << " " << b;
}

TEST(UrlReference, ShowsNoUserInformation) {
  const std::tuple<const char*, const char*, const char*> kCases[] = {
      {"https://u:p@h/x?q#f", "https://h/x?q", "https://h/x?q#f"},
      {"u:p@h:8080", "http://h:8080/", "h:8080"},
      {"//u@h", "http://h/", "//h"},
      {"HTTPS://h:443", "https://h/", "HTTPS://h:443"},
      {"https://h:80/", "https://h:80/", "https://h:80/"},
      {"http://h/a@b?c@d", "http://h/a@b?c@d", "http://h/a@b?c@d"},
      {"h?u=x://y@z", "http://h/?u=x://y@z", "h?u=x://y@z"},
      {"http://u:a@b@h/", "http://h/", "http://h/"},
      {"http://u:p@[fe80::1%25eth0]:1/", "http://[fe80::1%25eth0]:1/",
       "http://[fe80::1%25eth0]:1/"},
      // Not URLs.
      {"http://u:pa/ss@h/", nullptr, "http://h/"},
      {"http://u:p@h:x/", nullptr, "http://h:x/"},
      {"u:p?w@h:x", nullptr, "h:x"},
      {"u:p://w@h/", nullptr, "h/"},
      {"http://\x1B[1m\r\n", nullptr, "http://?[1m??"},
      {"", nullptr, ""}};
  for (const auto& [text, whole, shown] : kCases) {
    EXPECT_EQ(ShownUrl(text), shown) << text;
    const UrlResult split = SplitUrl(text);
    EXPECT_EQ(split.error.empty(), whole != nullptr) << text;
    if (whole == nullptr) continue;
    EXPECT_EQ(UrlText(split.url), whole) << text;
    EXPECT_TRUE(SameOrigin(SplitUrl(whole).url, split.url)) << text;
  }
}

}  // namespace
}  // namespace netro
