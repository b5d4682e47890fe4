// How the encryption of a document read is named.
#include "commands.h"
#include "document/ksCstPDFDoc.h"

const char* EncryptionText(const TksCustomPDFDocument& document) {
  if (!document.IsEncrypted || !document.Decryptor) return "none";
  const TksPDFDecrypt& handler = *document.Decryptor;
  if (handler.Level == elAES256) return "AES-256";
  if (handler.Level == elAES128) return "AES-128";
  return handler.KeyLength == 5 ? "RC4-40" : handler.KeyLength == 16 ? "RC4-128" : "RC4";
}
