// family_tables.h: the tables of the resource-manager searches, for programs that describe them (the machine-file reference).
#pragma once

#include <span>

#include "resmgr/family_search.h"

// A group search and the family it walks.
struct FamilyTable {
    const char* search;  // the group search's name, "SearchSbIds"
    const AdapterFamily* family;
};

// The Plug and Play search: its IDs in search order, and for the types that
// get resources the adapter whose resources they get, and where.
struct PnpIdRow {
    const char* pnp_id;
    int type;
};
struct PnpSearchTable {
    const char* search_line;           // "%s": the ID
    std::span<const PnpIdRow> ids;
    int (*reads_resources)(int type);  // 1: the record gets the resources below
    const char* resource_id;           // the ID whose resources they are
    int list_capacity;
    const ResourceLayout* layout;
};

std::span<const FamilyTable> FixedLayoutFamilies();    // PAS, Sound Blaster, SoundGalaxy, Business Audio
std::span<const FamilyTable> ScannedLayoutFamilies();  // Jazz16, ESS
const PnpSearchTable& PnpSearch();
