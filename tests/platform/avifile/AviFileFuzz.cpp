// libFuzzer target of the AVI file library: each input becomes a file that is opened, read for
// both records, and fetched from through a frame getter, as the onion skin reads the play file,
// and drawn from as the playback device shows its frames.

#include "platform/avifile/AviFile.h"
#include "platform/mci/StoredFrames.h"
#include "platform/win/GlobalMemory.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The static is filled on the first call, so later calls give the same path. The process id in the
// name keeps fuzzers running side by side from overwriting each other's input.
const std::string& scratchPath() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp ? tmp : "/tmp") + "/kadrino-avifile-fuzz-" +
               std::to_string(getpid()) + ".avi";
    }();
    return path;
}

bool writeInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(scratchPath().c_str(), "wb");
    if (!f) {
        return false;
    }
    // The result is kept so that the file is closed after a short write too, and a close that
    // fails to flush also counts as failure. An empty input gives 0 == 0 and still leaves an empty
    // file to open.
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void readFrames(avifile::PAVISTREAM stream, avifile::LONG length) {
    avifile::PGETFRAME getter = avifile::AVIStreamGetFrameOpen(stream, nullptr);
    if (!getter) {
        return;
    }
    // A length of 3 asks for 0, 1, 2, 3, 2, 1: forwards, one past the end, then backwards. A
    // length of 0 asks for -1 as well.
    for (avifile::LONG i : {0, 1, length - 1, length, 2, 1}) {
        avifile::AVIStreamGetFrame(getter, i);
    }
    avifile::AVIStreamGetFrameClose(getter);
}

void drawFrames() {
    win::AVISTREAMINFOA info{};
    const auto frames = mci::StoredFrames::open(QString::fromStdString(scratchPath()), info);
    if (!frames) {
        return;
    }
    // The cap comes before the cast, so a huge unsigned length cannot turn negative and length - 1
    // is at least -1.
    const auto length = static_cast<int>(std::min<win::DWORD>(info.dwLength, 1 << 20));
    QImage picture;
    for (int i : {0, 1, length - 1, length, 2, 1}) {
        frames->draw(i, picture);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!writeInput(data, size)) {
        return 0;
    }
    // Taken before the library is used, so that the comparison at the end counts just the blocks
    // of this input.
    const std::size_t blocks = win::GlobalBlockCount();
    avifile::AVIFileInit();
    avifile::PAVIFILE file = nullptr;
    if (avifile::AVIFileOpenA(&file, scratchPath().c_str(), avifile::OF_READ, nullptr) == 0) {
        win::AVIFILEINFOA fileInfo{};
        avifile::AVIFileInfo(file, &fileInfo, sizeof fileInfo);
        for (avifile::LONG index = 0; index < 2; ++index) {
            avifile::PAVISTREAM stream = nullptr;
            if (avifile::AVIFileGetStream(file, &stream, 0, index) != 0) {
                break;
            }
            win::AVISTREAMINFOA info{};
            avifile::AVIStreamInfo(stream, &info, sizeof info);
            readFrames(stream, static_cast<avifile::LONG>(info.dwLength));
            avifile::AVIStreamRelease(stream);
        }
        avifile::AVIFileRelease(file);
    }
    avifile::AVIFileExit();
    // Runs after the library's exit but before the leak check; its frames object is gone when it
    // returns, so its blocks are counted too.
    drawFrames();
    if (win::GlobalBlockCount() != blocks || avifile::AVIFileUsers() != 0) {
        std::abort(); // a leaked memory block or library user
    }
    return 0;
}
