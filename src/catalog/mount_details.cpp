#include "catalog/mount_details.h"

#include "catalog/details_store.h"
#include "catalog/entry_details.h"

struct MountDetails {
    DetailsStore store;
};

std::shared_ptr<MountDetails> openMountDetails(const std::string& catalogPath) {
    auto details = std::make_shared<MountDetails>();
    std::string why;
    if (openStore(details->store, detailsStorePath(catalogPath), &why) != StoreState::ok) return nullptr;
    return details;
}

void addDetailAttributes(MountDetails* details, const MountTree& tree, uint32_t node, MountAttributes& attributes) {
    const MountNode& n = tree.nodes[node];
    if (!details || n.place < 0) return;
    const MountPlace& place = tree.places[size_t(n.place)];
    const std::string& name = n.catalogName.empty() ? n.name : n.catalogName;
    EntryDetails row;
    if (!readStoredEntry(details->store, place.volume, place.location, name, &row)) return;
    // A row counts only for the entry it was stored for: same size.
    if (!n.directory && double(row.size) != n.size) return;
    attributes.emplace_back("user.kind", entryKindName(row.facts.kind));
    if (row.facts.hasTime)
        attributes.emplace_back("user.modified", isoDateTime(row.facts.mtimeSeconds, row.facts.mtimeNanos, true));
    for (auto [table, prefix] :
         {std::pair{DetailTable::checksums, "user.checksum."}, std::pair{DetailTable::media, "user.media."}})
        for (DetailField& field : readStoredFields(details->store, table, place.volume, place.location, name))
            attributes.emplace_back(prefix + field.field, std::move(field.value));
}
