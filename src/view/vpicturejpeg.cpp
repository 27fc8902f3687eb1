// vPicture: the JPEG reader and writer over the IJG library, with a data
// source and destination of our own over the system's streams.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "foundation/vstream.h"
#include "view/vpicture.h"

namespace {

constexpr uint32_t jpegBufferSize = 4096;

// The error manager: the library's standard one with its fatal exit turned
// into a return to the reader or writer.
struct vJpegError {
  // Must stay the first member: the library hands back only a pointer to this part, and
  // jpegErrorExit casts it to the whole struct.
  jpeg_error_mgr pub;
  jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

// The library requires error_exit not to return. The message is formatted first, while cinfo still
// holds the error's parameters; longjmp then lands in the setjmp branch of readJpeg or writeJpeg,
// which destroys cinfo.
void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<vJpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->back, 1);
}

// Replaces the library's handler for warnings and traces, so damaged but decodable data neither
// prints anything nor stops the reading.
void jpegQuiet(j_common_ptr, int) {}

struct vJpegSource {
  jpeg_source_mgr pub;
  vStream* stream;
  bool started;
  bool ended; // the stream reported its end; a fake end marker was supplied
  JOCTET buffer[jpegBufferSize];
};

void sourceInit(j_decompress_ptr cinfo) {
  reinterpret_cast<vJpegSource*>(cinfo->src)->started = true;
}

// Refills the whole buffer, and always supplies at least one byte or leaves through ERREXIT. An
// empty first read is fatal, because started is still true then; a later one counts as a truncated
// picture and gets a made-up end marker.
boolean sourceFill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<vJpegSource*>(cinfo->src);
  uint32_t n = src->ended ? 0 : src->stream->readBlock(src->buffer, jpegBufferSize);
  if (n == 0) {
    if (src->stream->isError() && !src->stream->isEndOfFile()) ERREXIT(cinfo, JERR_FILE_READ);
    if (src->started) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->ended = true;
    // These two bytes, FF and the EOI code, let the decoder finish normally. With ended set, later
    // calls supply them again without touching the stream.
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->started = false;
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  return TRUE;
}

void sourceSkip(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<vJpegSource*>(cinfo->src);
  // Skips may run past the buffer. With 1000 bytes buffered and a count of 6000, the loop leaves
  // 5000, then 904 after a full refill of 4096, and the next refill is advanced by 904. At the end
  // of the stream the loop still ends, since each refill brings the two marker bytes.
  while (count > long(src->pub.bytes_in_buffer)) {
    count -= long(src->pub.bytes_in_buffer);
    sourceFill(cinfo);
  }
  if (count > 0) {
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= size_t(count);
  }
}

void sourceTerm(j_decompress_ptr) {}

struct vJpegDest {
  jpeg_destination_mgr pub;
  vStream* stream;
  JOCTET buffer[jpegBufferSize];
};

void destInit(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<vJpegDest*>(cinfo->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = jpegBufferSize;
}

// Writes all 4096 bytes without looking at free_in_buffer: the library calls this only when the
// buffer is full, and does not keep that count current here.
boolean destEmpty(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<vJpegDest*>(cinfo->dest);
  if (!d->stream->writeBlock(d->buffer, jpegBufferSize)) ERREXIT(cinfo, JERR_FILE_WRITE);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = jpegBufferSize;
  return TRUE;
}

// Writes the partly filled last buffer; with 1000 bytes free, 3096 go out. jpeg_finish_compress
// calls this, so a failure here still reaches the setjmp branch of writeJpeg.
void destTerm(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<vJpegDest*>(cinfo->dest);
  uint32_t n = uint32_t(jpegBufferSize - d->pub.free_in_buffer);
  if (n && !d->stream->writeBlock(d->buffer, n)) ERREXIT(cinfo, JERR_FILE_WRITE);
  d->stream->flush(-1);
  if (d->stream->isError()) ERREXIT(cinfo, JERR_FILE_WRITE);
}

} // namespace

struct vJpegReader {
  // Kept outside the setjmp frame so that a fatal error leaves them valid.
  jpeg_decompress_struct cinfo;
  vJpegError err;
  vJpegSource src;
};

