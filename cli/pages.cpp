// The page options' values, and --page-info.
#include <cstdio>
#include <optional>
#include <string>

#include "commands.h"
#include "base/ksExceptions.h"
#include "content/ksNumberText.h"
#include "document/ksCstPDFDoc.h"

// The Exception thrown by StrToFloatDot becomes nullopt, so callers test the optional instead of
// catching. Exceptions of other types still propagate.
std::optional<double> NumberOption(const char* text) {
  try {
    return StrToFloatDot(text);  // refuses what is not finite
  } catch (const Exception&) {
    return std::nullopt;
  }
}

// Exact match against kUnitNames, giving its position, or -1.
int UnitFromText(const std::string& text) {
  for (int i = 0; i < static_cast<int>(std::size(kUnitNames)); ++i)
    if (text == kUnitNames[i]) return i;
  return -1;
}

// Accepts a name or its decimal position: for the name at index 3, both the name and "3" give 3.
// "03" does not match, because to_string(3) is "3".
int TransitionFromText(const std::string& text) {
  for (int i = 0; i < static_cast<int>(std::size(kTransitionNames)); ++i)
    if (text == kTransitionNames[i] || text == std::to_string(i)) return i;
  return -1;
}

std::string TransitionNames() { return JoinNames(kTransitionNames); }

void PrintPageInfo(TksCustomPDFDocument& document, const TksConversionRequest& options) {
  // A document without pages has nothing to list, where a range of "all" would be 1-0.
  if (document.PageCount() == 0 && options.pageInfoPages.empty()) return;
  const TksMeasurementUnit unit = options.unit;
  // Pages come in the order and number ParsePageRange yields them for the document's page count.
  for (int32_t page : TksCustomPDFDocument::ParsePageRange(options.pageInfoPages, document.PageCount())) {
    const TksPageRect box = document.GetPageBox(page, unit);
    const auto [width, height] = document.GetPageSize(page, unit);
    // Brings any rotation into 0..359: -90 gives (-90 + 360) % 360 = 270, and 450 gives 90.
    const int rotate = (document.PageRotation(page) % 360 + 360) % 360;
    std::printf("page %d: width %s height %s box %s %s %s %s rotate %d\n", page, ShortDecimals(width).c_str(),
                ShortDecimals(height).c_str(), ShortDecimals(box.x1).c_str(), ShortDecimals(box.y1).c_str(),
                ShortDecimals(box.x2).c_str(), ShortDecimals(box.y2).c_str(), rotate);
  }
}
