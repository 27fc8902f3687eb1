// The raster picture of documents, galleries and the Assistant.
//
// vPicture reads BMP, GIF (with its animation frames) and JPEG from a stream
// into one canonical pixel buffer: 3 bytes a pixel in the order blue, green,
// red, rows from the bottom row up, no padding between rows. It draws itself
// into a drawing context scaled down to fit, with GIF transparency, plays GIF
// frames through its timer window (vpicturetimer.h) and writes itself as BMP,
// packed DIB, GIF87a or JPEG. Pictures come from documents and packages, so
// every size, count and offset a reader takes from the data is checked before
// anything is allocated; failures are reported as the picture's status.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/vstatus.h"
#include "view/vdraw.h"

class vStream;
class vMemStream;
class vPictureTimerWindow;

// The window into whose drawing context animation frames are drawn. Not owned
// by the picture.
class vPictureNotifyWindow {
 public:
  virtual ~vPictureNotifyWindow() = default;
  // The window's drawing context, or null when it has none now.
  virtual vDrawContext* getDrawContext() = 0;
  virtual void releaseDrawContext(vDrawContext* dc) = 0;
};

class vPicture : public vStatus {
 public:
  enum Kind : int32_t { kindNone = 0, kindJpeg = 1, kindGif = 2, kindBmp = 3 };

  // One entry of the logical palette.
  struct PaletteEntry {
    uint8_t red, green, blue, flags;
  };

  vPicture();
  ~vPicture() override;
  vPicture(const vPicture&) = delete;
  vPicture& operator=(const vPicture&) = delete;

  // ---- virtual operations, in slot order after those of vStatus ----

  // A new empty picture that receives one further GIF image.
  virtual vPicture* newFrame();
  // Makes the timer window that paces the frames.
  virtual void createTimerWindow();
  // Restores what lies under the picture before the next frame when the
  // disposal mode is 2. Empty here.
  virtual void restoreBackground(vDrawContext* dc, const vRect& rect);

  // Frees pixels, palette, frames, the timer window and the source copy,
  // forgets the notify window and clears the status; kind and GIF screen
  // state are kept.
  void reset();
  // Reads a picture. kind 0 detects the format (BMP, then GIF, then JPEG);
  // 1, 2, 3 read that format only. keepSource keeps a copy of every byte of
  // the stream. False with the status set on failure.
  bool load(vStream* stream, int32_t kind = kindNone, bool keepSource = false);
  // The readers alone; each starts with reset().
  bool readBmp(vStream* stream, bool withFileHeader = true);
  bool readGif(vStream* stream);
  bool readJpeg(vStream* stream);

  // Draws into rect, shrunk to fit with its proportions and centred, never
  // enlarged. remember stores rect as the drawing rectangle and lets the
  // frames of an animation run. memoryFromDesktop: transparent pixels show
  // white instead of what lies under them.
  void draw(vDrawContext* dc, const vRect& rect, bool remember = false,
            bool memoryFromDesktop = false);
  void setNotifyWindow(vPictureNotifyWindow* window) { notifyWindow = window; }
  vPictureNotifyWindow* getNotifyWindow() const { return notifyWindow; }
  // Draws the next animation frame (vpicturetimer.cpp). With dc only draws;
  // without one takes the notify window's context and re-arms the timer.
  void nextFrame(vDrawContext* dc);

  // Resets this picture and copies the pixels, sizes, palette, placement,
  // transparency, delay and the frames of other.
  void copyFrom(const vPicture& other);

  // ---- writers (the canonical pixels stay unchanged) ----
  bool writeBmp(vStream* stream);
  // The BMP without its 14-byte file header (the clipboard's form).
  bool writeDib(vStream* stream);
  // colour 1: three components; 0: one grey component.
  bool writeJpeg(vStream* stream, int32_t colour = 1, int32_t quality = 75);
  // colour 1: reduced to `colours` colours with dithering; 0: a grey ramp.
  // False, with nothing written, when the reduction fails.
  bool writeGif(vStream* stream, int32_t colour = 1, int32_t colours = 256,
                int32_t background = -1);
  // Indexes (one byte a pixel, the row order of `rgb`) for at most count
  // colours of the top-down red-green-blue pixels rgb, and the palette of 256
  // entries of 4 bytes (red, green, blue, 0). Empty on failure, with
  // erPicture set.
  std::vector<uint8_t> quantize(const uint8_t* rgb, int32_t colour, int32_t count,
                                uint8_t* palette);

