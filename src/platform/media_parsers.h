// The readers of each kind of media, over bytes in memory (a mapped file).
// Each fills details or sets its refusal; none throws.
#pragma once
#include "platform/media_details.h"

void readPhotoDetails(const unsigned char* data, size_t size, MediaDetails& details);
void readAudioDetails(const unsigned char* data, size_t size, std::string_view name, MediaDetails& details);
void readVideoDetails(const unsigned char* data, size_t size, MediaDetails& details);
void readDocumentDetails(const unsigned char* data, size_t size, MediaDetails& details);
// ODF and OOXML documents (zips), by their MIME type.
void readOfficeDetails(const unsigned char* data, size_t size, std::string_view mime, MediaDetails& details);
bool isOfficeType(std::string_view mime);
