// assistart OUT: the Assistant's own character and scripts.
//
// Draws three animated pictures of the character ("idle", "greet",
// "think") in flat colours over a key colour, writes each frame with the
// view engine's GIF writer and joins the frames into one animated GIF (the
// key colour becomes the frames' transparent colour), reads every GIF back
// with the engine's reader and builds OUT/Images/ImgRgns.dat from the
// frames' visible pixels, checking them against the drawing. Writes the
// sample OUT/assist.ini (code page 1251) with a script for the program's
// events.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "shell/vimageregions.h"
#include "toolmain.h"
#include "view/vpicture.h"

namespace {

constexpr int W = 96, H = 128;
constexpr uint32_t kKey = 0xFF00FF; // the key colour: transparent

struct Canvas {
  std::vector<uint32_t> px = std::vector<uint32_t>(size_t(W) * H, kKey);
  void set(int x, int y, uint32_t c) {
    if (x >= 0 && y >= 0 && x < W && y < H) px[size_t(y) * W + x] = c;
  }
  void ellipse(double cx, double cy, double rx, double ry, uint32_t c) {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
        if (dx * dx + dy * dy <= 1.0) set(x, y, c);
      }
  }
  void rect(int x0, int y0, int x1, int y1, uint32_t c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) set(x, y, c);
  }
  // A segment of that thickness with round ends.
  void line(double x0, double y0, double x1, double y1, double width, uint32_t c) {
    const double vx = x1 - x0, vy = y1 - y0, len2 = vx * vx + vy * vy;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double px0 = x + 0.5 - x0, py0 = y + 0.5 - y0;
        double t = len2 > 0 ? (px0 * vx + py0 * vy) / len2 : 0;
        t = std::fmax(0, std::fmin(1, t));
        const double dx = px0 - t * vx, dy = py0 - t * vy;
        if (dx * dx + dy * dy <= width * width / 4) set(x, y, c);
      }
  }
};

constexpr uint32_t kBody = 0x2E5AAC, kBelly = 0xF2F2E6, kHead = 0xF4C542, kEye = 0xFFFFFF,
                   kPupil = 0x202020, kBeak = 0xE8712B, kFeet = 0xE8712B, kBook = 0xB22222,
                   kPage = 0xFFFFF0;

// The character: an owl with a red book. arm: the angle of its right wing
// in degrees (0 down, 90 sideways, 150 up); look: the pupils' shift;
// blink: eyes closed.
Canvas draw(double arm, int look, bool blink, bool question) {
  Canvas c;
  c.ellipse(28, 124, 9, 4, kFeet);
  c.ellipse(68, 124, 9, 4, kFeet);
  c.ellipse(48, 88, 32, 36, kBody);
  c.ellipse(48, 94, 20, 26, kBelly);
  // The left wing holds the book.
  c.line(20, 80, 26, 104, 10, kBody);
  c.rect(18, 96, 40, 116, kBook);
  c.rect(21, 99, 38, 113, kPage);
  c.rect(28, 96, 30, 116, kBook);
  // The right wing.
  const double rad = arm * M_PI / 180;
  c.line(76, 78, 76 + 26 * std::sin(rad), 78 + 26 * std::cos(rad), 10, kBody);
  c.ellipse(48, 42, 34, 30, kHead);
  // Ear tufts.
  c.line(22, 20, 16, 6, 8, kHead);
  c.line(74, 20, 80, 6, 8, kHead);
  for (int side : {-1, 1}) {
    const double ex = 48 + side * 15;
    if (blink) {
      c.line(ex - 9, 40, ex + 9, 40, 3, kPupil);
    } else {
      c.ellipse(ex, 40, 11, 12, kEye);
      c.ellipse(ex + look, 42, 5, 6, kPupil);
    }
  }
  c.line(48, 50, 48, 60, 6, kBeak);
  if (question) {
    // A question mark over its head.
    c.line(84, 2, 92, 2, 3, kPupil);
    c.line(92, 2, 92, 9, 3, kPupil);
    c.line(92, 9, 88, 12, 3, kPupil);
    c.line(88, 12, 88, 16, 3, kPupil);
    c.rect(87, 19, 90, 22, kPupil);
  }
  return c;
}

