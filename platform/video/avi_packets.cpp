/*
 * Writes already encoded packets into an AVI file with libavformat, whose output passes through a
 * custom AVIOContext into FileSink. The constructor sets up the streams, opens the sink, allocates
 * the reserve and writes the header; Write allocates ahead, rescales the timestamps and hands the
 * packet to the muxer; Close writes the trailer and releases the sink. WriteVideoPacket wraps
 * plain bytes for Write, and RemuxAviFile feeds Write from a demuxer. The writer's methods share
 * State, whose failure text and finished flag decide whether a later call may still write.
 */
#include "platform/video/avi_packets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

#include "platform/video/avi_file.h"
#include "platform/video/avi_sink.h"

namespace endo::video {

namespace {

using namespace avi_sink;

std::string AvText(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

[[noreturn]] void FileFail(const std::string& message) { throw VideoError(VideoErrorCode::FileError, message); }

}  // namespace

struct AviPacketWriter::State {
  std::string fileName;
  AVFormatContext* format = nullptr;
  std::vector<AVRational> timeBases;  // of the timestamps callers give
  FileSink sink;
  AVPacket* packet = nullptr;
  int64_t written = 0;
  int64_t videoLength = 0;  // frame times WriteVideoPacket's stream spans
  int64_t held = 0;         // of them, those held by the packet before (an index entry each)
  // Size in bytes of the biggest packet seen; Write counts it twice in its allocation target.
  int64_t largest = 0;
  bool finished = false;
  // Text of the first write failure; once it is set, Write, WriteVideoPacket and Finish throw it
  // again.
  std::string failure;

  // Releases what Close has not released yet and writes no trailer. It is also the cleanup when
  // the constructor throws, since ~AviPacketWriter does not run then.
  ~State() {
    if (format) {
      FreeIo();
      avformat_free_context(format);
    }
    av_packet_free(&packet);
    sink.Close();
  }

  void FreeIo() {
    if (!format->pb) return;
    // The buffer is freed through the context because libavformat may have replaced the one given
    // to avio_alloc_context, and avio_context_free leaves it alone.
    av_freep(&format->pb->buffer);
    avio_context_free(&format->pb);
  }

  // Keeps the first reason, completes the file with the packets already accepted, then throws.
  // Close gets false so that an error while closing does not replace the original one.
  [[noreturn]] void WriteFailed(const std::string& why) {
    if (failure.empty()) failure = "Cannot write " + fileName + ": " + why;
    Close(false);
    FileFail(failure);
  }

