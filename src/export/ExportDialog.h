#pragma once
// File > Export...: the target, the range, the size, the timing and the quality of an export
// of a take, a progress bar that counts its frames, and Cancel. The choices stay in the
// settings the dialog is given, for the next export and the preference profiles.

#include "export/ExportJob.h"
#include "export/ExportSettings.h"

#include <QDialog>

#include <memory>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTimer;

namespace exporter {

class ExportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExportDialog(ExportSettings& settings, QWidget* parent = nullptr);
    ~ExportDialog() override;

    // Whether the movie is that of a take that runs, and whether that take keeps originals.
    enum class TakeRuns { No, WithOriginals, WithoutOriginals };
    // The movie to export, and In and Out (counted from 0) when they make a range. The
    // originals of a take that runs are named by their grabs, not yet by its frames.
    void SetTake(const QString& movie, std::optional<std::pair<int, int>> inToOut,
                 TakeRuns runs = TakeRuns::No);
    // The choices the controls show.
    Choices CurrentChoices() const;
    bool Exporting() const { return job_ != nullptr; }

    // Asks for the name, then exports to it; the file dialog and message boxes are the
    // platform's, so that tests answer them.
    void ExportClick();
    void CancelClick();

    QComboBox* TargetBox;
    QRadioButton* WholeTake;
    QRadioButton* InToOut;
    QCheckBox* Scaled;
    QSpinBox* ScaledWidth;
    QCheckBox* FromOriginals;
    QLabel* OriginalsNote; // why they cannot be the source, or what they are
    QRadioButton* PlayAt;
    QSpinBox* PlayRate;
    QRadioButton* HoldEach;
    QSpinBox* HoldFrames;
    QSpinBox* HoldRate;
    QSlider* Quality;
    QLabel* QualityLabel;
    QProgressBar* Progress;
    QLabel* Status;
    QPushButton* ExportButton;
    QPushButton* CancelButton;

    // Closing the dialog cancels an export that runs and keeps the choices.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void showSettings();
    void keepSettings();
    void updateControls();
    void start(const QString& name, Replace replace);
    void stepJob();
    void endJob(const QString& status);

    ExportSettings& settings_;
    QString movie_;
    std::optional<std::pair<int, int>> inToOut_;
    QString noOriginals_; // why the movie's originals cannot be the source; empty when they can
    std::unique_ptr<ExportJob> job_;
    QTimer* steps_;
};

} // namespace exporter
