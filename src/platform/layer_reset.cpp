#include "platform/layer_reset.h"

#include "platform/archive_pool.h"
#include "platform/archive_stream.h"
#include "platform/archive_worker.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/file_io.h"
#include "platform/media_details.h"
#include "platform/media_pool.h"
#include "platform/volume_entry.h"
#include "platform/volume_reader.h"

void resetPlatformLayer() {
    resetFileLayer();
    resetDrives();
    resetClock();
    resetArchiveStream();
    resetArchivePool();
    resetArchiveWorker();
    resetVolumeReader();
    resetLocalDates();
    resetMediaDetails();
    resetMediaPool();
}
