// stub_searches.cpp: placeholders until the resource-manager searches are built.
#include "resmgr/resmgr_searches.h"

void SearchPnpAdapters() {}
void SearchPasIds() {}
void SearchSbIds() {}
void SearchJazz16() {}
void SearchEssIds() {}
void SearchSoundGalaxyIds() {}
void SearchBusinessAudioIds() {}