bool vPicture::readJpeg(vStream* stream) {
  reset();
  // make_unique zeroes the struct, so jpeg_destroy_decompress finds a null memory manager and does
  // nothing if creating the decoder itself fails.
  auto r = std::make_unique<vJpegReader>();
  jpeg_decompress_struct& cinfo = r->cinfo;
  cinfo.err = jpeg_std_error(&r->err.pub);
  r->err.pub.error_exit = jpegErrorExit;
  r->err.pub.emit_message = jpegQuiet;
  r->err.message[0] = 0;
  if (setjmp(r->err.back)) {
    jpeg_destroy_decompress(&cinfo);
    // Rows decoded before the error are kept: pixels is cut to the height counted so far and put
    // into canonical order, although the result is still false. displayHeight keeps the full
    // height.
    if (height > 0) {
      pixels.resize(size_t(width) * height * 3);
      toCanonical();
    } else {
      pixels.clear();
    }
    if (!isError()) setError(erPictureData, r->err.message);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  r->src.stream = stream;
  r->src.started = true;
  r->src.ended = false;
  r->src.pub.init_source = sourceInit;
  r->src.pub.fill_input_buffer = sourceFill;
  r->src.pub.skip_input_data = sourceSkip;
  r->src.pub.resync_to_restart = jpeg_resync_to_restart;
  r->src.pub.term_source = sourceTerm;
  r->src.pub.bytes_in_buffer = 0;
  r->src.pub.next_input_byte = nullptr;
  cinfo.src = &r->src.pub;
  jpeg_read_header(&cinfo, TRUE);
  // Must come before jpeg_start_decompress and the pixel buffer, which allocate according to the
  // size in the header. checkSize sets the status itself.
  if (!checkSize(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // On a display of at most 256 colours the library reduces colour pictures to a colour map; a
  // 4-bit display asks for 16 colours. Pictures of one component are left alone.
  if (displayColours() <= 256 && cinfo.num_components > 1) {
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = int(displayColours());
  }
  colourBits = 24;
  jpeg_start_decompress(&cinfo);
  width = displayWidth = int32_t(cinfo.output_width);
  displayHeight = int32_t(cinfo.output_height);
  // From here height counts the finished rows, which the error branch relies on. It must not be
  // set to the full height in advance.
  height = 0;
  // Filled with white, which is what remains of a row whose component count is neither 1 nor 3,
  // since the loop below copies nothing for it.
  pixels.assign(size_t(cinfo.output_width) * cinfo.output_height * 3, 0xFF);
  const int comps = cinfo.output_components;
  if (comps == 1 && cinfo.colormap) {
    for (int i = 0; i < cinfo.actual_number_of_colors; ++i) {
      uint8_t r0 = cinfo.colormap[0][i];
      uint8_t g0 = cinfo.out_color_components > 1 ? cinfo.colormap[1][i] : r0;
      uint8_t b0 = cinfo.out_color_components > 2 ? cinfo.colormap[2][i] : r0;
      palette.push_back({r0, g0, b0, 0});
    }
    colourBits = bitsForColours(cinfo.actual_number_of_colors);
  }
  // Taken from the library's image pool, so destroying cinfo frees it on the error path too.
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                              cinfo.output_width * JDIMENSION(comps), 1);
  // Also stops once the made-up end marker has been supplied, so that the filler the decoder would
  // produce for the missing rows is not taken as picture.
  while (cinfo.output_scanline < cinfo.output_height && !r->src.ended) {
    jpeg_read_scanlines(&cinfo, row, 1);
    uint8_t* out = pixels.data() + size_t(height) * width * 3;
    const JSAMPLE* in = row[0];
    for (int32_t x = 0; x < width; ++x, out += 3) {
      if (comps == 1 && cinfo.colormap) {
        int i = in[x];
        out[0] = cinfo.colormap[0][i];
        out[1] = cinfo.out_color_components > 1 ? cinfo.colormap[1][i] : out[0];
        out[2] = cinfo.out_color_components > 2 ? cinfo.colormap[2][i] : out[0];
      } else if (comps == 1) {
        out[0] = out[1] = out[2] = in[x];
      } else if (comps == 3) {
        std::memcpy(out, in + x * 3, 3);
      }
    }
    ++height;
  }
  // jpeg_finish_decompress treats unread rows as a fatal error, so a picture cut short is aborted
  // instead.
  if (cinfo.output_scanline < cinfo.output_height)
    jpeg_abort_decompress(&cinfo);
  else
    jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  pixels.resize(size_t(width) * height * 3);
  toCanonical();
  // Reading ahead in blocks can run into the end of the stream even for a complete picture, so
  // that state is not left behind as an error.
  if (stream->isEndOfFile()) stream->clearError();
  return height > 0;
}

struct vJpegWriter {
  jpeg_compress_struct cinfo;
  vJpegError err;
  vJpegDest dest;
  // Held here rather than in a local of writeJpeg, so that a longjmp cannot bypass its destructor.
  std::vector<uint8_t> rows;
};

bool vPicture::writeJpeg(vStream* stream, int32_t colour, int32_t quality) {
  if (pixels.empty() || width <= 0 || height <= 0) return false;
  auto w = std::make_unique<vJpegWriter>();
  jpeg_compress_struct& cinfo = w->cinfo;
  cinfo.err = jpeg_std_error(&w->err.pub);
  w->err.pub.error_exit = jpegErrorExit;
  w->err.pub.emit_message = jpegQuiet;
  // Failures while compressing return false without setting the picture's status, and bytes
  // already written stay in the stream.
  if (setjmp(w->err.back)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  w->dest.stream = stream;
  w->dest.pub.init_destination = destInit;
  w->dest.pub.empty_output_buffer = destEmpty;
  w->dest.pub.term_destination = destTerm;
  cinfo.dest = &w->dest.pub;
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = colour ? 3 : 1;
  cinfo.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  w->rows = topDownRgb();
  if (!colour) {
    std::vector<uint8_t>& rgb = w->rows;
    // Works in place: pixel i is read from bytes 3i to 3i + 2 and written to byte i, so no unread
    // byte is overwritten. Only the first width x height bytes are used afterwards.
    for (size_t i = 0; i < size_t(width) * height; ++i)
      rgb[i] = uint8_t(0.299 * rgb[i * 3] + 0.587 * rgb[i * 3 + 1] + 0.114 * rgb[i * 3 + 2]);
  }
  const size_t stride = size_t(width) * (colour ? 3 : 1);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = w->rows.data() + cinfo.next_scanline * stride;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}
