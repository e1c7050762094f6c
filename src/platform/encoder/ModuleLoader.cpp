/*
 * Loads the FFmpeg module at the first request for a writer and passes the create calls on through
 * the module's table of functions. A movie's open file is wrapped in a sink first, so that the
 * module writes by calling back into the program. Failures of the file layer leave that sink as
 * EncodeError, which is the type the muxer's callbacks catch.
 */
#include "platform/encoder/Module.h"

#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/fs/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace encoder {
namespace {

// A file of the file layer as the module's sink: its failures come out as EncodeError.
class FileSink : public MovieSink {
public:
    explicit FileSink(fs::File file) : file_(std::move(file)) {}

    QString hostPath() const override { return fs::HostPath(file_.path()); }
    void write(const std::uint8_t* bytes, std::size_t n) override {
        guarded([&] { file_.Write(bytes, n); });
    }
    void seek(std::int64_t offset) override {
        guarded([&] { file_.Seek(offset); });
    }
    std::int64_t length() override {
        std::int64_t n = 0;
        guarded([&] { n = file_.Length(); });
        return n;
    }
    void finish() override {
        guarded([&] {
            file_.Flush();
            file_.Close();
        });
    }

private:
    // Runs one call on the file and rethrows a FileError with the same text and error number.
    template <typename Call> static void guarded(Call call) {
        try {
            call();
        } catch (const fs::FileError& e) {
            throw EncodeError(e.text(), e.code());
        }
    }

    fs::File file_;
};

// The installed module beside the installed program, else the one this build made.
QStringList moduleCandidates() {
    // The link resolves to the real program file, so the module is found whatever the working
    // folder is and even when the program was started through a symbolic link.
    const QDir programFolder(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath());
    return {QDir::cleanPath(programFolder.filePath(QStringLiteral(KADRINO_ENCODER_FROM_BINDIR))),
            QStringLiteral(KADRINO_ENCODER_BUILT)};
}

// Loaded once and kept for the program's life; a failed load is tried again next time.
const ModuleEntry& loadedModule() {
    static const ModuleEntry* entry = nullptr;
    if (entry) {
        return *entry;
    }
    // Stands when no candidate exists; each failed candidate overwrites it, so the message gives
    // the last reason met.
    QString why = QStringLiteral("it is not installed");
    for (const QString& path : moduleCandidates()) {
        if (!QFileInfo::exists(path)) {
            continue;
        }
        // RTLD_NOW resolves the module's symbols here, so that a missing function fails at the
        // load and not in the middle of an export. RTLD_LOCAL keeps its symbols out of the lookups
        // of libraries loaded later.
        void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            why = QString::fromLocal8Bit(dlerror());
            continue;
        }
        if (auto function =
                reinterpret_cast<ModuleEntryFunction>(dlsym(module, ModuleEntrySymbol))) {
            // From here on the module must stay open: the entry and the code behind its pointers
            // live inside it.
            entry = function();
            return *entry;
        }
        why = QStringLiteral("%1 is not Kadrino's encoder").arg(path);
        dlclose(module);
    }
    throw EncodeError(QStringLiteral("The encoder cannot be loaded: %1.").arg(why));
}

} // namespace

std::unique_ptr<MovieWriter> MovieWriter::create(fs::File file, const Settings& settings) {
    return loadedModule().movie(std::make_unique<FileSink>(std::move(file)), settings);
}

std::unique_ptr<StillWriter> StillWriter::create(const Settings& settings) {
    return loadedModule().still(settings);
}

} // namespace encoder
