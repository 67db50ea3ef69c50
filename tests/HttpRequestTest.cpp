// The exact bytes that the HTTP client sends when nobody challenges it.
#include "tests/HttpTestKit.h"

namespace netro {
namespace {

constexpr char kAnswer[] = "HTTP/1.1 204 No Content\r\n\r\n";

std::string Filled(std::string text, int port) {
  const std::string number = std::to_string(port);
  for (const auto& [mark, value] :
       {std::pair("{host}", "Host: 127.0.0.1:" + number + "\r\n"), std::pair("{port}", number)})
    if (const std::size_t at = text.find(mark); at != text.npos) text.replace(at, 6, value);
  return text;
}

using Prepare = std::function<void(HTTPCls&)>;
using Fields = std::vector<std::pair<const char*, const char*>>;

struct RequestCase {
  const char *name, *url;
  Prepare prepare;
  std::string request;  // {host}: the field of the server
};

void Nothing(HTTPCls&) {}

Prepare Adding(const Fields& fields) {
  return [=](HTTPCls& http) {
    for (const auto& [name, value] : fields) http.AddHeader(name, value);
  };
}

Prepare Posting(const std::string& data, const Fields& fields = {}) {
  return [=](HTTPCls& http) {
    http.QueryType(QueryPost);
    http.PostData(data);
    Adding(fields)(http);
  };
}

Prepare User(const char* user, const char* password, bool flag = false) {
  return [=](HTTPCls& http) {
    http.User(user);
    http.Password(password);
    http.SendAuthAfterChallenge(flag);
  };
}

Prepare Through(ProxyTypeEnum type, const char* user = "", const char* password = "") {
  return [=](HTTPCls& http) {
    http.ProxyType(type);
    http.ProxyUser(user);
    http.ProxyPassword(password);
  };
}

constexpr char kServer[] = "http://127.0.0.1:{port}/";
constexpr char kFar[] = "http://example.test/";
constexpr char kGetFar[] = "GET http://example.test/ HTTP/1.1\r\nHost: example.test\r\n";

const RequestCase kCases[] = {
    {"Get", "http://127.0.0.1:{port}/a/b?c=d", Nothing, "GET /a/b?c=d HTTP/1.1\r\n{host}\r\n\r\n"},
    {"NoProtocolNoPath", "127.0.0.1:{port}", Nothing, "GET / HTTP/1.1\r\n{host}\r\n\r\n"},
    {"EmptyQueryAndFragment", "http://127.0.0.1:{port}/a?#part", Nothing,
     "GET /a HTTP/1.1\r\n{host}\r\n\r\n"},
    {"Encoded", "http://127.0.0.1:{port}/a b?c d%20e", Nothing,
     "GET /a%20b?c%20d%20e HTTP/1.1\r\n{host}\r\n\r\n"},
    {"Head", kServer, [](HTTPCls& http) { http.QueryType(QueryHeader); },
     "HEAD / HTTP/1.1\r\n{host}\r\n\r\n"},
    {"PostOfAnyBytes", kServer, Posting("\0\r\n\r\n\xFF"s),
     "POST / HTTP/1.1\r\n{host}Content-Length: 6\r\n\r\n\0\r\n\r\n\xFF"s},
    {"PostOfNothing", kServer, Posting(""), "POST / HTTP/1.1\r\n{host}Content-Length: 0\r\n\r\n"},
    {"TokenAndStoredOnly", kServer,
     [](HTTPCls& http) {
       http.HTTPToken("HTTP/1.0");
       http.Port(4711);
       http.ExtraData("extra");
       http.PostData("only for POST");
     },
     "GET / HTTP/1.0\r\n{host}\r\n\r\n"},
    {"AddedHeadersInOrder", kServer,
     [](HTTPCls& http) {
       http.AddHeader("Gone", "1");
       http.ClearHeaders();
       Adding({{"X-B", "2"}, {"X-A", "1"}, {"X-B", ""}})(http);
     },
     "GET / HTTP/1.1\r\n{host}X-B: 2\r\nX-A: 1\r\nX-B: \r\n\r\n\r\n"},
    {"AddedHeaderBeforeContentLength", kServer, Posting("a", {{"Content-Type", "text/plain"}}),
     "POST / HTTP/1.1\r\n{host}Content-Type: text/plain\r\nContent-Length: 1\r\n\r\na"},
    {"AddedHeadersReplaceTheClasss", "http://u:p@127.0.0.1:{port}/",
     Posting("ab", {{"hOST", "first.test"},
                    {"X-A", "1"},
                    {"Host", "other.test"},
                    {"content-length", "2"},
                    {"Authorization", "Bearer t"},
                    {"Connection", "close"}}),
     "POST / HTTP/1.1\r\nHost: other.test\r\nAuthorization: Bearer t\r\nX-A: 1\r\n"
     "Connection: close\r\nContent-Length: 2\r\n\r\nab"},

    // credentials for the server
    {"UserWithoutTheFlag", kServer, User("user", ""), "GET / HTTP/1.1\r\n{host}\r\n\r\n"},
    {"UserWithTheFlag", kServer, User("Aladdin", "open sesame", true),
     "GET / HTTP/1.1\r\n{host}Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n\r\n"},
    {"EmptyUserWithTheFlag", kServer, User("", "", true),
     "GET / HTTP/1.1\r\n{host}Authorization: Basic Og==\r\n\r\n\r\n"},
    {"UserInTheUrl", "http://u:p:q@127.0.0.1:{port}/", User("other", "other"),
     "GET / HTTP/1.1\r\n{host}Authorization: Basic dTpwOnE=\r\n\r\n\r\n"},
    {"UserInTheUrlWithoutPassword", "http://u@127.0.0.1:{port}/", User("", "other"),
     "GET / HTTP/1.1\r\n{host}Authorization: Basic dTo=\r\n\r\n\r\n"},
    {"CredentialsBeforeAddedHeaders", "http://u:p@127.0.0.1:{port}/", Posting("", {{"X-A", "1"}}),
     "POST / HTTP/1.1\r\n{host}Authorization: Basic dTpw\r\nX-A: 1\r\nContent-Length: 0\r\n\r\n"},

    // HTTP proxies get the absolute form; the port comes only when it is not 80
    {"ProxyBasic", "http://example.test/a?b", Through(ProxyBasicAuthorization),
     "GET http://example.test/a?b HTTP/1.1\r\nHost: example.test\r\n\r\n\r\n"},
    {"ProxyMsIsa", "example.test:8080", Through(ProxyMSISAServer),
     "GET http://example.test:8080/ HTTP/1.1\r\nHost: example.test:8080\r\n\r\n\r\n"},
    {"ProxyPipe", "http://example.test:80/a", Through(ProxyPipe),
     "GET http://example.test/a HTTP/1.1\r\nHost: example.test\r\n\r\n\r\n"},
    {"ProxyGetsOtherProtocols", "ftp://example.test:21/a", Through(ProxyBasicAuthorization),
     "GET ftp://example.test:21/a HTTP/1.1\r\nHost: example.test:21\r\n\r\n\r\n"},
    {"ProxyNeverSeesTheUrlsUser", "http://u:p@example.test/", Through(ProxyPipe),
     kGetFar + "Authorization: Basic dTpw\r\n\r\n\r\n"s},
    {"ProxyUser", kFar, Through(ProxyBasicAuthorization, "u", "p"),
     kGetFar + "Proxy-Authorization: Basic dTpw\r\n\r\n\r\n"s},
    {"ProxyUserOfMsIsa", kFar, Through(ProxyMSISAServer, "u"),
     kGetFar + "Proxy-Authorization: Basic dTo=\r\n\r\n\r\n"s},
    {"ProxyUserOfPipeWaits", kFar, Through(ProxyPipe, "u"), kGetFar + "\r\n\r\n"s},
    {"EmptyProxyUser", kFar, Through(ProxyBasicAuthorization, "", "p"), kGetFar + "\r\n\r\n"s},
    {"ProxyUserWithoutProxy", kServer, Through(NoProxy, "u"), "GET / HTTP/1.1\r\n{host}\r\n\r\n"},
    {"BothUsers", kFar,
     [](HTTPCls& http) {
       Through(ProxyBasicAuthorization, "u", "p")(http);
       http.SendAuthAfterChallenge(true);
       http.AddHeader("X-A", "1");
     },
     kGetFar +
         "Proxy-Authorization: Basic dTpw\r\nAuthorization: Basic Og==\r\nX-A: 1\r\n\r\n\r\n"s},
};

TEST(HttpRequest, IsSentByteForByte) {
  for (const RequestCase& c : kCases) {
    SCOPED_TRACE(c.name);
    BytesServer server({{AwaitText("\r\n\r\n"), Send(kAnswer)}});
    HTTPCls http;
    UseProxy(http, NoProxy, server.Port());
    http.URL(Filled(c.url, server.Port()));
    c.prepare(http);
    EXPECT_EQ(Query(http), kAnswer);
    EXPECT_EQ(http.HTTPResult(), 204);
    EXPECT_EQ(server.Received(0), Filled(c.request, server.Port()));
  }
}

}  // namespace
}  // namespace netro
