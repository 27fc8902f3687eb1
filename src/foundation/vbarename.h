// Names from outside (server listings, packages, requests) become files only
// when they name an entry right inside a folder. Readers of such names check
// them here before joining them to a folder.
#pragma once

// Not empty, not "." or "..", at most 255 bytes, and no separator of either
// kind, drive colon or control character.
bool vIsBareName(const char* name);
