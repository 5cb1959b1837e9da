// family_searches.h: the per-ID searches of each family and the Sound Blaster Plug and Play reads.
#pragma once

#include "talvorn.h"

// Each looks one ID up and reads its family's layout for `type`; 1 when it
// has handed a record to AddDevice, 0 when the ID is not listed or a read
// failed. `type` is one of the family's type codes.
int SearchPasId(const char* pnp_id, int type);
int SearchSbId(const char* pnp_id, int type);
int SearchSoundGalaxyId(const char* pnp_id, int type);
int SearchBusinessAudioId(const char* pnp_id, int type);
int SearchEssId(const char* pnp_id, int type);

// Completes a Sound Blaster Plug and Play record (whose type is set) with the
// resources of the adapter listed under "CTL0031"; never appends.
void FillSbPnpResources(DeviceRecord* rec);
