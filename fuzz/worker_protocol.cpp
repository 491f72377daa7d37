// Feeds arbitrary bytes to the program's reader of worker messages, as a
// worker taken over by a hostile archive could send them. Checked: every
// message taken shortens the buffer, a member taken survives being sent
// again unchanged, a fault ends the reading, and nothing else happens (no
// crash, no read past the bytes, no allocation beyond the limits).
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/worker_protocol.h"

namespace {

void checkMember(const ArchiveMember& m) {
    std::string frame = memberFrame(m), why;
    std::string_view again = frame;
    WorkerMessage back;
    require(takeWorkerMessage(again, back, why) == FrameResult::message, "a member taken can be sent again");
    require(again.empty() && back.member.rawPath == m.rawPath && back.member.hardlink == m.hardlink &&
                back.member.size == m.size && back.member.modified == m.modified &&
                back.member.dataOffset == m.dataOffset && back.member.isDirectory == m.isDirectory &&
                back.member.hasDate == m.hasDate && back.member.ownerWritable == m.ownerWritable &&
                back.member.nanos == m.nanos && back.member.mode == m.mode && back.member.hasOwner == m.hasOwner &&
                back.member.uid == m.uid && back.member.gid == m.gid && back.member.symlink == m.symlink,
            "a member comes back as it went");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string_view buffer = bytes;
    WorkerMessage message;
    std::string why;
    for (;;) {
        size_t before = buffer.size();
        FrameResult r = takeWorkerMessage(buffer, message, why);
        if (r == FrameResult::fault) {
            require(!why.empty(), "a fault says why");
            break;
        }
        if (r == FrameResult::more) break;
        require(buffer.size() < before, "a message taken leaves the buffer shorter");
        if (message.type == 'M') checkMember(message.member);
        if (message.type == 'R') require(message.count <= workerBlockBytes, "read requests are bounded");
    }
    WorkerRequest request;
    buffer = bytes;
    takeRequest(buffer, request);
    return 0;
}
