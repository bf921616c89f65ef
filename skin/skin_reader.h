#pragma once
// TSkinReader: unpacks a skin archive and hands out its entries by name.
//
// Archive: a signed 32-bit unpacked size, then the LZHUF stream (lzhuf.h).
// Unpacked directory (little-endian):
//   0        version (20000)
//   4        L, byte length of the name list
//   8, 12    two reserved words
//   16       name list, one entry name per line (CR LF, CR or LF)
//   16+L     one signed 32-bit size per entry, in name-list order
//   then     the entries' bytes one after the other
// Every length, count and size is checked against the unpacked bytes.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/base/exception.h"
#include "platform/base/stream.h"

// A skin archive whose directory does not fit its data.
class ESkinArchiveError : public Exception {
 public:
  using Exception::Exception;
};

// The version this program reads, and what it says of any other.
inline constexpr int32_t kSkinArchiveVersion = 20000;
inline constexpr const char* kOlderSkinMessage = "This is Older Skin File\rPlease update to new version !";
// Most entries an archive may hold.
inline constexpr int kMaxSkinEntries = 1001;
// Most bytes an archive may unpack to: what its bitmaps may decode to
// (kMaxSkinDecodedBytes).
inline constexpr int64_t kMaxSkinUnpackedBytes = int64_t{256} << 20;

namespace endo::skin {

// Where the reader's message goes. The default shows a warning box (or
// writes a warning when no widget application runs); tests install their
// own. Returns the previous handler; an empty handler restores the default.
using SkinMessageHandler = std::function<void(const QString& text)>;
SkinMessageHandler SetSkinMessageHandler(SkinMessageHandler handler);
void ShowSkinMessage(const QString& text);

}  // namespace endo::skin

class TSkinReader {
 public:
  TSkinReader();
  ~TSkinReader();
  TSkinReader(const TSkinReader&) = delete;
  TSkinReader& operator=(const TSkinReader&) = delete;

  // Unpacks the archive and reads its directory. False (after the message)
  // for another version or an archive too short to hold one; names, sizes
  // and data then stay as they were (Version() gives the version read).
  // Raises ElzhException for a damaged coded stream and ESkinArchiveError
  // for a directory that does not fit.
  // The directory is checked as soon as it is unpacked: an archive of another
  // version, or one whose directory cannot fit the stated size, is refused
  // before the rest is decoded. With a refusal text given, the message for
  // another version is put there instead of being shown (for loading off the
  // GUI thread).
  bool Load(TStream& archive, QString* refusal = nullptr);
  // Decodes the whole archive stream into target (both from position 0).
  // An unpacked size above kMaxSkinUnpackedBytes, or more than the stream
  // can code, is refused before anything is decoded.
  static void UnpackArchive(TStream& archive, TStream& target);

  // Entry whose lower-case name equals the lower-cased name: its bytes into
  // target (cleared first, position 0). No match leaves target empty.
  void ReadEntry(const QString& name, TMemoryStream& target) const;
  // First entry whose name contains text (compared as given); foundName
  // receives its name. No match leaves target empty and foundName as it was.
  void FindEntry(const QString& text, TMemoryStream& target, QString& foundName) const;
  // The bytes of the entry ReadEntry would copy, in place (valid while the
  // reader lives); empty when no entry matches.
  std::string_view EntryBytes(const QString& name) const;

  const QStringList& Names() const { return names_; }
  int Count() const { return static_cast<int>(names_.size()); }
  const std::vector<int32_t>& Sizes() const { return sizes_; }
  int32_t Version() const { return version_; }

 private:
  void CopyEntry(int index, TMemoryStream& target) const;
  int IndexOf(const QString& name) const;

  QStringList names_;  // lower case
  std::vector<int32_t> sizes_;
  std::vector<int64_t> offsets_;  // start of each entry in data_
  TMemoryStream data_;            // the unpacked archive, directory included
  int32_t version_ = 0;
  int32_t nameListLength_ = 0;
  int32_t reserved1_ = 0;
  int32_t reserved2_ = 0;
};

// Lower case of ASCII letters only, as entry names are compared.
QString SkinLowerCase(const QString& text);
