// The command-line converter's commands.
#pragma once
#include <cstring>
#include <functional>
#include <string>
#include <optional>
#include <utility>
#include <vector>

#include "request/ksConversionRequest.h"

// Whether s starts with prefix; rest then points to what follows it.
inline bool StartsWith(const char* s, const char* prefix, const char** rest) {
  const size_t n = std::strlen(prefix);
  if (std::strncmp(s, prefix, n) != 0) return false;
  *rest = s + n;
  return true;
}

// "none", "RC4-40", "RC4-128" (or "RC4" for other key lengths).
const char* EncryptionText(const TksCustomPDFDocument& document);

// The value of a number option: a decimal number that is finite ("nan", "inf" and
// overflowing exponents are none), or none.
std::optional<double> NumberOption(const char* text);
// --unit's names, --transition's names (or 0-16): the value, or -1 for an unknown text.
int UnitFromText(const std::string& text);
int TransitionFromText(const std::string& text);
// The transition effect names, in their order, for messages.
std::string TransitionNames();
// One option of a --stamp group: none when arg is no such option, "" when taken, else
// what is wrong with its value.
std::optional<std::string> ParseStampOption(TksStampOption& stamp, const char* arg);
std::optional<std::string> ParseStampImageOption(TksImageStampOption& stamp, const char* arg);
std::optional<std::string> ParseFormattedTextOption(TksFormattedTextOption& text, const char* arg);
std::optional<std::string> ParseOverlayOption(TksOverlayOption& overlay, const char* arg);
// --as-watermark[=view|print|both]: none when arg is no such option, "" when taken (usage
// set), else what is wrong with its value.
std::optional<std::string> ParseWatermarkOption(int& usage, const char* arg);
// --page-info's lines.
void PrintPageInfo(TksCustomPDFDocument& document, const TksConversionRequest& options);

// One document-settings option: none when arg is no such option, "" when taken, else what
// is wrong with its value.
std::optional<std::string> ParseDocumentSettingsOption(TksDocumentSettingsOption& settings, const char* arg);

// One file's conversion, from its input to its output, giving its exit status.
using TksConvertOne = std::function<int(const std::string& input, const std::string& output)>;
// --batch: the arguments as given; checkOptions reads the conversion options every file
// gets and gives 0 when they are right (else the exit code, its message shown);
// convertOne runs a file's conversion in a worker process.
int RunBatch(int argc, char** argv, const std::function<int(const std::vector<std::string>&)>& checkOptions,
             const TksConvertOne& convertOne);

// Each returns the process exit code: 0 success, 3 success with warnings, 2 failure.
int RunInfo(const TksConversionRequest& options);
int RunConvert(const TksConversionRequest& options);
