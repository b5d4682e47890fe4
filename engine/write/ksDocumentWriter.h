// The writer of one save: it numbers what is written, serialises objects, the page tree
// node, catalog and information, and ends with the cross-reference table and trailer.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "document/ksCstPDFDoc.h"
#include "write/ksCompressAhead.h"

// One entry of the output's cross-reference data: type 1 an object at offset Field2, type 2
// the object at place Field3 of object stream Field2; type 0 not written (yet).
struct TksOutputEntry {
  int64_t Field2 = 0;
  int32_t Field3 = 0;
  uint8_t Type = 0;
};

// Lives for exactly one save (or, without an output, for forming the text of one value):
// the offsets, numbers and objects built for the output are its own and go with it. The
// document is read, apart from what a save records there: save numbers of its objects,
// the encrypting handler made on first need and the trailer's new /ID.
class TksDocumentWriter {
 public:
  TksDocumentWriter(TksCustomPDFDocument& document, TksStream* output) : doc_(document), output_(output) {}
  TksDocumentWriter(const TksDocumentWriter&) = delete;
  TksDocumentWriter& operator=(const TksDocumentWriter&) = delete;

  // The whole document, header to trailer.
  void Write();
  // The text of value as written in object context (-1: never encrypted).
  std::string ValueText(int32_t context, const TksPDFObject* value);
  // SaveNumber of the object a reference names (document store, then the objects this save
  // built); 0 when it is not being written.
  int32_t SaveNumberOf(const TksPDFIndirectReference& ref) const { return SaveNumberOf(doc_, saveStore_.get(), ref); }
  // The same for doc, with built the objects a running save made (none outside a save).
  static int32_t SaveNumberOf(const TksCustomPDFDocument& doc, const TksPDFObjectStore* built,
                              const TksPDFIndirectReference& ref);

  // The object a reference names for the output: the document's, or one the save built.
  static TksPDFIndirectObject* FindWritten(const TksCustomPDFDocument& doc, const TksPDFObjectStore* built,
                                           const TksPDFIndirectReference& ref);

  // What the save wrote, for reading the file back: the entry of object i + 1 at i, where
  // the cross-reference data begin (the table, or the object of the cross-reference
  // stream, whose number is XRefStreamNumber; 0 with a table), the catalog's keys in
  // order, the pages the page tree lists.
  const std::vector<TksOutputEntry>& Entries() const { return entries_; }
  int64_t XRefPosition() const { return xrefPosition_; }
  int32_t XRefStreamNumber() const { return xrefStreamNumber_; }
  const std::vector<std::string>& CatalogKeys() const { return catalogKeys_; }
  // Whether the catalog declares the extension its encryption needs (never the source's).
  bool WroteExtensions() const { return wroteExtensions_; }
  int32_t PagesWritten() const { return pagesWritten_; }

  static std::string KeyLine(std::string_view key, std::string_view value);
  static std::string HeaderText(TksPDFVersion version);
  static std::string XRefEntry(int64_t offset, int32_t generation, char letter);
  // Objects an object stream holds at most when they are packed anew: enough that the
  // compression sees many alike, few enough that a reader decodes little for one object.
  static constexpr int32_t kObjectsPerStream = 100;

