#pragma once
// One export of a take, a frame at a time so that the caller can show progress and cancel
// between frames. Everything goes to a temporary name in the target folder first, which gets
// the chosen name only when it is whole on the disk; a cancel or a failure leaves neither.
// Sequences of pictures go into a folder named after the chosen name without its extension.

#include "export/ExportChoices.h"
#include "platform/win/Records.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

namespace mci {
class StoredFrames;
}

namespace exporter {

class Originals;

enum class Replace { No, Yes };

class ExportJob {
public:
    // Opens the take (a drive-letter or host path) and checks the choices and the name, and
    // the originals' names and headers when the frames come from them. Throws ExportError.
    // Replace::Yes lets a movie take the place of a file of that name; a folder is never
    // replaced.
    ExportJob(const QString& take, const QString& out, const Choices& choices,
              Replace replace = Replace::No);
    ~ExportJob();
    ExportJob(const ExportJob&) = delete;
    ExportJob& operator=(const ExportJob&) = delete;

    // What an export to out would be written as: the file, or the folder of a sequence.
    static QString destinationOf(const QString& out, Target target);

    const Plan& plan() const { return plan_; }
    QString destination() const { return destination_; }
    // Steps count frames: the take's frames once, and for a GIF twice (its palette first).
    int totalSteps() const;
    int stepsDone() const { return done_; }
    bool finished() const { return finished_; }

    // The next frame; after the last one the export is finished and under its name. Throws
    // ExportError, having removed what it wrote.
    void step();
    // Stops and removes what was written. Nothing happens after the export finished.
    void cancel();

private:
    const QImage& frameAt(int position);
    TakeFacts factsOf(const win::AVISTREAMINFOA& info);
    void start();
    void writeFrame(int position);
    void writeReadyStills();
    void finishUp();
    void removeTemporary();
    [[noreturn]] void failWriting(const QString& text, int code);

    QString take_;
    Choices choices_;
    Replace replace_;
    Plan plan_;
    QString destination_;
    QString temporary_;
    QStringList stills_; // the pictures written into the temporary folder
    std::deque<int> stillCopies_; // of each picture still in the encoder, in order
    std::unique_ptr<mci::StoredFrames> frames_;
    std::unique_ptr<Originals> originals_; // when the frames come from them
    // The size originals are decoded to: the first's own where the plan cuts the last column or
    // row for an even size, as it does of movie frames; else the plan's.
    QSize originalsSize_;
    QImage picture_;
    struct Writers;
    std::unique_ptr<Writers> writers_;
    int done_ = 0;
    bool finished_ = false;
};

} // namespace exporter
