// The details store seen from the mounted catalog: an entry's kind, whole
// modification time, checksums and media details as user. attributes
// ("user.kind", "user.modified", "user.checksum.xxh128", "user.media.mime").
// The mount reads them on demand through a store of its own, opened on the
// thread that serves the file system.
#pragma once
#include <memory>
#include <string>

#include "catalog/mount_tree.h"

struct MountDetails;
// The store beside catalogPath, or none when there is none (or it cannot
// be read: the attributes are then the comment alone).
std::shared_ptr<MountDetails> openMountDetails(const std::string& catalogPath);
// Adds the node's details to attributes.
void addDetailAttributes(MountDetails* details, const MountTree& tree, uint32_t node, MountAttributes& attributes);
