// Catalog places spelled as Linux paths, for programs that take them: the
// volume as the first part, then the directories, the archive and the
// member's own path, each part joined by "/". A part Linux cannot hold as a
// file name gets a stand-in: "/" becomes U+2215 (division slash), NUL
// U+2400, and "." or ".." a trailing U+2024 (one dot leader).
#pragma once
#include <string>
#include <string_view>

#include "catalog/catalog_query.h"

// One part of a path as a Linux file name.
std::string linuxName(std::string_view part);
// Appends the parts of a catalog path ("\" between them) to out, each as a
// Linux name after a "/".
void appendLinuxParts(std::string& out, std::string_view catalogPath);
// The volume's name as a Linux file name: its label without the final ":".
std::string linuxVolumeName(const CatalogNode* volume);
// VOLUME/DIR/SUB/NAME for a hit, with ARCHIVE/MEMBER/PATH for a member.
std::string linuxPath(const CatalogHit& hit);
