// A source that claims PDF/A: what in a request would break the claim, named.
#include <cctype>
#include <string>

#include "request/ksConversionRequest.h"

std::string PdfaBreak(const std::string& level, TksConversionRequest& r) {
  if (level.empty()) return "";
  // PDF/A-1 rests on PDF 1.4: no transparency, no optional content.
  const bool partOne = level[0] == '1' && (level.size() == 1 || !std::isdigit(static_cast<unsigned char>(level[1])));
  if (r.settings.encrypt) return "encryption (--encrypt)";
  // The version itself is never refused: choosing it is what a conversion is for.
  if (partOne)
    for (const TksContentOption& c : r.contents)
      if (c.opacity < 100) return "transparency (--add-content --opacity)";
  for (TksStampOption& s : r.stamps) {
    if (s.embedGiven && s.embed == 0) return "a font that is not embedded (--stamp --embed=none)";
    if (!s.embedGiven) s.embed = 2;  // kept: a subset is embedded
    if (partOne && s.opacity < 100) return "transparency (--stamp --opacity)";
    if (partOne && s.watermark >= 0) return "optional content (--stamp --as-watermark)";
  }
  for (const TksImageStampOption& s : r.imageStamps) {
    if (partOne && s.place.opacity < 100) return "transparency (--stamp-image --opacity)";
    if (partOne && s.place.watermark >= 0) return "optional content (--stamp-image --as-watermark)";
  }
  if (!r.formattedTexts.empty()) return "fonts that are not embedded (--formatted-text)";
  for (const TksOverlayOption& o : r.overlays)
    if (partOne && o.watermark >= 0)
      return std::string("optional content (") + (o.underlay ? "--underlay" : "--overlay") + " --as-watermark)";
  return "";
}
