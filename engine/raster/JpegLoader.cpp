/*
 * Wraps libjpeg's decompressor so that a JPEG held in memory is decoded row by row into one reused
 * buffer and handed to the caller's callbacks. The constructor installs an error manager whose
 * fatal errors and premature-end warnings jump back into Decode through the jmp_buf stored beside
 * it, so a library error neither prints nor ends the process. Load copies the rest of a stream
 * into memory and calls Decode. Decode reads the header, checks the size against the thread's
 * picture limit, chooses grey or RGB output, reports the header, then streams the scanlines.
 */
#include "engine/raster/JpegLoader.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include "engine/raster/ARGB8888Lib.h"

namespace zel {

namespace {

// mgr must stay the first member: cinfo->err points at it and is cast back to the whole struct to
// reach jump.
struct TSilentError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Replaces the library's exit, returning 1 to the setjmp in Decode.
void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<TSilentError*>(cinfo->err)->jump, 1);
}
// Messages stay silent; running out of data ends the picture, so that rows past the damage are
// never handed out as padding.
void EmitMessage(j_common_ptr cinfo, int level) {
  // A negative level is a warning; only the end-of-data warning ends the picture, other warnings
  // are ignored.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
    std::longjmp(reinterpret_cast<TSilentError*>(cinfo->err)->jump, 1);
}
void OutputMessage(j_common_ptr) {}
void FormatMessage(j_common_ptr, char* buffer) { buffer[0] = 0; }
// Clears the warning count and code so the next picture starts fresh.
void ResetErrorMgr(j_common_ptr cinfo) {
  cinfo->err->num_warnings = 0;
  cinfo->err->msg_code = 0;
}

}  // namespace

struct TJpegLoader::TState {
  jpeg_decompress_struct cinfo;
  TSilentError err;
};

// The error manager is wired before jpeg_create_decompress because creation can itself raise an
// error.
TJpegLoader::TJpegLoader() : state_(std::make_unique<TState>()) {
  jpeg_std_error(&state_->err.mgr);
  state_->err.mgr.error_exit = ErrorExit;
  state_->err.mgr.emit_message = EmitMessage;
  state_->err.mgr.output_message = OutputMessage;
  state_->err.mgr.format_message = FormatMessage;
  state_->err.mgr.reset_error_mgr = ResetErrorMgr;
  state_->cinfo.err = &state_->err.mgr;
  jpeg_create_decompress(&state_->cinfo);
}

TJpegLoader::~TJpegLoader() { jpeg_destroy_decompress(&state_->cinfo); }

bool TJpegLoader::Load(TStream* stream) {
  if (!stream || stream->Remaining() == 0) return false;
  Bytes data;
  // The whole remainder is read because jpeg_mem_src decodes from one buffer, which lives until
  // Decode returns.
  if (!stream->ReadBytes(data, static_cast<size_t>(stream->Remaining()))) return false;
  return Decode(data.data(), data.size());
}

// Kept free of objects with destructors between setjmp and the decoder calls: an error leaves
// by longjmp.
bool TJpegLoader::Decode(const uint8_t* data, size_t size) {
  jpeg_decompress_struct* cinfo = &state_->cinfo;
  // Every error jumps here; aborting resets the decompressor so the same loader can decode again.
  if (setjmp(state_->err.jump)) {
    jpeg_abort_decompress(cinfo);
    return false;
  }
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
  cinfo->scale_num = 1;
  cinfo->scale_denom = 1;
  cinfo->do_block_smoothing = FALSE;
  // Aborted rather than left mid-header, keeping the object reusable.
  if (!ImageSizeAcceptable(cinfo->image_width, cinfo->image_height)) {
    jpeg_abort_decompress(cinfo);
    return false;
  }
  Width = static_cast<int32_t>(cinfo->image_width);
  Height = static_cast<int32_t>(cinfo->image_height);
  IsGrey = cinfo->jpeg_color_space == JCS_GRAYSCALE;
  size_t rowBytes;
  if (IsGrey) {
    cinfo->out_color_space = JCS_GRAYSCALE;
    // Quantised output makes grey rows colormap indexes, not grey levels.
    cinfo->quantize_colors = TRUE;
    cinfo->desired_number_of_colors = 236;
    PixelFormat = kGreyFormat;
    rowBytes = static_cast<size_t>(Width);
  } else {
    cinfo->out_color_space = JCS_RGB;
    cinfo->quantize_colors = FALSE;
    PixelFormat = kColourFormat;
    rowBytes = static_cast<size_t>(Width) * 3;
  }
  // Resized only when width or format changes between pictures.
  if (rowBuffer_.size() != rowBytes) rowBuffer_.resize(rowBytes);
  // Called before decoding starts, so the consumer can size its target first.
  if (OnHeader) OnHeader(Width, Height, PixelFormat);
  cinfo->dct_method = JDCT_IFAST;
  cinfo->dither_mode = JDITHER_ORDERED;
  cinfo->two_pass_quantize = FALSE;
  jpeg_start_decompress(cinfo);
  JSAMPROW row = rowBuffer_.data();
  // Stops at whichever ends first, the declared height or the library's output.
  for (int32_t y = 0; y < Height && cinfo->output_scanline < cinfo->output_height; ++y) {
    jpeg_read_scanlines(cinfo, &row, 1);
    if (PixelFormat == kColourFormat) {
      if (OnColourRow) OnColourRow(rowBuffer_.data(), y);
    } else if (OnGreyRow) {
      OnGreyRow(rowBuffer_.data(), y);
    }
  }
  return jpeg_finish_decompress(cinfo) != 0;
}

}  // namespace zel
