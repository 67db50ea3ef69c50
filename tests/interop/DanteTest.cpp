// The HTTP client through the SOCKS proxy dante, compared with what curl fetches.

#include <gtest/gtest.h>
#include <netro/HTTPCls.h>
#include <unistd.h>

#include "DanteServer.h"
#include "tests/peers/HttpServer.h"

namespace netro::interop {
namespace {

class Dante : public testing::Test {
 protected:
  void SetUp() override {
    if (!DanteServer::IsInstalled()) GTEST_SKIP() << "dante-server is not installed";
    origin_.OnText("/text", "from the origin\n");
    http_.ProxyURL("127.0.0.1");
    http_.URL(origin_.Url("/text"));
  }

  void Start(DanteServer::Users users) {
    server_ = std::make_unique<DanteServer>(users);
    ASSERT_TRUE(server_->IsUp()) << server_->Output();
    http_.ProxyPort(server_->Port());
  }

  std::string Query(ProxyTypeEnum type, bool remoteNames = false) {
    http_.ProxyType(type);
    http_.ProxyUseRemoteDNS(remoteNames);
    return http_.HTTPQuery(timeout_);
  }

  void ExpectFailure(ProxyTypeEnum type, bool remoteNames, std::int32_t number) {
    const std::string text = Query(type, remoteNames);
    EXPECT_EQ(http_.LastErr(), number) << text;
    EXPECT_EQ(text.rfind("[Proxy SOCKS 127.0.0.1:" + std::to_string(server_->Port()) + "]", 0), 0u)
        << text;
    EXPECT_TRUE(origin_.Requests().empty());
  }

  peers::HttpServer origin_;
  std::unique_ptr<DanteServer> server_;
  HTTPCls http_;
  bool timeout_ = false;
};

TEST_F(Dante, OpenProxyServesEveryKind) {
  ASSERT_NO_FATAL_FAILURE(Start(DanteServer::kAll));
  const struct {
    ProxyTypeEnum type;
    bool remoteNames;
    const char* curlOption;
  } kCases[] = {{ProxySocks4, false, "--socks4"},
                {ProxySocks5NoAuth, false, "--socks5"},
                {ProxySocks5NoAuth, true, "--socks5-hostname"},
                {ProxySocks5Auth, false, "--socks5"}};
  const std::string proxy = "127.0.0.1:" + std::to_string(server_->Port());
  http_.ProxyUser("netro");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.curlOption);
    const std::string host = c.remoteNames ? "localhost" : "127.0.0.1";
    http_.URL("http://" + host + ":" + std::to_string(origin_.Port()) + "/text");
    const std::string answer = Query(c.type, c.remoteNames);
    EXPECT_EQ(answer, Curl({"--include", c.curlOption, proxy, http_.URL()}));
    EXPECT_EQ(Body(answer), "from the origin\n");
  }
}

TEST_F(Dante, UserAndPassword) {
  if (geteuid() != 0) GTEST_SKIP() << "dante with passwords needs root for its own user files";
  ASSERT_NO_FATAL_FAILURE(Start(DanteServer::kWithPassword));
  http_.ProxyUser("netro");
  http_.ProxyPassword("wrong");
  ExpectFailure(ProxySocks5Auth, false, 9002);
  ExpectFailure(ProxySocks5NoAuth, false, 9003);
  ExpectFailure(ProxySocks4, false, 9001);

  http_.ProxyPassword("secret");
  const std::string answer = Query(ProxySocks5Auth);
  EXPECT_EQ(answer, Curl({"--include", "--proxy",
                          "socks5://netro:secret@127.0.0.1:" + std::to_string(server_->Port()),
                          http_.URL()}));
  EXPECT_EQ(Body(answer), "from the origin\n");
}

}  // namespace
}  // namespace netro::interop
