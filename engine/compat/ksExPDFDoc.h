// The document layer that adds drawing of formatted text and attachment naming.
#pragma once
#include <functional>
#include <string>

#include "document/ksCstPDFDoc.h"

class TksExPDFDocument : public TksCustomPDFDocument {
 public:
  // Published for the component's users; no operation of the engine raises it.
  std::function<void(TksCustomPDFDocument* sender, const std::string& aFileName, std::string& aNewFileName)>
      OnAttachmentNameChange;

  // Draws text with its tags (<B>, <I>, <U>, <StrikeOut>, <FONT SIZE= COLOR= FACE=
  // CHARSET=> and their closing tags) on the pages of pageRange, its runs one after the
  // other from (x, y) in MeasurementUnit, the top of the first line, measured from the
  // page box's left and top edges; the runs of a line share a baseline, and a line feed
  // starts the next line below the deepest descent. Each run is stamped as text, in the
  // character set its text needs unless CHARSET names one. The whole text is read before
  // anything is drawn. MeasurementUnit is the same afterwards, whatever happens.
  virtual void DrawFormattedText(const std::u16string& text, const std::string& pageRange, double x, double y);
  void DrawFormattedTextAllPages(const std::u16string& text, double x, double y);

  std::unique_ptr<TksPageObjectList> GetPageObjects(int32_t pageNo) override;

 protected:
  void CollectPageObjects(TksPDFObject* value, TksPageObjectList& list, std::vector<TksPDFObject*>& pending) override;
};
