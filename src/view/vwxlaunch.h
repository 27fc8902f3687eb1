// Showing a file with the desktop's application for its type, over
// wxLaunchDefaultApplication: never a shell command line. The window layer
// installs it into the view environment when it starts.
#pragma once

// Sets vViewEnv().launchFile to vWxLaunchFile.
void vInstallWxLaunch();
// Opens the 1251 path with the desktop's default application; false when
// none could be started.
bool vWxLaunchFile(const char* path);
