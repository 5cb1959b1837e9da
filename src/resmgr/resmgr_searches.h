// resmgr_searches.h: the searches that ask the resource manager, in the order the run calls them.
#pragma once

void SearchPnpAdapters();
void SearchPasIds();
void SearchSbIds();
void SearchJazz16();
void SearchEssIds();
void SearchSoundGalaxyIds();
void SearchBusinessAudioIds();