struct Frame {
  Canvas canvas;
  int delay; // hundredths of a second
};

struct Picture {
  const char* name;
  std::vector<Frame> frames;
};

std::vector<Picture> pictures() {
  return {
      {"idle",
       {{draw(20, 0, false, false), 150},
        {draw(20, 0, true, false), 15},
        {draw(20, 0, false, false), 100},
        {draw(20, 3, false, false), 60},
        {draw(20, -3, false, false), 60}}},
      {"greet",
       {{draw(120, 0, false, false), 25},
        {draw(150, 0, false, false), 25},
        {draw(120, 0, false, false), 25},
        {draw(150, 0, false, false), 25},
        {draw(20, 0, false, false), 40}}},
      {"think",
       {{draw(20, -4, false, true), 60},
        {draw(20, 4, false, true), 60},
        {draw(20, 0, true, true), 15},
        {draw(20, 0, false, true), 60}}},
  };
}

std::string bytesOf(vMemStream& s) {
  const uint32_t n = s.getContentSize();
  std::string out(n, '\0');
  s.seek(0);
  s.readBlock(out.data(), n);
  return out;
}

void put16(std::string& b, uint32_t v) {
  b += char(v & 0xFF);
  b += char((v >> 8) & 0xFF);
}
void put32(std::string& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// One frame through the engine's writer: a 24-bit BMP read by the engine,
// written back as GIF87a (its table: one global table of 256 entries, then
// one image).
std::string gifOfCanvas(const Canvas& c) {
  std::string bmp = "BM";
  const uint32_t stride = (W * 3 + 3) & ~3u;
  put32(bmp, 54 + stride * H);
  put32(bmp, 0);
  put32(bmp, 54);
  put32(bmp, 40);
  put32(bmp, W);
  put32(bmp, H);
  put16(bmp, 1);
  put16(bmp, 24);
  for (int i = 0; i < 6; ++i) put32(bmp, 0);
  for (int y = H - 1; y >= 0; --y) {
    for (int x = 0; x < W; ++x) {
      const uint32_t p = c.px[size_t(y) * W + x];
      bmp += char(p & 0xFF);
      bmp += char((p >> 8) & 0xFF);
      bmp += char((p >> 16) & 0xFF);
    }
    bmp.append(stride - W * 3, '\0');
  }
  vMemStream in;
  in.writeBlock(bmp.data(), uint32_t(bmp.size()));
  in.seek(0);
  vPicture picture;
  if (!picture.load(&in, vPicture::kindBmp)) throw std::runtime_error("the engine refused a frame");
  vMemStream out;
  if (!picture.writeGif(&out)) throw std::runtime_error("the GIF writer failed");
  return bytesOf(out);
}

// The frames joined into one animated GIF89a: each frame's table becomes
// its local table, a graphic control extension gives its delay, the key
// colour's index as transparent and disposal 1; the loop extension plays
// the picture without end.
std::string animatedGif(const Picture& p) {
  std::string out = "GIF89a";
  put16(out, W);
  put16(out, H);
  out += char(0);
  out += char(0);
  out += char(0);
  out += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  for (const Frame& f : p.frames) {
    const std::string g = gifOfCanvas(f.canvas);
    if (g.size() < 794 || g.compare(0, 6, "GIF87a") != 0 || g[781] != ',')
      throw std::runtime_error("unexpected output of the GIF writer");
    const std::string table = g.substr(13, 768);
    int key = -1;
    for (int i = 0; i < 256 && key < 0; ++i)
      if (uint8_t(table[i * 3]) == 0xFF && uint8_t(table[i * 3 + 1]) == 0 &&
          uint8_t(table[i * 3 + 2]) == 0xFF)
        key = i;
    if (key < 0) throw std::runtime_error("the key colour lost in the palette");
    out += std::string("\x21\xF9\x04", 3);
    out += char(0x05); // disposal 1 (leave), transparent colour given
    put16(out, uint32_t(f.delay));
    out += char(key);
    out += char(0);
    out += ',';
    put16(out, 0);
    put16(out, 0);
    put16(out, W);
    put16(out, H);
    out += char(0x87); // a local table of 256 entries
    out += table;
    out += g.substr(791, g.size() - 791 - 1); // code size, data, terminator
  }
  out += ';';
  return out;
}

// The visible pixels of a frame read back as rectangles: runs of a row,
// a run the row above has in the same place grown downwards.
std::vector<vRegionRect> regionOf(const vPicture& frame, size_t& visible) {
  const int w = frame.getWidth(), h = frame.getHeight();
  const uint8_t* bits = frame.getBits(); // bottom-up blue, green, red
  const uint32_t key = frame.getTransparentColour();
  const bool transparent = frame.isTransparent();
  std::vector<vRegionRect> rects;
  std::vector<size_t> open; // rects that reached the previous row
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = bits + size_t(h - 1 - y) * w * 3;
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < w;) {
      auto opaque = [&](int at) {
        const uint8_t* p = row + at * 3;
        const uint32_t rgb = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        return !transparent || rgb != key;
      };
      if (!opaque(x)) {
        ++x;
        continue;
      }
      int end = x;
      while (end < w && opaque(end)) ++end;
      runs.emplace_back(x, end);
      visible += size_t(end - x);
      x = end;
    }
    std::vector<size_t> next;
    for (const auto& [a, b] : runs) {
      const int left = a + frame.getLeft(), right = b + frame.getLeft(), top = y + frame.getTop();
      bool grown = false;
      for (size_t i : open)
        if (rects[i].left == left && rects[i].right == right && rects[i].bottom == top) {
          rects[i].bottom = top + 1;
          next.push_back(i);
          grown = true;
          break;
        }
      if (!grown) {
        rects.push_back({left, top, right, top + 1});
        next.push_back(rects.size() - 1);
      }
    }
    open = next;
  }
  return rects;
}

