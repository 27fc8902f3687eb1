// zunConv: the stand-in document converter that the service's conversion
// request starts when no other converter is installed beside the program.
//
//   zunConv <mode> /file <text file> <html file>
//
// Turns a plain text file (code page 1251, lines ended by LF or CR LF) into
// the stored document format: one paragraph per non-empty line, with "<",
// ">" and "&" written as entities, so that no text of the source can open a
// tag. The mode letter is the module's (L, C, F, N for modules 2 to 5, D
// for every other module); the stand-in converts every mode alike and only
// records it. Every run appends its lines to "zunConv.log" in the working
// folder. Exit status: 0 converted, 1 a file could not be read or written,
// 2 bad arguments.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const char kModes[] = "LCFND";

class Log {
 public:
  Log() : out("zunConv.log", std::ios::app) {}
  void line(const std::string& text) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%d.%m.%y %H:%M:%S", std::localtime(&now));
    out << stamp << ' ' << text << "\r\n";
  }

 private:
  std::ofstream out;
};

std::string escapeLine(const std::string& line) {
  std::string html;
  for (char c : line) {
    switch (c) {
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '&':
        html += "&amp;";
        break;
      default:
        html += c;
    }
  }
  return html;
}

std::string convert(const std::string& text) {
  std::string html = "<HTML><BODY>";
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos)
      html += "<P ALIGN=justify>" + escapeLine(line) + "</P>\r\n";
    start = end + 1;
  }
  html += "</BODY></HTML>";
  return html;
}

} // namespace

int main(int argc, char** argv) {
  Log log;
  if (argc != 5 || std::strlen(argv[1]) != 1 || !std::strchr(kModes, argv[1][0]) ||
      std::strcmp(argv[2], "/file") != 0) {
    log.line("usage: zunConv <L|C|F|N|D> /file <text file> <html file>");
    return 2;
  }
  log.line(std::string("mode ") + argv[1] + ": " + argv[3] + " -> " + argv[4]);
  std::ifstream in(argv[3], std::ios::binary);
  if (!in) {
    log.line(std::string("cannot read ") + argv[3]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string html = convert(text);
  std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
  if (!out.write(html.data(), std::streamsize(html.size())) || !out.flush()) {
    log.line(std::string("cannot write ") + argv[4]);
    return 1;
  }
  log.line("converted " + std::to_string(text.size()) + " bytes into " +
           std::to_string(html.size()) + " bytes");
  return 0;
}
