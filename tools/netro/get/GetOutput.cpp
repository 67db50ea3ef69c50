// How "netro get" shows what it got.

#include "get/GetOutput.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "terminal/Command.h"
#include "terminal/Encoding.h"
#include "terminal/JsonOutput.h"
#include "terminal/Terminal.h"
#include "terminal/Transfer.h"

namespace netro::tool {
namespace {

using Json = nlohmann::ordered_json;

/// Longest body of another type than text that is looked at, to show it if it is text after all.
constexpr double kLongestShown = 1 << 20;

void CopyBodyTo(const std::string& name, const HttpResult& result) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(name.c_str(), "wb"), std::fclose);
  bool good = file != nullptr;
  if (good) {
    ReadBody(result, [&](std::string_view block) {
      good = std::fwrite(block.data(), 1, block.size(), file.get()) == block.size();
      return good;
    });
    good = std::fflush(file.get()) == 0 && good;
  }
  if (good) return;
  const std::string reason = std::strerror(errno);
  DiscardBody(result);
  throw std::runtime_error("cannot write " + name + ": " + reason);
}

/// Makes sure that the body stands in the file that the user named.
void SaveBody(const std::string& name, const HttpResult& result) {
  if (!CanBeReplaced(name)) {
    CopyBodyTo(name, result);
  } else if (std::FILE* file = std::fopen(name.c_str(), "ab")) {
    std::fclose(file);  // an answer without a body (204) made no file; an empty one is expected
  }
}

/// On a terminal a body that the library put into a file is shown only if it turns out to be text
/// (JSON, XML ...).
void PrintBodyOnTerminal(const HttpResult& result) {
  if (result.file.empty()) {
    PrintForeign(result.body);
    return;
  }
  if (result.bodyLength <= kLongestShown) {
    const std::string body = WholeBody(result);
    if (IsPlainText(body)) {
      PrintForeign(body);
      return;
    }
  }
  DiscardBody(result);
  const std::string type = result.contentType.empty() ? "unknown type" : result.contentType;
  ShowMessage("the body, " + ByteCount(result.bodyLength) + " of " + type +
              ", is not shown on a terminal; save it with -o FILE");
}

void PrintAnswer(const HttpResult& result, const GetOptions& options) {
  if (options.include || options.head) PrintForeign(result.header + "\r\n\r\n");
  if (!options.output.empty()) {
    SaveBody(options.output, result);
  } else if (IsTerminal(Stream::Output)) {
    PrintBodyOnTerminal(result);
  } else {
    ReadBody(result, [](std::string_view block) { return Print(block); });
  }
}

void AddBody(Json& object, const HttpResult& result, const GetOptions& options) {
  if (!options.output.empty()) {
    SaveBody(options.output, result);
    object["file"] = options.output;
    return;
  }
  const std::string body = WholeBody(result);
  if (IsUtf8(body)) {
    object["body"] = body;
  } else {
    object["body_base64"] = Base64(body);
  }
}

void PrintJson(const HttpResult& result, const GetOptions& options) {
  Json object = {
      {"url", options.url},
      {"ok", result.IsGood()},
      {"status", result.status},
      {"reason", result.reason},
      {"headers", Json::array()},
      {"content_type", result.contentType},
      {"header_length", result.header.size()},
      {"body_length", static_cast<std::int64_t>(result.bodyLength)},
      {"received_bytes", static_cast<std::int64_t>(result.receivedBytes)},
      {"seconds", result.seconds},
      {"timeout", result.timedOut},
      {"error", {{"number", result.errorNumber}, {"text", result.errorText}}},
  };
  for (const auto& [name, value] : FieldsOf(result.header)) {
    object["headers"].push_back({{"name", name}, {"value", value}});
  }
  if (result.IsAnswer()) AddBody(object, result, options);
  PrintObject(object);
}

std::string WithoutCredentials(const std::string& url) {
  const std::size_t protocol = url.find("://");
  const std::size_t begin = protocol == url.npos ? 0 : protocol + 3;
  const std::size_t at = url.substr(0, url.find_first_of("/?#", begin)).rfind('@');
  return at == url.npos ? url : url.substr(0, begin) + url.substr(at + 1);
}

std::string FailureText(const HttpResult& result, const GetOptions& options) {
  std::string text = "cannot fetch " + WithoutCredentials(options.url);
  if (!options.proxy.empty()) text += " through the proxy";
  const bool hasPeriod = result.errorText.ends_with('.');
  text += ": " + result.errorText.substr(0, result.errorText.size() - (hasPeriod ? 1 : 0));
  text += " (error " + std::to_string(result.errorNumber) + ")";
  if (result.errorNumber == 10002) {
    text += "; the limit is " + std::to_string(options.timeout) + " s, --timeout raises it";
  }
  return text;
}

std::string RefusalText(const HttpResult& result, const GetOptions& options) {
  std::string text = result.status == 407 ? "the proxy" : "the server";
  text += " answered " + std::to_string(result.status) + " " + result.reason;
  if (result.status == 401 && options.user.empty()) {
    text += "; give credentials with --user";
  } else if (result.status == 407) {
    text += "; give credentials with --proxy http://USER:PASSWORD@HOST:PORT";
  }
  return text;
}

std::string RedirectTarget(const HttpResult& result) {
  if (result.status >= 300 && result.status < 400) {
    for (const auto& [name, value] : FieldsOf(result.header)) {
      if (name.size() == 8 && ::strcasecmp(name.c_str(), "Location") == 0) return value;
    }
  }
  return {};
}

void ExplainResult(const HttpResult& result, const GetOptions& options) {
  if (!result.IsAnswer()) {
    ShowMessage(FailureText(result, options));
  } else if (!result.IsGood()) {
    ShowMessage(RefusalText(result, options));
  } else if (const std::string target = RedirectTarget(result); !target.empty()) {
    ShowMessage("the server redirects to " + target + ", which is not followed");
  }
}

}  // namespace

bool CanBeReplaced(const std::string& file) {
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0) return true;
  if (S_ISDIR(status.st_mode)) throw UsageError("--output: " + file + " is a folder");
  return S_ISREG(status.st_mode);
}

void ShowResult(const HttpResult& result, const GetOptions& options) {
  if (options.json) {
    PrintJson(result, options);
  } else if (result.IsAnswer()) {
    PrintAnswer(result, options);
  }
  ExplainResult(result, options);
}

}  // namespace netro::tool
