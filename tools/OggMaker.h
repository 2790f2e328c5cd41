/*
 * Encodes samples from a callback into a complete Ogg Vorbis file held in memory. MakeOgg sets up
 * VBR encoding, puts the three header packets on their own pages, then feeds the samples 1024
 * frames at a time, turning each finished block into packets and pages appended to the output
 * until the end-of-stream page appears.
 */
#pragma once

// Makes small Ogg Vorbis files in memory with libvorbisenc (the demo's music, test files).

#include <vorbis/vorbisenc.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace zel {

// frames of channels-interleaved samples from sample(frame, channel) in -1..1.
inline std::vector<uint8_t> MakeOgg(int rate, int channels, long frames,
                                    const std::vector<std::string>& comments,
                                    const std::function<float(long, int)>& sample) {
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  // Quality 0.4 VBR; if the encoder rejects the rate or channel count, the result is empty.
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) return out;
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  for (const std::string& c : comments) vorbis_comment_add(&vc, c.c_str());
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1234);
  ogg_packet h, hc, hcode;
  vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hcode);
  ogg_stream_packetin(&os, &h);
  ogg_stream_packetin(&os, &hc);
  // The three headers are flushed into pages before any audio, as Vorbis streams need.
  ogg_stream_packetin(&os, &hcode);
  ogg_page og;
  auto put = [&](const ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  while (ogg_stream_flush(&os, &og)) put(og);
  long done = 0;
  bool eos = false;
  while (!eos) {
    const long n = std::min<long>(1024, frames - done);
    if (n > 0) {
      // The buffer is one float array per channel, filled by frame index.
      float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (long i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) buf[c][i] = sample(done + i, c);
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      done += n;
    } else {
      // Zero frames tells the encoder the input has ended, so the following blocks finish the
      // stream; with frames 0 this happens on the first pass.
      vorbis_analysis_wrote(&vd, 0);
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) {
          put(og);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
    // If the end was signalled but no end-of-stream page came out, what remains is flushed and the
    // loop stops.
    if (n <= 0 && !eos) {
      while (ogg_stream_flush(&os, &og)) put(og);
      eos = true;
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

}  // namespace zel
