// resmgr_searches.h: the searches that ask the resource manager; the detection run's table puts them in order.
#pragma once

void SearchPnpAdapters();
void SearchPasIds();
void SearchSbIds();
void SearchJazz16();
void SearchEssIds();
void SearchSoundGalaxyIds();
void SearchBusinessAudioIds();