  // ---- accessors ----
  int32_t getKind() const { return kind; }
  const uint8_t* getBits() const { return pixels.empty() ? nullptr : pixels.data(); }
  int32_t getWidth() const { return width; }
  int32_t getHeight() const { return height; }
  int32_t getDisplayWidth() const { return displayWidth; }
  int32_t getDisplayHeight() const { return displayHeight; }
  int32_t getColourBits() const { return colourBits ? colourBits : 24; }
  const std::vector<PaletteEntry>& getPalette() const { return palette; }
  int32_t getLeft() const { return left; }
  int32_t getTop() const { return top; }
  bool isTransparent() const { return transparent != 0; }
  int32_t getDisposalMode() const { return disposalMode; }
  uint32_t getTransparentColour() const { return transparentColour; }
  int32_t getDelay() const { return delay; }
  int32_t getFrameCount() const { return int32_t(frames.size()); }
  vPicture* getFrame(int32_t i) const { return frames[size_t(i)].get(); }
  int32_t getFrameIndex() const { return frameIndex; }
  const vRect& getDrawRect() const { return drawRect; }
  bool isNotDrawn() const { return notDrawn != 0; }
  void setNotDrawn(bool on) { notDrawn = on ? 1 : 0; }
  vPictureTimerWindow* getTimerWindow() const { return timerWindow.get(); }
  vMemStream* getSource() const { return source.get(); }
  int32_t getScreenWidth() const { return screenWidth; }
  int32_t getScreenHeight() const { return screenHeight; }

  // The number of colours of the display (2 to the power of its bits per
  // pixel) and the bits a picture of n colours takes.
  static double displayColours();
  static int32_t bitsForColours(int32_t n);
  // The display's bits per pixel (24 unless the window layer says otherwise).
  static void setDisplayBits(int32_t bits);
  // The largest picture a reader accepts, in pixels (width x height); larger
  // ones fail with erPictureData before anything is allocated.
  static void setPixelLimit(int64_t pixels);
  static int64_t pixelLimit();

 protected:
  friend class vPictureTimerWindow;
  friend struct vGifReader;
  friend struct vBmpReader;
  friend struct vJpegReader;

  // Checks a size taken from data against the limit; sets erPictureData.
  bool checkSize(int64_t w, int64_t h);
  // Brings top-down red-green-blue rows into the canonical order in place.
  void toCanonical();
  // A top-down red-green-blue copy of the canonical pixels.
  std::vector<uint8_t> topDownRgb() const;
  void makeDrawBits();
  // Starts the timer window and redraws the frames shown so far
  // (vpicturetimer.cpp).
  void startAnimation(vDrawContext* dc);

  // Pixels.
  std::vector<uint8_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  int32_t displayWidth = 0;
  int32_t displayHeight = 0;
  std::vector<uint8_t> drawBits; // rows padded to 4 bytes, made on first drawing
  // Colour.
  std::vector<PaletteEntry> palette; // the logical palette; empty: none
  int32_t colourBits = 0;
  int32_t kind = kindNone;
  // GIF screen state.
  int32_t screenWidth = 0;
  int32_t screenHeight = 0;
  uint8_t colourTable[3][256] = {}; // red, green, blue planes
  int32_t tableSize = 0;
  int32_t colourResolution = 0;
  int32_t backgroundIndex = 0;
  int32_t aspectRatio = 0;
  int32_t gcTransparentIndex = -1;
  int32_t gcDelay = -1;
  int32_t gcUserInput = -1;
  int32_t gcDisposal = 0;
  // Placement of a frame in the logical screen.
  int32_t left = 0;
  int32_t top = 0;
  // Transparency.
  int32_t transparent = 0;
  int32_t disposalMode = 0;
  uint32_t transparentColour = 0; // 0x00RRGGBB
  // Animation.
  std::vector<std::unique_ptr<vPicture>> frames;
  int32_t frameIndex = 0;
  int32_t delay = -1; // hundredths of a second
  vRect drawRect;
  vPictureNotifyWindow* notifyWindow = nullptr;
  std::unique_ptr<vPictureTimerWindow> timerWindow;
  int32_t drawEnabled = 1;
  int32_t notDrawn = 1;
  // Source copy.
  std::unique_ptr<vMemStream> source;
};
