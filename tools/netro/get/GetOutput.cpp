// How "netro get" shows what it got.

#include "get/GetOutput.h"

#include <strings.h>

#include <nlohmann/json.hpp>
#include <system_error>

#include "get/BodyFile.h"
#include "get/GetJson.h"
#include "get/UrlText.h"
#include "terminal/Batch.h"
#include "terminal/Encoding.h"
#include "terminal/FailureText.h"
#include "terminal/SecondsText.h"
#include "terminal/Terminal.h"
#include "terminal/Transfer.h"

namespace netro::tool {
namespace {

/// Longest body of another type than text that is looked at, to show it if it is text after all.
constexpr double kLongestShown = 1 << 20;

/// What a message about one of several begins with.
std::string Subject(const Fetch& fetch) { return fetch.label.empty() ? "" : fetch.label + ": "; }

/// On a terminal a body of another type is shown only if it turns out to be text (JSON, XML ...).
bool IsShown(const HttpResult& result) {
  return ::strncasecmp(result.contentType.c_str(), "text/", 5) == 0 ||
         (result.bodyLength <= kLongestShown && IsHarmlessText(result.body));
}

void PrintBodyOnTerminal(const Fetch& fetch) {
  const HttpResult& result = fetch.result;
  if (IsShown(result)) return void(PrintForeign(result.body));
  const std::string type = result.contentType.empty() ? "unknown type" : result.contentType;
  ShowMessage(Subject(fetch) + "the body, " + ByteCount(result.bodyLength) + " of " + type +
              ", is not shown on a terminal; save it with -o FILE");
}

void PrintBody(const Fetch& fetch) {
  if (IsTerminal(Stream::Output)) {
    PrintBodyOnTerminal(fetch);
  } else {
    ReadBody(fetch.result, [](std::string_view block) { return Print(block); });
  }
}

void PrintAnswer(const Fetch& fetch, const GetOptions& options) {
  const HttpResult& result = fetch.result;
  if (options.include || options.request.head) PrintForeign(result.header + "\r\n\r\n");
  if (!result.IsGood() && (options.fail || !fetch.file.empty())) return DiscardBody(result);
  if (!fetch.file.empty()) {
    SaveBody(fetch.file, result);
  } else if (!result.isPrinted) {
    PrintBody(fetch);
  }
}

/// What a user can do about it.
std::string Advice(const Fetch& fetch, const WayOptions& limits) {
  constexpr std::int32_t kTooLong = 10040;
  constexpr std::int32_t kLoop = 10062;
  constexpr std::int32_t kTimedOut = 10002;
  const HttpResult& result = fetch.result;
  if (result.errorNumber == kLoop) return "; --max-redirects changes the limit";
  if (result.errorNumber == kTooLong && fetch.file.empty()) {
    return "; -o FILE saves a body of any size";
  }
  if (result.errorNumber != kTimedOut)
    return TlsAdvice(result.errorNumber, ProtocolOf(fetch.url) == "https");
  const bool connects =
      limits.connectTimeout > 0 && !result.Has("sent") && !result.Has("first byte");
  // A machine that is busy may count a little less than the limit.
  const bool tooShort = !connects && result.seconds < limits.timeout;
  if (limits.maxTime > 0 && (result.seconds >= limits.maxTime || tooShort)) {
    return "; the limit is " + SecondsText(limits.maxTime) + " s, --max-time changes it";
  }
  if (connects) {
    return "; the limit is " + SecondsText(limits.connectTimeout) +
           " s, --connect-timeout changes it";
  }
  return TimeoutAdvice(result.errorNumber, limits.timeout);
}

std::string ProblemText(const Fetch& fetch, const GetOptions& options) {
  const HttpResult& result = fetch.result;
  const std::string way = fetch.proxy.type == NoProxy ? "" : " through the proxy";
  const std::string tries =
      fetch.attempts > 1 ? " in " + std::to_string(fetch.attempts) + " tries" : "";
  return FailureText("cannot fetch " + WithoutCredentials(fetch.url) + way + tries,
                     result.errorNumber, result.errorText) +
         Advice(fetch, options.way);
}

std::string RefusalText(const HttpResult& result, const GetOptions& options) {
  std::string text = result.status == 407 ? "the proxy" : "the server";
  text += " answered " + std::to_string(result.status) + " " + result.reason;
  if (result.status == 401 && options.login.user.empty()) {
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
  if (result.isReaderGone) return;
  if (!result.IsAnswer()) {
    ShowMessage(ProblemText(fetch, options));
  } else if (!result.IsGood()) {
    ShowMessage(Subject(fetch) + RefusalText(result, options));
  } else if (const std::string target = RedirectTarget(result); !target.empty()) {
    ShowMessage(Subject(fetch) + "the server redirects to " + WithoutCredentials(target) +
                ", which is not followed");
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
  const auto object = JsonOf(fetch, !options_.fail);  // before anything is printed: it may throw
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
