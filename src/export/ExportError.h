#pragma once
// Why an export did not happen, in words for the animator and as a kind the command line
// turns into its exit code.

#include <QString>

#include <stdexcept>

namespace exporter {

class ExportError : public std::runtime_error {
public:
    enum class Kind {
        Failed,        // the encoder refused
        BadChoice,     // a range, size, rate or quality that makes no video
        MissingTake,   // no take under that name
        DamagedTake,   // not a movie Kadrino can read, or a frame that cannot be read
        UnknownTarget, // a name whose extension names no format
        Exists,        // the chosen name is taken
        WriteFailed,   // a full disk, a folder that may not be written
        BadOriginals,  // no originals beside the take, or ones that do not match its frames
        Cancelled,
    };
    ExportError(Kind kind, const QString& text) : std::runtime_error(text.toStdString()), kind_(kind) {}
    Kind kind() const { return kind_; }
    QString text() const { return QString::fromUtf8(what()); }

private:
    Kind kind_;
};

} // namespace exporter
