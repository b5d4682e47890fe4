// Identical objects written once: a save's copies of the same picture, font or resource
// dictionary share one object, every reference naming it.
#include <nettle/sha2.h>

#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "write/ksDocumentWriter.h"

namespace {

using TksDigest = std::array<uint8_t, SHA256_DIGEST_SIZE>;

struct TksDigestHash {
  size_t operator()(const TksDigest& d) const noexcept {
    size_t h;
    std::memcpy(&h, d.data(), sizeof h);
    return h;
  }
};

// References written as the numbers they get in this save, strings as they stand.
class TksDigestTextForm : public TksTextFormHooks {
 public:
  explicit TksDigestTextForm(const TksDocumentWriter& writer) : writer_(writer) {}
  int32_t SaveNumberOf(const TksPDFIndirectReference& ref) override { return writer_.SaveNumberOf(ref); }

 private:
  const TksDocumentWriter& writer_;
};

// Kinds of dictionary that stand for one thing of the document however alike two of them
// look: pages, annotations and fields (each belongs to one place), structure elements,
// layers a reader switches one by one, threads and their beads.
bool KeptApart(const TksPDFDictObject& dict) {
  static constexpr std::string_view kTypes[] = {"/Page",   "/Pages",         "/Annot",    "/Catalog", "/Outlines",
                                                "/StructElem", "/StructTreeRoot", "/OCG", "/Thread",  "/Bead"};
  const TksPDFObject* type = dict.Lookup("/Type");
  for (std::string_view kind : kTypes)
    if (IsName(type, kind)) return true;
  // Tree nodes know their parent; annotations their rectangle and page; fields their type.
  return dict.Lookup("/Parent") || dict.Lookup("/P") || dict.Lookup("/Rect") || dict.Lookup("/FT");
}

}  // namespace

void TksDocumentWriter::DeduplicateObjects() {
  struct Candidate {
    TksPDFIndirectObject* object;
    const TksPDFStreamObject* stream;
    TksDigest data{};  // of a stream's bytes, taken once
  };
  std::unordered_set<const TksPDFIndirectObject*> pages(doc_.Pages.begin(), doc_.Pages.end());
  std::vector<Candidate> candidates;
  for (TksPDFObjectStore* store : {doc_.Store.get(), saveStore_.get()})
    for (int32_t i = 0; i < store->Count(); ++i) {
      TksPDFIndirectObject* object = store->Items(i);
      if (object->SaveNumber <= 0 || pages.count(object) || object == metadataObject_) continue;
      const TksPDFObject* value = object->Value.get();
      const TksPDFStreamObject* stream = AsStream(value);
      const TksPDFDictObject* dict = stream ? stream->Dict.get() : AsDict(value);
      if (dict && KeptApart(*dict)) continue;
      Candidate c{object, stream};
      if (stream && stream->Data) {
        const std::string_view bytes = stream->Data->View();
        sha256_ctx ctx;
        sha256_init(&ctx);
        sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
        sha256_digest(&ctx, c.data.size(), c.data.data());
      }
      candidates.push_back(c);
    }

  // Each round finds the copies whose text is the same under the numbers of the round
  // before: leaves (pictures, font programs) first, then what refers only to copies.
  std::unordered_map<const TksPDFIndirectObject*, TksPDFIndirectObject*> same;
  constexpr int kMaxRounds = 8;
  TksDigestTextForm form(*this);
  std::string text;
  for (int round = 0; round < kMaxRounds; ++round) {
    std::unordered_map<TksDigest, TksPDFIndirectObject*, TksDigestHash> first;
    first.reserve(candidates.size());
    bool found = false;
    for (const Candidate& c : candidates) {
      if (duplicates_.count(c.object)) continue;
      text.clear();
      text.push_back(c.stream ? 's' : 'o');
      AppendObjectText(text, c.stream ? c.stream->Dict.get() : c.object->Value.get(), &form);
      sha256_ctx ctx;
      sha256_init(&ctx);
      sha256_update(&ctx, text.size(), reinterpret_cast<const uint8_t*>(text.data()));
      if (c.stream) sha256_update(&ctx, c.data.size(), c.data.data());
      TksDigest digest;
      sha256_digest(&ctx, digest.size(), digest.data());
      auto [it, added] = first.emplace(digest, c.object);
      if (added) continue;
      duplicates_.insert(c.object);
      same[c.object] = it->second;
      found = true;
    }
    if (!found) break;
    // Numbers again, without gaps: those written in store order, each copy the number of
    // the object it repeats (which may itself have become a copy in this round).
    nextNumber_ = 3;
    for (TksPDFObjectStore* store : {doc_.Store.get(), saveStore_.get()})
      for (int32_t i = 0; i < store->Count(); ++i) {
        TksPDFIndirectObject* object = store->Items(i);
        if (object->SaveNumber > 0 && !duplicates_.count(object)) object->SaveNumber = ++nextNumber_;
      }
    for (auto& [copy, original] : same) {
      TksPDFIndirectObject* kept = original;
      while (duplicates_.count(kept)) kept = same.at(kept);
      original = kept;
      const_cast<TksPDFIndirectObject*>(copy)->SaveNumber = kept->SaveNumber;
    }
  }
}
