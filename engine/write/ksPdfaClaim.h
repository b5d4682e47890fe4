// The PDF/A level a document claims in its XMP metadata.
#pragma once
#include <string>
#include <string_view>

class TksCustomPDFDocument;

// The level a metadata packet claims: the part and the conformance letter in lower case
// ("1b", "2u", "3a"; "4" for a part without one), or "" when it claims none.
std::string XmpPdfaClaim(std::string_view packet);
// The level the catalog's metadata claim ("" when none, or when they cannot be read).
std::string DocumentPdfaClaim(TksCustomPDFDocument& document);
