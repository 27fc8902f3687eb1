// vlawsources: writes the workstation's data-source list (servers.ini in its
// work folder): a local module base, a document server, or both, reached
// with one login whose password is read from standard input (one line) and
// kept encrypted with the workstation's password key of the user
// ($XDG_CONFIG_HOME/vlaw/password.key, made when missing), as the
// workstation itself keeps a saved password. An existing list is replaced.
//
//   vlawsources WORKFOLDER BASEFILE HOST PORT LOGIN < password   both
//   vlawsources WORKFOLDER --server HOST PORT LOGIN < password   the server
//   vlawsources WORKFOLDER --base BASEFILE LOGIN < password      the base
//
// One base is opened by one process at a time: a workstation given a base
// in process and a document server serving the same base finds its modules
// busy. Give both only for two different bases.
#include <sys/stat.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "connect/vsavedpassword.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "toolmain.h"

int main(int argc, char** argv) {
  return vToolMain("vlawsources", [&] {
    struct Source {
      int type;
      std::string host, port, name;
    };
    std::vector<Source> sources;
    std::string folder, login;
    const std::string mode = argc > 2 ? argv[2] : "";
    if (argc == 6 && mode == "--server") {
      folder = argv[1];
      sources.push_back({2, argv[3], argv[4], argv[3]});
      login = argv[5];
    } else if (argc == 5 && mode == "--base") {
      folder = argv[1];
      sources.push_back({1, "localbase", argv[3], "Local"});
      login = argv[4];
    } else if (argc == 6 && mode.rfind("--", 0) != 0) {
      folder = argv[1];
      sources.push_back({1, "localbase", argv[2], "Local"});
      sources.push_back({2, argv[3], argv[4], argv[3]});
      login = argv[5];
    } else {
      std::cerr << "usage: vlawsources WORKFOLDER BASEFILE HOST PORT LOGIN < password\n"
                   "       vlawsources WORKFOLDER --server HOST PORT LOGIN < password\n"
                   "       vlawsources WORKFOLDER --base BASEFILE LOGIN < password\n";
      return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
      std::cerr << "vlawsources: no password on standard input\n";
      return 1;
    }
    // The key the workstation reads, not one of this tool's own.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string config = xdg && xdg[0] == '/' ? std::string(xdg)
                                               : std::string(home && home[0] ? home : "/tmp") + "/.config";
    vSetPasswordKeyPath(config + "/vlaw/password.key");
    vCreateFolder(folder.c_str());
    vIniFile ini((folder + "/servers.ini").c_str());
    ini.deleteAll();
    int n = 0;
    for (const Source& s : sources) {
      std::string stored;
      if (!vProtectPassword(vString(password.c_str()), stored)) {
        std::cerr << "vlawsources: the password key cannot be had\n";
        return 1;
      }
      std::string section = "Server" + std::to_string(n++);
      ini.setInt(section.c_str(), "Type", s.type);
      ini.setString(section.c_str(), "Host", s.host.c_str());
      ini.setString(section.c_str(), "Port", s.port.c_str());
      ini.setString(section.c_str(), "Name", s.name.c_str());
      ini.setString(section.c_str(), "LN", login.c_str());
      ini.setInt(section.c_str(), "SavePass", 1);
      ini.setBinary(section.c_str(), "LP", stored.data(), uint32_t(stored.size()));
    }
    ini.setModified(true);
    // The list holds passwords: the user's alone.
    if (!ini.save() || ::chmod((folder + "/servers.ini").c_str(), 0600) != 0) {
      std::cerr << "vlawsources: cannot write " << folder << "/servers.ini\n";
      return 1;
    }
    return 0;
  });
}