 private:
  bool IsWritten(const TksPDFIndirectObject& object) const;
  void NumberObjects();
  // Duplicates found: each copy is numbered as the object it repeats and not written.
  void DeduplicateObjects();
  // The object stream an object goes into (the group it shares with others); -1 when it
  // is framed on its own. object is none for what the writer builds (catalog,
  // information, page tree node).
  int64_t PackGroupOf(const TksPDFIndirectObject* object) const;
  // Counts what each group will hold, deciding whether the save writes object streams.
  void PlanObjectStreams();
  // An object other than a stream: into its group's object stream, or framed on its own.
  // Its text must have been made under StringContext(number, group).
  void WriteObject(int32_t number, int64_t group, std::string_view body);
  // Strings of an object in an object stream are not encrypted: the stream is.
  static int32_t StringContext(int32_t number, int64_t group) { return group >= 0 ? -1 : number; }
  void FlushPack(int64_t group);
  void WriteCrossReferenceStream();
  // EUnexpectedError unless every number up to the last given has its entry.
  void CheckEveryEntryWritten() const;
  // The trailer's /ID as written ("" for none); deterministic, from the bytes so far.
  std::string IDText();
  void WriteCatalog();
  void WriteInformation();
  void WritePageTree();
  void WriteIndirectObject(TksPDFIndirectObject& object);
  void WriteStreamObject(TksPDFIndirectObject& object, const TksPDFStreamObject& stream);
  void WriteFramedObject(int32_t number, std::string_view body);
  void WriteEncryptionDictionary();
  void WriteCrossReference();
  // A copy of the stream's dictionary and the bytes to write (pointing into the stream's
  // data or into owned when re-encoded or encrypted), with a "/Length" that matches them.
  void PrepareStream(int32_t context, const TksPDFStreamObject& stream, std::unique_ptr<TksPDFDictObject>& dict,
                     std::string& owned, std::string_view& bytes, bool catalogMetadata = false);
  // The catalog's XMP packet with pdf:PDFVersion saying the version written; false when
  // it stays as it is (a warning says why when it could not be read).
  bool RewriteMetadataVersion(const TksPDFDictObject& dict, std::string_view bytes, std::string& rewritten);
  // Stream data of an encrypted save; false when the save is not encrypted or the handler
  // leaves a stream with this dictionary in clear.
  bool EncryptBytesForSave(int32_t objectNumber, const TksPDFDictObject* dict, std::string_view bytes,
                           std::string& encrypted);
  void RecordOffset(int32_t number);
  void SetEntry(int32_t number, uint8_t type, int64_t field2, int32_t field3);
  // The stream of object when its data are worth compressing ahead on a worker thread.
  const TksPDFStreamObject* ToCompressAhead(const TksPDFIndirectObject& object) const;

  TksCustomPDFDocument& doc_;
  TksStream* output_;                           // counts the bytes written; not owned
  std::vector<TksOutputEntry> entries_;         // entry i: object i + 1
  int32_t nextNumber_ = 3;                      // 1 catalog, 2 information, 3 page tree
  int32_t encryptNumber_ = 0;                   // the encryption dictionary's number
  std::unique_ptr<TksPDFObjectStore> saveStore_;  // what this save builds (outline items)
  int64_t sourceBytesSincePageRelease_ = 0;
  int64_t releaseFrom_ = INT64_MAX, releaseTo_ = 0;  // source range read since the last hand-back
  int64_t xrefPosition_ = -1;
  int32_t xrefStreamNumber_ = 0;
  // Object streams being filled, by group: the "number offset" pairs and the objects.
  struct TksPack {
    std::string pairs, objects;
    std::vector<int32_t> numbers;
    int32_t expected = 0;  // objects the group receives in all (preserved groups)
  };
  std::unordered_map<int64_t, TksPack> packs_;
  bool packing_ = false;  // object streams and a cross-reference stream are written
  uint8_t packLevel_ = 2;  // compression level of object streams and the cross-reference stream
  int64_t rebuiltGroup_ = -1;  // the group of the catalog, information and page tree node
  // Copies left out by deduplication (their SaveNumber is the one written in their place).
  std::unordered_set<const TksPDFIndirectObject*> duplicates_;
  std::vector<std::string> catalogKeys_;
  bool wroteExtensions_ = false;
  int32_t pagesWritten_ = 0;
  const TksPDFIndirectObject* metadataObject_ = nullptr;  // the catalog's /Metadata stream
  TksCompressAhead* compressAhead_ = nullptr;  // while the objects are written, when compressing
};
