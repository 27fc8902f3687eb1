// vlawreq: a small request tool for a document server.
//
//   vlawreq HOST PORT LOGIN COMMAND [ARGS...] [--proxy HOST:PORT] [--hex] [--save FILE]
//     the password comes from the environment variable VLAW_PASSWORD, else
//     from the first line of standard input.
//   COMMAND: login            log in and print the session list
//            modules          the module list (request 1)
//            time             the server's time (request 36)
//            search MODULE WORD...   a word search (request 9): the words
//                             as one condition on the words of the texts; prints
//                             the documents found, number and name
//            card MODULE DOC  a document's card (request 15)
//            text MODULE DOC  a document's text (request 11)
//            raw CODE MODULE [i:NUMBER|t:TEXT|x:HEX]...  any request (x: a
//                             binary item given as hexadecimal bytes); the
//                             answer of a search (code 9) is printed as by
//                             search
//   --save FILE  the binary answer items, one after another, are also
//                written to FILE (an attachment's or a picture's bytes)
// Prints the result word and each answer item (with --hex a binary item's
// bytes follow in hexadecimal); exits 0 when the result word is above 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "connect/vsclient.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vsystem.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "storage/vscard.h"
#include "storage/vsmodulebase.h"
#include "toolmain.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: vlawreq HOST PORT LOGIN login|modules|time|search|card|text|raw ARGS... "
               "[--proxy HOST:PORT]\n");
  return 2;
}

bool printHex = false;

void print(const vPrmList& items) {
  for (int32_t i = 0; i < items.getCount(); ++i) {
    const vPrm* p = items.getPrm(i);
    switch (p->getType()) {
      case vPrm::typeInt:
        std::printf("%d: int %d\n", int(i), int(p->getInt()));
        break;
      case vPrm::typeText:
        std::printf("%d: text %s\n", int(i),
                    vFromCp1251(static_cast<const char*>(p->getData())).c_str());
        break;
      case vPrm::typeBinary:
        std::printf("%d: binary, %d bytes", int(i), int(p->getSize()));
        if (printHex) {
          std::printf(" ");
          const auto* bytes = static_cast<const unsigned char*>(p->getData());
          for (int32_t k = 0; k < p->getSize(); ++k) std::printf("%02x", bytes[k]);
        }
        std::printf("\n");
        break;
      default:
        std::printf("%d: empty\n", int(i));
    }
  }
}

// The words of texts, as the search window asks for them.
constexpr int32_t kTextWordsField = 4;
// Documents whose names a search prints at most.
constexpr int32_t kNamesShown = 50;

// Reads a binary answer item into the object.
bool readItem(const vPrmList& items, int32_t i, vStatus& object) {
  if (i >= items.getCount() || items.getPrm(i)->getType() != vPrm::typeBinary) return false;
  vMemStream* m = const_cast<vPrm*>(items.getPrm(i))->openStream();
  const bool ok = m && object.get(m);
  if (m) m->release();
  return ok;
}

