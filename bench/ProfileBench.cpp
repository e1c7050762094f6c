// The start-up profile applied from, and a profile saved into, a 10 MB corvane.ini: ten
// megabytes of other programs' sections before the profiles (/0: 100,000 small sections, /1:
// one section of 100,000 keys). Each should take well under 100 ms. x_anchor compares the step with reading the file's bytes in one read() call (start)
// or writing them in one write() call with an fdatasync (save), timed by turns on the same
// folder.
//
// The file goes to $KADRINO_BENCH_DIR, or else the current folder: a tmpfs would make the
// flush free.

#include "SameRun.h"
#include "preferences/PrefLoad.h"
#include "preferences/PrefSave.h"
#include "platform/winui/MessageBox.h"
#include "preferences/Settings.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString benchFolder() {
    const char* chosen = std::getenv("KADRINO_BENCH_DIR");
    return chosen ? QString::fromLocal8Bit(chosen) : QDir::currentPath();
}

QByteArray tenMegabytes(bool oneSection) {
    QByteArray bytes = oneSection ? "[Other]\r\n" : "";
    for (int i = 0; bytes.size() < 10 * 1024 * 1024; ++i) {
        if (!oneSection) {
            bytes += "[Other " + QByteArray::number(i) + "]\r\n";
        }
        bytes += "setting" + QByteArray::number(i) + "=" + QByteArray(80, 'v') + "\r\nmore=1\r\n";
    }
    return bytes + "[Corvane]\r\nNames=,Bench\r\nDefaultSetup=Bench\r\n[Bench]\r\nGrabFrames=3\r\n";
}

// The settings, the file in a folder of its own, and that folder as the working directory.
struct ProfileOnDisk {
    explicit ProfileOnDisk(bool oneSection) : bytes(tenMegabytes(oneSection)), dir(benchFolder() + QStringLiteral("/profile-bench-XXXXXX")) {
        QFile f(dir.filePath(QStringLiteral("corvane.ini")));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        QDir::setCurrent(dir.path());
    }
    ~ProfileOnDisk() { QDir::setCurrent(s.previousDir); }
    QString path() const { return dir.filePath(QStringLiteral("corvane.ini")); }

    testsupport::Settings s;
    QByteArray bytes;
    QTemporaryDir dir;
};

void readWhole(const QString& path, qsizetype size) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QByteArray buffer(size, Qt::Uninitialized);
    benchmark::DoNotOptimize(::read(fd, buffer.data(), static_cast<std::size_t>(size)));
    ::close(fd);
}

void writeWhole(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    benchmark::DoNotOptimize(::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())));
    ::fdatasync(fd);
    ::close(fd);
}

void BM_StartupProfileFrom10MB(benchmark::State& state) {
    ProfileOnDisk disk(state.range(0) != 0);
    const preferences::ProfileLinks links = disk.s.links();
    const bench::Medians m = bench::againstAnchor(
        state, [&] { preferences::LoadStartupProfile(links); },
        [&] { readWhole(disk.path(), disk.bytes.size()); });
    state.counters["ms"] = m.subject * 1e3;
    if (disk.s.take.GrabFrames != 3) {
        state.SkipWithError("the profile was not applied");
    }
}
BENCHMARK(BM_StartupProfileFrom10MB)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_SaveProfileInto10MB(benchmark::State& state) {
    ProfileOnDisk disk(state.range(0) != 0);
    win::MessageBoxRecorder boxes;
    win::ScopedMessageBoxService boxScope(&boxes);
    preferences::TSavePreferencesDialog save;
    save.SetLinks(disk.s.links());
    save.show();
    const QString anchor = disk.dir.filePath(QStringLiteral("anchor.ini"));
    int grabs = 0;
    const bench::Medians m = bench::againstAnchor(
        state,
        [&] {
            disk.s.take.GrabFrames = 1 + (++grabs % 1000);
            save.ProfileName->setText(QStringLiteral("Bench"));
            save.MakeDefault->setChecked(false);
            save.SaveButtonClick();
        },
        [&] { writeWhole(anchor, disk.bytes); });
    state.counters["ms"] = m.subject * 1e3;
    if (!boxes.texts().empty()) {
        state.SkipWithError(qPrintable(boxes.texts().front()));
    }
}
BENCHMARK(BM_SaveProfileInto10MB)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
