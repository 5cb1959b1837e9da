// family_search.h: a family of adapters as data: its IDs in search order, their layouts, its list and trace lines.
#pragma once

#include <span>

#include "resmgr/resource_layout.h"

// One ID of a family's group, in search order: the ID text, the type code
// the record gets, and the layout of that type.
struct FamilyId {
    const char* pnp_id;
    int type;
    const ResourceLayout* layout;
};

struct AdapterFamily {
    int list_capacity;        // handle slots of the resource list of each lookup
    const char* search_line;  // "%s": the ID
    const char* not_found_line;
    const char* found_line;   // "%d": the list's count
    std::span<const FamilyId> ids;
};

// True when each layout of the family fits the family's resource list.
constexpr bool FamilyFitsList(const AdapterFamily& family) {
    for (const FamilyId& row : family.ids)
        if (!LayoutFitsList(*row.layout, family.list_capacity)) return false;
    return true;
}

// The per-ID search of a family with its prepared list: trace the search,
// look the ID up, read the layout of `type` into a fresh record, format the
// description and append it. 1 when a record was appended (or dropped by a
// full list), 0 when the ID is not listed or a read failed.
int SearchFamilyIdWithList(const AdapterFamily& family, const char* pnp_id, int type, ResourceListHead* list);

// The same with a resource list of the family's own capacity.
template <const AdapterFamily& Family>
int SearchFamilyId(const char* pnp_id, int type) {
    ResourceList<Family.list_capacity> list;
    return SearchFamilyIdWithList(Family, pnp_id, type, PrepareResourceList(&list));
}

// A group search: the family's IDs in order through its per-ID search, up to
// the first that appends a record.
void SearchFamilyGroup(const AdapterFamily& family, int (*search_id)(const char* pnp_id, int type));

// The group search of a family through its own per-ID search.
template <const AdapterFamily& Family>
void SearchFamily() {
    SearchFamilyGroup(Family, SearchFamilyId<Family>);
}