// The answer of a search: the scope (its flag says whether anything was
// found), then the found documents with the name of each (request 14).
int printFound(vsClient& client, int32_t result, const vPrmList& answer) {
  std::printf("result %d (0x%08X)\n", int(result), unsigned(result));
  vSearchScope scope;
  vDocSet found;
  if (result <= 0 || !readItem(answer, 0, scope) || !readItem(answer, 1, found)) {
    print(answer);
    return 1;
  }
  const int32_t count = found.count();
  std::printf("found %d documents (relevance %d)\n", int(count),
              int(count ? found.getRelevance() : 0));
  for (int32_t k = 0; k < count && k < kNamesShown; ++k) {
    int32_t module = 0;
    const int32_t doc = found.at(k, &module);
    vPrmList in, out;
    in.add(new vPrm(doc));
    int32_t r = 0;
    vsDocInfo info;
    client.call(14, module, &in, 0, r, out);
    const bool named = r > 0 && readItem(out, 0, info);
    std::printf("%d/%d %s\n", int(module), int(doc),
                named ? vFromCp1251(info.name.c_str()).c_str() : "(no name)");
  }
  if (count > kNamesShown) std::printf("... %d more\n", int(count - kNamesShown));
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  return vToolMain("vlawreq", [&]() {
    if (argc < 5) return usage();
    std::string proxyHost;
    int proxyPort = 0;
    std::string saveFile;
    std::vector<std::string> args;
    for (int i = 4; i < argc; ++i) {
      if (std::strcmp(argv[i], "--hex") == 0) {
        printHex = true;
      } else if (std::strcmp(argv[i], "--proxy") == 0 && i + 1 < argc) {
        std::string p = argv[++i];
        size_t colon = p.rfind(':');
        proxyHost = p.substr(0, colon);
        proxyPort = colon == std::string::npos ? 3128 : std::atoi(p.c_str() + colon + 1);
      } else if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc) {
        saveFile = argv[++i];
      } else {
        args.push_back(argv[i]);
      }
    }
    if (args.empty()) return usage();
    std::string password;
    if (const char* env = std::getenv("VLAW_PASSWORD"))
      password = env;
    else
      std::getline(std::cin, password);
    vSetVersionInfo("3, 2, 0, 0", "", "0");
    // As in the workstation, whose local service is always there: number
    // sets of the answers (bitmaps) count from the start the service sets.
    dbsCreateBase();
    struct BaseScope {
      ~BaseScope() { dbsDestroyBase(); }
    } scope;
    vsClient client(nullptr, argv[1], std::atoi(argv[2]), vToCp1251(argv[3]).c_str(),
                    vToCp1251(password).c_str(), !proxyHost.empty(), proxyHost.c_str(), proxyPort);
    client.setTimeout(60000);
    if (!client.connectNow()) {
      vString why;
      client.getErrorText(why);
      std::fprintf(stderr, "vlawreq: login failed: %s\n", vFromCp1251(why.c_str()).c_str());
      return 1;
    }
    const std::string& cmd = args[0];
    auto num = [&](size_t i) { return i < args.size() ? std::atoi(args[i].c_str()) : 0; };
    int32_t code = 0, module = 0;
    vPrmList in;
    if (cmd == "login") {
      std::printf("session %u\n", unsigned(client.getSessionValue()));
      print(client.sessionList);
      return 0;
    } else if (cmd == "modules") {
      code = 1;
    } else if (cmd == "time") {
      code = 36;
    } else if (cmd == "search") {
      if (args.size() < 3) return usage();
      code = 9;
      module = num(1);
      // The scope (this module) and one condition: the words on the words of
      // the texts.
      vSearchScope scope;
      scope.addModule(module);
      vWordListCondition words(1, kTextWordsField);
      std::string all;
      for (size_t i = 2; i < args.size(); ++i) {
        const std::string word = vToCp1251(args[i]);
        words.addWord(word.c_str());
        all += (all.empty() ? "" : " ") + word;
      }
      words.wordsText = all.c_str();
      in.add(new vPrm(scope));
      in.add(new vPrm(words));
    } else if (cmd == "card" || cmd == "text") {
      code = cmd == "card" ? 15 : 11;
      module = num(1);
      in.add(new vPrm(int32_t(num(2))));
    } else if (cmd == "raw") {
      code = num(1);
      module = num(2);
      for (size_t i = 3; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("i:", 0) == 0) {
          in.add(new vPrm(int32_t(std::atoi(a.c_str() + 2))));
        } else if (a.rfind("x:", 0) == 0) {
          const std::string hex = a.substr(2);
          if (hex.size() % 2 != 0 || hex.empty()) return usage();
          const uint32_t n = uint32_t(hex.size() / 2);
          auto* block = static_cast<unsigned char*>(vAlloc(n));
          for (uint32_t k = 0; k < n; ++k)
            block[k] = (unsigned char)std::strtoul(hex.substr(2 * k, 2).c_str(), nullptr, 16);
          in.add(new vPrm(block, n));
        } else
          in.add(new vPrm(vToCp1251(a.rfind("t:", 0) == 0 ? a.substr(2) : a).c_str()));
      }
    } else {
      return usage();
    }
    int32_t result = 0;
    vPrmList answer;
    client.call(uint8_t(code), module, &in, 0, result, answer);
    if (cmd == "search" || (cmd == "raw" && code == 9)) return printFound(client, result, answer) == 0 && result > 0 ? 0 : 1;
    std::printf("result %d (0x%08X)\n", int(result), unsigned(result));
    if (code == 36 && answer.getCount() > 0) {
      // Seconds since 1901 as an unsigned 32-bit value.
      vDateTime when;
      when.setSeconds(uint32_t(answer.getInt(0)));
      std::printf("server time %u (%s %s)\n", unsigned(uint32_t(answer.getInt(0))),
                  when.formatDate().c_str(), when.formatTime().c_str());
      return result > 0 ? 0 : 1;
    }
    print(answer);
    if (!saveFile.empty()) {
      FILE* out = std::fopen(saveFile.c_str(), "wb");
      if (!out) return 1;
      bool ok = true;
      for (int32_t i = 0; i < answer.getCount(); ++i) {
        const vPrm* p = answer.getPrm(i);
        if (p->getType() == vPrm::typeBinary && p->getSize() > 0)
          ok = ok && std::fwrite(p->getData(), 1, size_t(p->getSize()), out) == size_t(p->getSize());
      }
      ok = std::fclose(out) == 0 && ok;
      if (!ok) return 1;
    }
    return result > 0 ? 0 : 1;
  });
}
