// The HTTP client through the SOCKS proxy dante, compared with what curl fetches.
//
// This proxy checks passwords of system users only, so the one that asks for them runs in a mount
// namespace with its own copies of the user files, which needs root. It knows no SOCKS 4a: the
// address 0.0.0.1 that stands for a name is refused with reply 91.

#include <gtest/gtest.h>
#include <netro/HTTPCls.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "ServerProcess.h"
#include "tests/peers/HttpServer.h"

namespace netro::interop {
namespace {

// The SHA-512 crypt of "secret".
constexpr char kShadowLine[] =
    "netro:$6$salt$egUxKNxDs8kPfh8iPMNcosMhb2eWah6d3R44JDm5Rj/j/"
    "XWR5E33QPd0YmHXoDHOIDR6kL5D3JcQcz0O8"
    "FHE00:19000:0:99999:7:::\n";

std::string Configuration(const std::string& folder, const std::string& port,
                          const std::string& method) {
  return "logoutput: " + folder + "/log\ninternal: 127.0.0.1 port = " + port +
         "\nexternal: 127.0.0.1\n" +
         (geteuid() == 0 ? "user.privileged: root\nuser.unprivileged: nobody\n" : "") +
         "clientmethod: none\nsocksmethod: " + method +
         "\nclient pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
         "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  command: connect\n}\n";
}

void WriteUserFiles(const std::string& folder) {
  WriteFile(folder + "/passwd", ReadFile("/etc/passwd") + "netro:x:65000:65534::/:/bin/false\n");
  WriteFile(folder + "/shadow", "");
  chmod((folder + "/shadow").c_str(), 0600);
  WriteFile(folder + "/shadow", ReadFile("/etc/shadow") + kShadowLine);
}

class Dante : public testing::Test {
 protected:
  void SetUp() override {
    program_ = FindProgram("danted");
    if (program_.empty()) GTEST_SKIP() << "dante-server is not installed";
    origin_.OnText("/text", "from the origin\n");
    http_.ProxyURL("127.0.0.1");
    http_.URL(origin_.Url("/text"));
  }

  void StartOpen() {
    Start([this](const std::string& folder, const std::string& port) {
      WriteFile(folder + "/conf", Configuration(folder, port, "none"));
      return Command(folder);
    });
  }

  void StartWithPasswords() {
    Start([this](const std::string& folder, const std::string& port) {
      WriteFile(folder + "/conf", Configuration(folder, port, "username"));
      WriteUserFiles(folder);
      std::string script = "mount --bind " + folder + "/passwd /etc/passwd && mount --bind " +
                           folder + "/shadow /etc/shadow && exec";
      for (const std::string& word : Command(folder)) script += " " + word;
      return std::vector<std::string>{"unshare", "--mount", "--propagation", "private",
                                      "sh",      "-c",      script};
    });
  }

  void Start(const ServerProcess::Configure& configure) {
    server_ = std::make_unique<ServerProcess>(configure);
    ASSERT_TRUE(server_->IsUp()) << server_->Output() << ReadFile(server_->Folder() / "log");
    http_.ProxyPort(server_->Port());
  }

  std::vector<std::string> Command(const std::string& folder) const {
    return {program_, "-f", folder + "/conf", "-p", folder + "/pid"};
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

  std::string program_;
  peers::HttpServer origin_;
  std::unique_ptr<ServerProcess> server_;
  HTTPCls http_;
  bool timeout_ = false;
};

TEST_F(Dante, OpenProxyServesEveryKind) {
  ASSERT_NO_FATAL_FAILURE(StartOpen());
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

TEST_F(Dante, Version4WithANameIsRefused) {
  ASSERT_NO_FATAL_FAILURE(StartOpen());
  ExpectFailure(ProxySocks4, true, 9001);
}

TEST_F(Dante, TargetThatRefusesIs9001) {
  ASSERT_NO_FATAL_FAILURE(StartOpen());
  const peers::RefusingPort nobody;
  http_.URL("http://127.0.0.1:" + std::to_string(nobody.Port()) + "/");
  ExpectFailure(ProxySocks4, false, 9001);
  ExpectFailure(ProxySocks5NoAuth, false, 9001);
}

TEST_F(Dante, UserAndPassword) {
  if (geteuid() != 0) GTEST_SKIP() << "dante with passwords needs root for its own user files";
  ASSERT_NO_FATAL_FAILURE(StartWithPasswords());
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