const char* const kAssistIni = R"([Default]
Image=idle

[StartProgram]
1=ScrWelcome
2=ScrWelcomeShort

[ModuleChanged]
1=ScrModule

[MainIdle]
1=ScrMainIdle

[DocTextExport]
1=ScrExport

[DocTextSelected]
1=ScrTextSelected

[DocCardSelected]
1=ScrCardSelected

[DocListWithWord]
1=ScrListWords

[DocListSmall]
1=ScrListSmall

[DocListBig]
1=ScrListBig

[DocListSelected]
1=ScrListSelected

[StartWizard]
1=ScrWizard

[ScrWelcome]
Image=greet
BtnType1=0
BtnFntSz1=14
BtnData1=Здравствуйте! Я Помощник. Выберите модуль в списке на панели инструментов и начните поиск документов.
BtnType2=2
BtnCmd2=57670
BtnData2=Открыть справку
BtnType3=2
BtnCmd3=1035
BtnData3=Больше не показывать
BtnType4=3
BtnCmd4=0
BtnData4=Закрыть

[ScrWelcomeShort]
Image=greet
BtnType1=0
BtnData1=Здравствуйте! Начните с выбора модуля.
BtnType2=3
BtnCmd2=0
BtnData2=Закрыть

[ScrModule]
Image=think
BtnType1=0
BtnData1=Модуль выбран. Откройте окно поиска, чтобы найти в нём документы.
BtnType2=2
BtnCmd2=1035
BtnData2=Больше не показывать
BtnType3=3
BtnCmd3=0
BtnData3=Понятно

