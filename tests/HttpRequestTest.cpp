// The exact bytes that the HTTP client sends: one table of requests, without challenges. What
// challenges bring is in HttpAuthTest.cpp.
#include "tests/HttpTestKit.h"
#include "tests/peers/BytesServer.h"

namespace netro {
namespace {

constexpr char kAnswer[] = "HTTP/1.1 204 No Content\r\n\r\n";

std::string WithPort(std::string text, int port) {
  const std::size_t at = text.find("{port}");
  return at == std::string::npos ? text : WithPort(text.replace(at, 6, std::to_string(port)), port);
}

struct RequestCase {
  const char* name;
  const char* url;
  void (*prepare)(HTTPCls&);
  std::string request;
};

void Nothing(HTTPCls&) {}

template <ProxyTypeEnum kType>
void Through(HTTPCls& http) {
  http.ProxyType(kType);
}

const RequestCase kCases[] = {
    {"Get", "http://127.0.0.1:{port}/a/b?c=d", Nothing,
     "GET /a/b?c=d HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n\r\n"},
    {"NoProtocolNoPath", "127.0.0.1:{port}", Nothing,
     "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n\r\n"},
    {"EmptyQueryAndFragment", "http://127.0.0.1:{port}/a?#part", Nothing,
     "GET /a HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n\r\n"},
    {"Encoded", "http://127.0.0.1:{port}/a b?c d%20e", Nothing,
     "GET /a%20b?c%20d%20e HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n\r\n"},
    {"Head", "http://127.0.0.1:{port}/", [](HTTPCls& http) { http.QueryType(QueryHeader); },
     "HEAD / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n\r\n"},
    {"Post", "http://127.0.0.1:{port}/x",
     [](HTTPCls& http) {
       http.QueryType(QueryPost);
       http.PostData("abc");
     },
     "POST /x HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Length: 3\r\n\r\nabc"},
    {"PostOfAnyBytes", "http://127.0.0.1:{port}/",
     [](HTTPCls& http) {
       http.QueryType(QueryPost);
       http.PostData("\0\r\n\r\n\xFF"s);
     },
     "POST / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Length: 6\r\n\r\n\0\r\n\r\n\xFF"s},
    {"PostOfNothing", "http://127.0.0.1:{port}/", [](HTTPCls& http) { http.QueryType(QueryPost); },
     "POST / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Length: 0\r\n\r\n"},
    {"TokenAndStoredOnly", "http://127.0.0.1:{port}/",
     [](HTTPCls& http) {
       http.HTTPToken("HTTP/1.0");
       http.Port(4711);
       http.ExtraData("extra");
       http.PostData("only for POST");
     },
     "GET / HTTP/1.0\r\nHost: 127.0.0.1:{port}\r\n\r\n\r\n"},
    {"AddedHeadersInOrder", "http://127.0.0.1:{port}/",
     [](HTTPCls& http) {
       http.AddHeader("Gone", "1");
       http.ClearHeaders();
       http.AddHeader("X-B", "2");
       http.AddHeader("X-A", "1");
       http.AddHeader("X-B", "");
     },
     "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-B: 2\r\nX-A: 1\r\nX-B: \r\n\r\n\r\n"},
    {"AddedHeaderBeforeContentLength", "http://127.0.0.1:{port}/",
     [](HTTPCls& http) {
       http.QueryType(QueryPost);
       http.PostData("a");
       http.AddHeader("Content-Type", "text/plain");
     },
     "POST / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: text/plain\r\n"
     "Content-Length: 1\r\n\r\na"},
    {"AddedHeadersReplaceTheClasss", "http://u:p@127.0.0.1:{port}/",
     [](HTTPCls& http) {
       http.QueryType(QueryPost);
       http.PostData("ab");
       http.AddHeader("hOST", "first.test");
       http.AddHeader("X-A", "1");
       http.AddHeader("Host", "other.test");
       http.AddHeader("content-length", "2");
       http.AddHeader("Authorization", "Bearer t");
       http.AddHeader("Connection", "close");
     },
     "POST / HTTP/1.1\r\nHost: other.test\r\nAuthorization: Bearer t\r\nX-A: 1\r\n"
     "Connection: close\r\nContent-Length: 2\r\n\r\nab"},

    // credentials for the server
    {"UserWithoutTheFlag", "http://127.0.0.1:{port}/", [](HTTPCls& http) { http.User("user"); },
     "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n\r\n"},
    {"UserWithTheFlag", "http://127.0.0.1:{port}/",
     [](HTTPCls& http) {
       http.User("Aladdin");
       http.Password("open sesame");
       http.SendAuthAfterChallenge(true);
     },
     "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
     "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n\r\n"},
    {"EmptyUserWithTheFlag", "http://127.0.0.1:{port}/",
     [](HTTPCls& http) { http.SendAuthAfterChallenge(true); },
     "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Basic Og==\r\n\r\n\r\n"},
    {"UserInTheUrl", "http://u:p:q@127.0.0.1:{port}/",
     [](HTTPCls& http) {
       http.User("other");
       http.Password("other");
     },
     "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Basic dTpwOnE=\r\n\r\n\r\n"},
    {"UserInTheUrlWithoutPassword", "http://u@127.0.0.1:{port}/",
     [](HTTPCls& http) { http.Password("other"); },
     "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Basic dTo=\r\n\r\n\r\n"},
    {"CredentialsBeforeAddedHeaders", "http://u:p@127.0.0.1:{port}/",
     [](HTTPCls& http) {
       http.QueryType(QueryPost);
       http.AddHeader("X-A", "1");
     },
     "POST / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Basic dTpw\r\nX-A: 1\r\n"
     "Content-Length: 0\r\n\r\n"},

    // HTTP proxies get the absolute form; the port comes only when it is not 80
    {"ProxyBasic", "http://example.test/a?b", Through<ProxyBasicAuthorization>,
     "GET http://example.test/a?b HTTP/1.1\r\nHost: example.test\r\n\r\n\r\n"},
    {"ProxyMsIsa", "example.test:8080", Through<ProxyMSISAServer>,
     "GET http://example.test:8080/ HTTP/1.1\r\nHost: example.test:8080\r\n\r\n\r\n"},
    {"ProxyPipe", "http://example.test:80/a", Through<ProxyPipe>,
     "GET http://example.test/a HTTP/1.1\r\nHost: example.test\r\n\r\n\r\n"},
    {"ProxyGetsOtherProtocols", "ftp://example.test:21/a", Through<ProxyBasicAuthorization>,
     "GET ftp://example.test:21/a HTTP/1.1\r\nHost: example.test:21\r\n\r\n\r\n"},
    {"ProxyNeverSeesTheUrlsUser", "http://u:p@example.test/", Through<ProxyPipe>,
     "GET http://example.test/ HTTP/1.1\r\nHost: example.test\r\n"
     "Authorization: Basic dTpw\r\n\r\n\r\n"},
    {"ProxyUser", "http://example.test/",
     [](HTTPCls& http) {
       http.ProxyType(ProxyBasicAuthorization);
       http.ProxyUser("u");
       http.ProxyPassword("p");
     },
     "GET http://example.test/ HTTP/1.1\r\nHost: example.test\r\n"
     "Proxy-Authorization: Basic dTpw\r\n\r\n\r\n"},
    {"ProxyUserOfMsIsa", "http://example.test/",
     [](HTTPCls& http) {
       http.ProxyType(ProxyMSISAServer);
       http.ProxyUser("u");
     },
     "GET http://example.test/ HTTP/1.1\r\nHost: example.test\r\n"
     "Proxy-Authorization: Basic dTo=\r\n\r\n\r\n"},
    {"ProxyUserOfPipeWaits", "http://example.test/",
     [](HTTPCls& http) {
       http.ProxyType(ProxyPipe);
       http.ProxyUser("u");
     },
     "GET http://example.test/ HTTP/1.1\r\nHost: example.test\r\n\r\n\r\n"},
    {"EmptyProxyUser", "http://example.test/",
     [](HTTPCls& http) {
       http.ProxyType(ProxyBasicAuthorization);
       http.ProxyPassword("p");
     },
     "GET http://example.test/ HTTP/1.1\r\nHost: example.test\r\n\r\n\r\n"},
    {"ProxyUserWithoutProxy", "http://127.0.0.1:{port}/",
     [](HTTPCls& http) { http.ProxyUser("u"); },
     "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n\r\n"},
    {"BothUsers", "http://example.test/",
     [](HTTPCls& http) {
       http.ProxyType(ProxyBasicAuthorization);
       http.ProxyUser("u");
       http.ProxyPassword("p");
       http.SendAuthAfterChallenge(true);
       http.AddHeader("X-A", "1");
     },
     "GET http://example.test/ HTTP/1.1\r\nHost: example.test\r\n"
     "Proxy-Authorization: Basic dTpw\r\nAuthorization: Basic Og==\r\nX-A: 1\r\n\r\n\r\n"},
};

TEST(HttpRequest, IsSentByteForByte) {
  for (const RequestCase& c : kCases) {
    SCOPED_TRACE(c.name);
    BytesServer server({{AwaitText("\r\n\r\n"), Send(kAnswer)}});
    HTTPCls http;
    UseProxy(http, NoProxy, server.Port());
    http.URL(WithPort(c.url, server.Port()));
    c.prepare(http);
    EXPECT_EQ(Query(http), kAnswer);
    EXPECT_EQ(http.HTTPResult(), 204);
    EXPECT_EQ(server.Received(0), WithPort(c.request, server.Port()));
  }
}

}  // namespace
}  // namespace netro