  void Close(bool report) {
    if (finished) return;
    finished = true;
    const int r = av_write_trailer(format);
    // The flush returns nothing: its failure shows only in the context's error field, which must
    // be read before FreeIo drops the context. The sink closes last because the trailer and the
    // flush still write to it.
    if (format->pb) avio_flush(format->pb);
    const int ioError = format->pb ? format->pb->error : 0;
    FreeIo();
    const bool closed = sink.Close();
    const int closeResult = closed ? 0 : AVERROR(errno);
    if (!report) return;
    if (r < 0) FileFail("Cannot write " + fileName + ": " + AvText(r));
    if (ioError < 0) FileFail("Cannot write " + fileName + ": " + AvText(ioError));
    if (closeResult < 0) FileFail("Cannot write " + fileName + ": " + AvText(closeResult));
  }
};

AviPacketWriter::AviPacketWriter(const std::string& fileName, const std::vector<AviPacketStream>& streams,
                                 bool keepFileSize)
    : s_(std::make_unique<State>()) {
  State& s = *s_;
  s.fileName = fileName;
  if (streams.empty()) FileFail("No stream to write into " + fileName);
  if (int r = avformat_alloc_output_context2(&s.format, nullptr, "avi", fileName.c_str()); r < 0)
    FileFail("Cannot create " + fileName + ": " + AvText(r));
  s.packet = av_packet_alloc();
  if (!s.packet) FileFail("Out of memory");
  for (const AviPacketStream& in : streams) {
    AVStream* st = avformat_new_stream(s.format, nullptr);
    if (!st) FileFail("Out of memory");
    if (in.timeBase.numerator <= 0 || in.timeBase.denominator <= 0) FileFail("A stream has no time base");
    if (in.parameters) {
      if (avcodec_parameters_copy(st->codecpar, in.parameters) < 0) FileFail("Out of memory");
      // The tag is the muxer's choice when the source's does not fit it.
      const AVCodecID byTag = av_codec_get_id(s.format->oformat->codec_tag, st->codecpar->codec_tag);
      if (byTag != st->codecpar->codec_id) st->codecpar->codec_tag = 0;
    } else {
      const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(in.codec.c_str());
      if (!d || d->type != AVMEDIA_TYPE_VIDEO) FileFail("Unknown codec \"" + in.codec + "\"");
      if (in.width <= 0 || in.height <= 0) FileFail("A video stream has no size");
      st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
      st->codecpar->codec_id = d->id;
      st->codecpar->width = in.width;
      st->codecpar->height = in.height;
    }
    // The query gives 0 for a codec the muxer cannot hold and a negative value when it cannot
    // tell; only the 0 is refused here.
    if (avformat_query_codec(s.format->oformat, st->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 0)
      FileFail(std::string("AVI cannot carry ") + avcodec_get_name(st->codecpar->codec_id));
    st->time_base = {in.timeBase.numerator, in.timeBase.denominator};
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) st->avg_frame_rate = av_inv_q(st->time_base);
    // The caller's time base is remembered because avformat_write_header may change st->time_base;
    // Write converts from this copy to the muxer's choice.
    s.timeBases.push_back(st->time_base);
  }

  // Without O_TRUNC the existing size can still be read by TakeKeptFile, which then empties the
  // file itself.
  s.sink.fd = open(fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (keepFileSize ? 0 : O_TRUNC), 0644);
  if (s.sink.fd < 0) FileFail("Cannot create " + fileName + ": " + AvText(AVERROR(errno)));
  if (keepFileSize && !s.sink.TakeKeptFile()) FileFail("Cannot write " + fileName + ": " + AvText(AVERROR(errno)));
  s.sink.limit = DiskLimitForTests();
  auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (!ioBuffer) FileFail("Out of memory");
  s.format->pb = avio_alloc_context(ioBuffer, kIoBufferSize, 1, &s.sink, nullptr, &FileSink::Write, &FileSink::Seek);
  if (!s.format->pb) {
    av_free(ioBuffer);
    FileFail("Out of memory");
  }
  s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  // 256 KiB + 64 KiB = 327680 bytes are requested before the header, so a full disk is noticed
  // before the muxer writes anything.
  if (!s.sink.Allocate(kFinishReserveFixed + kIoBufferSize)) {
    s.finished = true;
    FileFail("Cannot write " + fileName + ": " + AvText(AVERROR(ENOSPC)));
  }
  if (int r = avformat_write_header(s.format, nullptr); r < 0) {
    s.finished = true;  // no header: nothing to complete
    FileFail("Cannot write " + fileName + ": " + AvText(r));
  }
}

AviPacketWriter::~AviPacketWriter() {
  if (!s_->finished) {
    try {
      Finish();
    } catch (const VideoError&) {
      // Destruction cannot report; the file was completed as far as possible.
    }
  }
}

void AviPacketWriter::Write(AVPacket* packet) {
  State& s = *s_;
  if (!s.failure.empty()) FileFail(s.failure);
  if (s.finished) FileFail("The file " + s.fileName + " is already finished");
  const int index = packet->stream_index;
  if (index < 0 || index >= static_cast<int>(s.timeBases.size())) FileFail("No stream " + std::to_string(index));
  // The packet is refused while the room to finish the file is still there.
  s.largest = std::max<int64_t>(s.largest, packet->size);
  // After 100 packets with no frame time skipped this is 262144 + 102 * 32 = 265408 bytes. The
  // target below adds the data already in the file, one AVIO buffer that may not be flushed yet
  // and twice the largest packet.
  const int64_t finish = kFinishReserveFixed + (s.written + s.held + 2) * kIndexBytesPerFrame;
  if (!s.sink.Allocate(s.sink.end + kIoBufferSize + 2 * s.largest + finish)) s.WriteFailed(AvText(AVERROR(ENOSPC)));
  av_packet_rescale_ts(packet, s.timeBases[static_cast<size_t>(index)], s.format->streams[index]->time_base);
  // A byte offset in the source file means nothing in the new one.
  packet->pos = -1;
  if (int r = av_interleaved_write_frame(s.format, packet); r < 0) s.WriteFailed(AvText(r));
  // Output is buffered, so a sink error can sit in the context although the muxer call reported
  // success.
  if (s.format->pb && s.format->pb->error < 0) s.WriteFailed(AvText(s.format->pb->error));
  ++s.written;
}

void AviPacketWriter::WriteVideoPacket(const uint8_t* data, size_t size, int64_t position) {
  State& s = *s_;
  if (!s.failure.empty()) FileFail(s.failure);
  if (av_new_packet(s.packet, static_cast<int>(size)) < 0) FileFail("Out of memory");
  std::memcpy(s.packet->data, data, size);
  s.packet->stream_index = 0;
  // With videoLength 5, position 8 puts the frame at 8, adds 3 to held and makes videoLength 9;
  // position -1 or 3 puts it at 5 and adds nothing. held grows before Write so that the reserve
  // counts the index entries of the skipped places.
  const int64_t at = std::max(position, s.videoLength);
  s.packet->pts = s.packet->dts = at;
  s.held += at - s.videoLength;
  s.videoLength = at + 1;
  s.packet->duration = 1;
  s.packet->flags |= AV_PKT_FLAG_KEY;
  try {
    Write(s.packet);
  } catch (...) {
    // Write can throw before the muxer has taken the data, and s.packet is reused, so it must be
    // emptied on this path too.
    av_packet_unref(s.packet);
    throw;
  }
  av_packet_unref(s.packet);
}

void AviPacketWriter::Finish() {
  if (!s_->failure.empty()) FileFail(s_->failure);
  if (s_->finished) return;
  s_->Close(true);
}

int64_t AviPacketWriter::PacketsWritten() const { return s_->written; }

void RemuxAviFile(const std::string& source, const std::string& dest) {
  AVFormatContext* input = nullptr;
  if (int r = avformat_open_input(&input, source.c_str(), av_find_input_format("avi"), nullptr); r < 0) {
    if (r == AVERROR(ENOENT)) FileFail("File not found: " + source);
    FileFail(source + " is not an AVI file (" + AvText(r) + ")");
  }
  // avformat_open_input frees its context on failure, so the closer is needed only from here on.
  struct InputCloser {
    AVFormatContext*& f;
    ~InputCloser() { avformat_close_input(&f); }
  } closer{input};
  if (int r = avformat_find_stream_info(input, nullptr); r < 0) FileFail(source + " is damaged: " + AvText(r));
  if (av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) < 0)
    FileFail(source + " holds no video stream");
  // Video and audio streams keep their order; the others are left out.
  std::vector<int> map(input->nb_streams, -1);
  std::vector<AviPacketStream> streams;
  int videoOut = -1;
  // A data, a video and an audio stream give map {-1, 0, 1} and videoOut 0; with several video
  // streams videoOut stays at the first.
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* st = input->streams[i];
    const AVMediaType type = st->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
    if (st->time_base.num <= 0 || st->time_base.den <= 0) FileFail(source + " is damaged: a stream has no time base");
    // The AVI writer lays raw frames out by their pixel depth: without one
    // every frame would be written empty.
    if (st->codecpar->codec_id == AV_CODEC_ID_RAWVIDEO && st->codecpar->bits_per_coded_sample <= 0)
      FileFail(source + " is damaged: its raw frames have no pixel depth");
    if (type == AVMEDIA_TYPE_VIDEO && videoOut < 0) videoOut = static_cast<int>(streams.size());
    map[i] = static_cast<int>(streams.size());
    // Only the pointer is stored: the parameters stay owned by input until the writer's
    // constructor copies them.
    streams.push_back({st->codecpar, {}, 0, 0, {st->time_base.num, st->time_base.den}});
  }
  AVPacket* packet = av_packet_alloc();
  if (!packet) FileFail("Out of memory");
  struct PacketFreer {
    AVPacket*& p;
    ~PacketFreer() { av_packet_free(&p); }
  } freer{packet};
  // The destination is opened only after the checks above, so a source refused there leaves an
  // existing dest untouched.
  AviPacketWriter writer(dest, streams);
  int64_t videoPackets = 0;
  // A stream's header says how long it is: packets beyond that are older
  // data of a file written into again (a preallocated capture file), not
  // part of this recording.
  std::vector<int64_t> left(input->nb_streams, INT64_MAX);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    // A count of 100 lets 100 packets through and drops the rest; without a count the limit stays
    // at INT64_MAX.
    if (input->streams[i]->nb_frames > 0) left[i] = input->streams[i]->nb_frames;
  }
  // A packet the demuxer cannot read ends the copy: what came before it is
  // kept. One that the end of the file cuts (a recording cut short) is left
  // out, as the player leaves it out.
  const int64_t fileSize = avio_size(input->pb);
  while (av_read_frame(input, packet) >= 0) {
    const int in = packet->stream_index;
    const int out = in >= 0 && in < static_cast<int>(map.size()) ? map[static_cast<size_t>(in)] : -1;
    if (out < 0 || left[static_cast<size_t>(in)] <= 0 || !WholePacket(packet, fileSize)) {
      av_packet_unref(packet);
      continue;
    }
    --left[static_cast<size_t>(in)];
    packet->stream_index = out;
    // An empty chunk repeats the previous frame: it is copied but is no frame of its own.
    videoPackets += out == videoOut && packet->size > 0;
    try {
      writer.Write(packet);
    } catch (...) {
      av_packet_unref(packet);
      throw;
    }
    av_packet_unref(packet);
  }
  if (videoPackets == 0) FileFail(source + " holds no frames");
  writer.Finish();
}

}  // namespace endo::video