[ScrMainIdle]
BtnType1=0
BtnData1=Если нужна помощь, нажмите F1.

[ScrExport]
Image=think
BtnType1=0
BtnData1=Выберите формат и место, куда сохранить текст документа.

[ScrTextSelected]
BtnType1=0
BtnData1=Выделенный текст можно скопировать, напечатать или сохранить в файл.
BtnType2=3
BtnCmd2=0
BtnData2=Закрыть

[ScrCardSelected]
BtnType1=0
BtnData1=Выделенные реквизиты можно скопировать в буфер обмена.

[ScrListWords]
Image=think
BtnType1=0
BtnData1=Документы найдены по словам; самые подходящие стоят первыми.

[ScrListSmall]
BtnType1=0
BtnData1=Документов немного: откройте нужный двойным щелчком.

[ScrListBig]
Image=think
BtnType1=0
BtnData1=Документов много. Уточните запрос, чтобы сузить список.

[ScrListSelected]
BtnType1=0
BtnData1=Отмеченные документы можно напечатать или сохранить все сразу.

[ScrWizard]
Image=greet
BtnType1=0
BtnData1=Мастер поиска проведёт вас по шагам запроса.
BtnType2=3
BtnCmd2=0
BtnData2=Закрыть

[LoadFinished]
BtnType1=0
BtnData1=Загрузка модулей закончена.
)";

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  const std::filesystem::path temp = path.string() + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + temp.string());
  }
  std::filesystem::rename(temp, path);
}

int run(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: assistart OUT\n");
    return 1;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out / "Images");
  std::string index, data;
  const std::vector<Picture> all = pictures();
  for (const Picture& p : all) {
    const std::string gif = animatedGif(p);
    writeBytes(out / "Images" / (std::string(p.name) + ".gif"), gif);
    // Read back with the engine's reader: the regions are those of what the
    // program will play.
    vMemStream in;
    in.writeBlock(gif.data(), uint32_t(gif.size()));
    in.seek(0);
    vPicture picture;
    if (!picture.load(&in, vPicture::kindGif))
      throw std::runtime_error(std::string("the engine cannot read ") + p.name);
    const int count = 1 + picture.getFrameCount();
    if (count != int(p.frames.size()))
      throw std::runtime_error(std::string("frames lost in ") + p.name);
    const uint32_t at = uint32_t(data.size());
    put16(data, uint32_t(count));
    for (int i = 0; i < count; ++i) {
      const vPicture& frame = i == 0 ? picture : *picture.getFrame(i - 1);
      size_t visible = 0;
      const std::vector<vRegionRect> rects = regionOf(frame, visible);
      size_t drawn = 0;
      for (uint32_t px : p.frames[size_t(i)].canvas.px) drawn += px != kKey;
      if (visible != drawn)
        throw std::runtime_error(std::string("the transparency of ") + p.name + " differs");
      const vRegionBlock block = vMakeRegionBlock(rects);
      if (block.size() > 0xFFFF) throw std::runtime_error("a region too large");
      put16(data, uint32_t(block.size()));
      data.append(reinterpret_cast<const char*>(block.data()), block.size());
    }
    index += char(std::strlen(p.name));
    index += p.name;
    const std::string file = std::string(p.name) + ".gif";
    index += char(file.size());
    index += file;
    put32(index, at);
    std::printf("%s: %d frames, %dx%d\n", p.name, count, W, H);
  }
  std::string file;
  put16(file, uint32_t(4 + index.size()));
  put16(file, uint32_t(all.size()));
  file += index;
  file += data;
  if (file.size() > 0xFFFF + data.size()) throw std::runtime_error("index too large");
  writeBytes(out / "Images" / "ImgRgns.dat", file);
  writeBytes(out / "assist.ini", vToCp1251(kAssistIni));
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  return vToolMain("assistart", [&] { return run(argc, argv); });
}
