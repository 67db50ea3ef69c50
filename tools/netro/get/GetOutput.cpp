// How "netro get" shows what it got.

#include "get/GetOutput.h"

#include <strings.h>

#include <nlohmann/json.hpp>
#include <system_error>

#include "get/BodyFile.h"
#include "get/UrlText.h"
#include "terminal/Batch.h"
#include "terminal/Encoding.h"
#include "terminal/FailureText.h"
#include "terminal/Terminal.h"
#include "terminal/Transfer.h"

namespace netro::tool {
namespace {

using Json = nlohmann::ordered_json;

/// Longest body of another type than text that is looked at, to show it if it is text after all.
constexpr double kLongestShown = 1 << 20;

/// What a message about one of several begins with.
std::string Subject(const Fetch& fetch) { return fetch.label.empty() ? "" : fetch.label + ": "; }

/// On a terminal a body that the library put into a file is shown only if it turns out to be text
/// (JSON, XML ...).
bool PrintBodyIfText(const HttpResult& result) {
  if (!result.file.empty() && result.bodyLength > kLongestShown) return false;
  const std::string body = WholeBody(result);
  const bool isText = result.file.empty() || IsPlainText(body);
  if (isText) PrintForeign(body);
  return isText;
}

void PrintBodyOnTerminal(const Fetch& fetch) {
  const HttpResult& result = fetch.result;
  if (PrintBodyIfText(result)) return;
  DiscardBody(result);
  const std::string type = result.contentType.empty() ? "unknown type" : result.contentType;
  ShowMessage(Subject(fetch) + "the body, " + ByteCount(result.bodyLength) + " of " + type +
              ", is not shown on a terminal; save it with -o FILE");
}

void PrintAnswer(const Fetch& fetch, const GetOptions& options) {
  const HttpResult& result = fetch.result;
  if (options.include || options.head) PrintForeign(result.header + "\r\n\r\n");
  if (!fetch.file.empty()) {
    SaveBody(fetch.file, result);
  } else if (IsTerminal(Stream::Output)) {
    PrintBodyOnTerminal(fetch);
  } else {
    ReadBody(result, [](std::string_view block) { return Print(block); });
  }
}

void AddBody(Json& object, const Fetch& fetch) {
  if (!fetch.file.empty()) {
    SaveBody(fetch.file, fetch.result);
    object["file"] = fetch.file;
    return;
  }
  const std::string body = WholeBody(fetch.result);
  if (IsUtf8(body)) {
    object["body"] = body;
  } else {
    object["body_base64"] = Base64(body);
  }
}

Json ToJson(const Fetch& fetch) {
  const HttpResult& result = fetch.result;
  Json object = {
      {"url", fetch.url},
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
  if (result.IsAnswer()) AddBody(object, fetch);
  return object;
}

std::string ProblemText(const Fetch& fetch, const GetOptions& options) {
  const HttpResult& result = fetch.result;
  const std::string way = options.proxy.empty() ? "" : " through the proxy";
  return FailureText("cannot fetch " + WithoutCredentials(fetch.url) + way, result.errorNumber,
                     result.errorText) +
         TimeoutAdvice(result.errorNumber, options.timeout);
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
  if (result.status < 300 || result.status >= 400) return {};
  for (const auto& [name, value] : FieldsOf(result.header)) {
    if (name.size() == 8 && ::strcasecmp(name.c_str(), "Location") == 0) return value;
  }
  return {};
}

void Explain(const Fetch& fetch, const GetOptions& options) {
  const HttpResult& result = fetch.result;
  if (!result.IsAnswer()) {
    ShowMessage(ProblemText(fetch, options));
  } else if (!result.IsGood()) {
    ShowMessage(Subject(fetch) + RefusalText(result, options));
  } else if (const std::string target = RedirectTarget(result); !target.empty()) {
    ShowMessage(Subject(fetch) + "the server redirects to " + target + ", which is not followed");
  }
}

/// What became of an answer whose body could not be read or saved.
HttpResult FailureOf(const std::system_error& error) {
  constexpr std::int32_t kSystemErrors = 20000;
  HttpResult result;
  result.errorNumber = kSystemErrors + error.code().value();
  result.errorText = error.what();
  return result;
}

}  // namespace

bool GetOutput::Show(Fetch& fetch) {
  try {
    ShowOnce(fetch);
  } catch (const std::system_error& error) {
    fetch.result = FailureOf(error);
    ShowOnce(fetch);
  }
  good_ += fetch.result.IsGood() ? 1 : 0;
  return Flush();
}

void GetOutput::ShowOnce(const Fetch& fetch) {
  if (options_.json) {
    PrintJson(fetch);
  } else if (fetch.result.IsAnswer()) {
    PrintAnswer(fetch, options_);
  }
  Explain(fetch, options_);
}

void GetOutput::PrintJson(const Fetch& fetch) {
  const Json object = ToJson(fetch);  // before anything is printed: it may throw
  objects_.BeginObject();
  Print(ObjectText(object));
}

void GetOutput::Finish(std::span<const Fetch> rest) {
  if (options_.json) {
    for (const Fetch& fetch : rest) PrintJson(fetch);
    objects_.End();
  }
  TellNotBegun(rest.size(), options_.urls.size(), "URLs");
}

}  // namespace netro::tool
