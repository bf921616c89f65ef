#pragma once
// The graph's file stages.
//
// File source: decodes an AVI file (FFmpeg) frame by frame into bottom-up
// BGR rows on its own thread, at the file's rate or as fast as the chain
// takes them; posts event::Complete after the last frame, ErrorAbort when a
// frame cannot be decoded.
//
// Encoder: names the compressor of the recording, one of
// AviCompressorNames(), or none for uncompressed BGR. Frames pass through it
// unchanged: the encoding runs on the mux's writer thread, so a slow
// compressor costs queued frames, never the streaming thread's time.
//
// AVI mux: copies each frame into a queue of FrameBuffers frames that its
// writer thread empties into the file named by the file writer after it.
// A DV camcorder's interleaved frames (pixfmt::DVSD) are written as they
// come, one dvvideo packet each (avi_packets.h).
// A frame meeting a full queue is dropped and counted, as are the frames the
// device lost (gaps in the sequence numbers). Each frame is written at its
// capture time (the sample's time, in frame times from the first frame):
// where frames were lost the file holds the frame before them (AVI's empty
// chunks), so that the recording lasts as long as the time it took. Stop writes out what is
// queued, finishes the file and joins the writer. A file that cannot be
// created makes Run fail; a write failure later posts ErrorAbort and every
// later frame is dropped.
//
// The AVI mux also takes sound on its second input ("Input 02", PCM from an
// audio source or an audio compressor stage), written beside the frames as
// it arrives, on the audio source's thread.
//
// File writer: holds the file name; takes the mux's stream.
//
// One streaming thread feeds a stage's input; the settings below are made
// while the graph is stopped; the counters may be read at any time.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/video/media_graph.h"

namespace endo::video::graph {

// The stage of a file class identifier; null for any other.
std::unique_ptr<Filter> CreateFileStage(const Guid& clsid);

// False for a name outside the compressor list or another filter; an empty
// name records uncompressed BGR frames.
bool SetEncoderCompressor(Filter* encoder, const std::string& name);
// The quantiser scale of the recording (1 best .. 31); false outside or for another filter.
bool SetEncoderQuality(Filter* encoder, int quality);
int EncoderQuality(Filter* encoder);  // 0 for another filter
// The compressor a recording through this encoder uses ("rawvideo" for none).
std::string EncoderCompressor(Filter* encoder);

// The AVI configuration of a mux, set while the graph is stopped.
struct AviMuxConfig {
  // The AVI 1.0 index of the first RIFF chunk. The writer always writes it
  // beside the OpenDML indexes, so either value gives a file both kinds of
  // reader take; the value is kept for what asked for it.
  bool compatibilityIndex = true;
  // Index of the input whose stream is the master (-1: none). With the
  // sound (1) as master, a recording whose frames last longer or shorter
  // than its sound (frames the device dropped) gets the frame rate that
  // makes them last as long; without one each stream keeps its own clock.
  int masterStream = -1;
  // 0 none: each packet is written as it comes; 1 capture, 2 full, 3 none
  // buffered: packets are held back and interleaved by time.
  int interleaving = 1;
};
// Null for another filter.
AviMuxConfig* AviMuxConfigOf(Filter* mux);

// Frames the queue holds (at least 1; default 5); false for another filter.
bool SetMuxFrameBuffers(Filter* mux, int frames);
// What the current (or the last) run of the mux did; Run starts afresh.
struct MuxCounters {
  int64_t written = 0;       // frames in the file
  int64_t queueDropped = 0;  // frames that met a full queue or a failed file
  int64_t sequenceGaps = 0;  // frames the device lost before they reached the mux
  std::string error;         // the first write failure
};
MuxCounters MuxCountersOf(Filter* mux);
// MuxCounters' queueDropped alone, read without waiting (any thread).
int64_t MuxDroppedFrames(Filter* mux);
// Runs on the writer thread before each frame is written, with the frame's
// sequence number; false for another filter.
bool SetMuxBeforeWrite(Filter* mux, std::function<void(uint64_t sequence)> hook);
// Makes every mux's writer wait this long before each frame (a slow disk or
// compressor), for tests of what a slow writer loses; zero ends it.
void SetMuxWriteDelayForTests(std::chrono::microseconds delay);

bool SetWriterFileName(Filter* writer, const std::string& fileName);
std::string WriterFileName(Filter* writer);
// The file is a preallocated one: written into without truncation.
bool SetWriterKeepsFileSize(Filter* writer, bool keep);

// Opens the file whose frames the source's output pin then offers; false
// with the reason (and no file) when it cannot be read.
bool OpenFileSource(Filter* source, const std::string& fileName, std::string& error);
// Paced: one frame per frame time (the default); else as fast as taken.
bool SetFileSourcePaced(Filter* source, bool paced);
// Frames of the open file; -1 without one or for another filter.
int64_t FileSourceFrameCount(Filter* source);

}  // namespace endo::video::graph
