/*
 * Links window kinds to the functions that open them, and turns a text into a request for one of
 * them. vOpenTarget() tries the text as a link first and as a file path second, then hands the
 * filled request to open(), which finds the opener by kind. Messages are built in UTF-8 or taken
 * ready from the settings, and reach messageBox() in code page 1251.
 */
#include "shell/vwindowkinds.h"

#include <strings.h>

#include "connect/vprogramsettings.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "shell/vhandover.h"
#include "shell/vmessagebox.h"

void vWindowKinds::registerKind(int32_t kind, const std::string& name, Opener opener) {
  // A second registration replaces the first. An opener that wants to hand requests on must fetch
  // the old one with openerOf() before it registers.
  kinds[kind] = {name, std::move(opener)};
}

bool vWindowKinds::isRegistered(int32_t kind) const {
  auto it = kinds.find(kind);
  // A kind registered with an empty opener counts as not registered, and open() treats it the same
  // way.
  return it != kinds.end() && it->second.second;
}

vWindowKinds::Opener vWindowKinds::openerOf(int32_t kind) const {
  auto it = kinds.find(kind);
  return it == kinds.end() ? Opener() : it->second.second;
}

int32_t vWindowKinds::messageBox(const char* text, uint32_t type) const {
  return box ? box(text, type) : vMessageBoxes().ask(text, type);
}

bool vWindowKinds::open(const vOpenRequest& request) {
  auto it = kinds.find(request.kind);
  if (it == kinds.end() || !it->second.second) {
    std::string text = "Окна вида \"" + kindName(request.kind) + "\" пока не открываются.";
    messageBox(vToCp1251(text).c_str(), vMbIconInformation);
    return false;
  }
  return it->second.second(request);
}

int32_t vWindowKinds::kindForFile(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name: "/data.vdq/notes" has no extension and
  // opens as text.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return wkText;
  std::string ext = path.substr(dot + 1);
  if (strcasecmp(ext.c_str(), "vdq") == 0 || strcasecmp(ext.c_str(), "vdl") == 0) return wkDocList;
  if (strcasecmp(ext.c_str(), "vfq") == 0) return wkSearch;
  if (strcasecmp(ext.c_str(), "sdf") == 0) return wkStoredDocument;
  return wkText;
}

std::string vWindowKinds::kindName(int32_t kind) {
  switch (kind) {
    case wkText:
      return "Текст документа";
    case wkDocList:
      return "Список документов";
    case wkBookmarks:
      return "Список закладок";
    case wkSearch:
      return "Поиск документов";
    case wkWizard:
      return "Волшебник поиска";
    case wkStoredDocument:
      return "Текст документа";
    default:
      // An unknown kind is named by its number, so the message from open() still tells which one
      // was asked for.
      return std::to_string(kind);
  }
}

bool vOpenTarget(vWindowKinds& kinds, const std::string& text,
                 const std::function<bool(uint16_t moduleId)>& isConnected) {
  vLinkTarget link;
  // A link that lacks a module or a document number is not enough to open a document, so its text
  // goes on to be treated as a file path.
  if (vParseLink(text, link) && link.moduleId != 0 && link.documentNumber != 0) {
    // An empty isConnected skips the check, and the request goes straight to the opener.
    if (isConnected && !isConnected(link.moduleId)) {
      vString message;
      if (vProgramSettings::global())
        vProgramSettings::global()->moduleAbsentText(message, link.moduleId);
      else
        message.format(vToCp1251("Модуль '%s' не найден.").c_str(),
                       vToCp1251("Неизвестен").c_str());
      kinds.messageBox(message.c_str(), 0x30);
      return false;
    }
    vOpenRequest request;
    request.kind = wkText;
    request.moduleId = link.moduleId;
    request.documentNumber = link.documentNumber;
    request.target = link.target;
    return kinds.open(request);
  }
  vOpenRequest request;
  request.kind = vWindowKinds::kindForFile(text);
  request.path = text;
  return kinds.open(request);
}
