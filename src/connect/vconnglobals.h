// The connection side's global objects, made when the main frame is created
// and deleted when it goes: the program settings, the active-module list's
// contents, the data-source list of servers.ini and the directory locks of
// the service's common folder. Beside them, the helpers a requesting window
// uses to find the channel that answers it.
#pragma once

#include <cstdint>
#include <memory>

class vAnswerTarget;
class vDataSourceList;
class vDirLockManager;
class vPrmList;
class vRequestChannel;
struct vShellPort;

// The data-source list, or null while there is none.
vDataSourceList* vDataSources();
vDirLockManager* vDirLocks();

// In this order: program settings ("program.ini"), the data sources
// ("servers.ini": reading them opens their modules; each asks the program
// through shell, null: the stand-ins), the directory locks of the service's
// common folder when a file can be made there.
void createGlobalObjects(std::shared_ptr<vShellPort> shell = nullptr);
// The active modules first (the sources then touch no list), the data
// sources with their channels and modules, the locks, the settings.
void destroyGlobalObjects();
// Whether a file can be made in the folder ("write.chk", removed again).
bool checkWritable(const char* folder);

// The channels that answer the window, of every data source made on this
// thread (in the list or not), in order. A cancelled channel answers none.
bool isWindowWaiting(vAnswerTarget* window);
vRequestChannel* findChannel(vAnswerTarget* window);
// Cancels every channel that answers the window; true when one was. A
// request the window makes meanwhile (from the ends it is told of) is
// refused. Windows call it for their "Стоп" and when they close.
bool cancelWindowRequests(vAnswerTarget* window);
// The first answering channel's answer so far (owned by the channel) and
// its announced item count.
vPrmList* getWindowAnswer(vAnswerTarget* window);
int32_t getWindowAnswerCount(vAnswerTarget* window);
// Any channel of any source has a window.
bool anyRequestWaiting();
