#pragma once
// Writing a file so that readers see either the old content or the whole new
// content, never a half-written file: the data goes to a temporary file
// beside the target (same folder, so the rename stays on one file system),
// which is flushed to disk and renamed over the target only on Commit. When
// anything fails the temporary file is removed and the old target is kept.
//
// Every place in the system that replaces a file it owns (ini files, the key
// store, image saves, database backups and compaction, imported pictures)
// goes through this one class.
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/stream.h"

namespace endo {

class AtomicFile {
 public:
  // Creates the temporary file beside target; raises EFCreateError naming the
  // target and the system's reason when the folder cannot take it.
  explicit AtomicFile(std::string target);
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& Target() const { return target_; }
  // Path of the temporary file, for writers that open the file themselves
  // (a database engine, for example). Empty after Commit.
  const std::string& TemporaryName() const { return temp_; }
  // The temporary file as a stream, opened for writing on first use.
  TStream& Stream();

  // Flushes the temporary file to disk and renames it over the target.
  // Raises EWriteError naming the target and the reason on failure; the old
  // target is then unchanged and the temporary file is gone.
  void Commit();
  // Removes the temporary file now; the target is untouched.
  void Discard();

 private:
  std::string target_;
  std::string temp_;
  std::unique_ptr<TFileStream> stream_;
};

// Replaces target with bytes through an AtomicFile. Raises as AtomicFile does.
void WriteFileAtomically(const std::string& target, std::string_view bytes);

// Whether a file name (without folder) is that of an AtomicFile's temporary
// file: the target's name followed by ".~" and eight hexadecimal digits. A
// process killed while writing leaves such a file behind; nothing else
// makes one.
bool IsAtomicFileTemporary(std::string_view fileName);

}  // namespace endo
