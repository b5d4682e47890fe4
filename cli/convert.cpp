// pagewright-convert INPUT OUTPUT: the request the options made, run on a document of
// this process, its warnings and failures shown on stderr.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "compat/ksPDFDoc.h"

namespace {

// The document of the conversion (one per process), kept until the process ends: main()
// returns right after it, and the system takes back its memory at once, where freeing
// a large document object by object would cost as much as a third of the conversion.
// Sanitizer builds free it as usual: that is where freeing is checked.
constexpr bool kLeaveToExit = !KS_ADDRESS_SANITIZED;

}  // namespace

int RunConvert(const TksConversionRequest& request) {
  // The top of the document layers: formatted text is drawn by the layer above the core.
  auto owned = std::make_unique<TksPDFDocument>();
  struct KeepUntilExit {
    std::unique_ptr<TksPDFDocument>& document;
    ~KeepUntilExit() {
      if (kLeaveToExit) (void)document.release();
    }
  } keep{owned};

  TksRunHooks hooks;
  if (!request.quiet)
    hooks.warning = [](const std::string& warning) {
      std::fprintf(stderr, "pagewright-convert: warning: %s\n", warning.c_str());
    };
  if (request.progress) {
    hooks.status = [](const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); };
    hooks.progress = [](int percentage) { std::fprintf(stderr, "%d%%\n", percentage); };
  }
  const TksConversionResult result = request.Run(*owned, hooks);
  for (const std::string& error : result.errors) std::fprintf(stderr, "pagewright-convert: %s\n", error.c_str());
  return result.exitStatus;
}
