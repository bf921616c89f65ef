#pragma once
// Recompression and copying of a finished AVI file: recompressing decodes
// every frame and encodes it again with the chosen compressor; copying
// moves the streams over packet by packet without decoding. Either writes
// a new file under a temporary name, renamed when complete. The work runs
// on a worker thread while the GUI thread waits in 50 ms steps, handling
// everything but user input.
#include <QString>
#include <string>

class TVideoCap;

namespace endo::capture {

// Source into Dest with compressor (empty: the source's own) and its sound
// with audioCompressor (empty: as stored); both empty: a copy, CopyAviFile.
// False with the reason when the source cannot be read, a compressor
// refuses the size or format or the destination cannot be written; Dest is
// then untouched. quality: the compressor's quantiser scale (0: the
// writer's default).
bool RecompressAviFile(const QString& source, const QString& dest, const std::string& compressor, QString& error,
                       int quality = 0, const std::string& audioCompressor = {});
// Source's video and audio streams into Dest as they are, without decoding.
// False with the reason when the source cannot be read or Dest cannot be
// written; Dest is then untouched.
bool CopyAviFile(const QString& source, const QString& dest, QString& error);
// The same on a worker thread, the GUI thread waiting for it.
bool RecompressWaiting(const QString& source, const QString& dest, const std::string& compressor, QString& error,
                       int quality = 0, const std::string& audioCompressor = {});

// Command 6: recompresses Source into Dest with the selected video
// compressor (under ct_Video or ct_AudioVideo; a copy otherwise).
void RecompressCommand(TVideoCap& cap, const QString& source, const QString& dest);
// Finishing a capture written to another file than its capture file:
// copied (preallocated file) or recompressed into it. True on success;
// the written file is removed only then.
bool FinishCaptureFile(TVideoCap& cap);

}  // namespace endo::capture
