/*
 * Reads and writes typed values of one profile file through a copy of its text that is loaded when
 * first needed. Reads go through text(), which gives the text under change while an Update runs
 * and the kept copy otherwise. Writes end in WriteString, which starts an Update of its own when
 * none is under way. Update takes the lock, reads the file afresh, runs the change and rewrites
 * the file; an fs::FileError from its own disk steps comes out as win::UserError.
 */
#include "platform/profile/IniFile.h"

#include "platform/fs/FileError.h"
#include "platform/fs/RewriteFile.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/profile/ProfileFile.h"
#include "platform/win/Convert.h"
#include "platform/win/UserError.h"

namespace profile {
namespace {

[[noreturn]] void unableToWrite(const QString& fileName, const QString& reason = {}) {
    QString text = QStringLiteral("Unable to write to %1").arg(fileName);
    if (!reason.isEmpty()) {
        text += QStringLiteral("\n\n") + reason;
    }
    throw win::UserError(text);
}

// A step of an update on the disk, whose failure is a failed write.
template <typename Step> auto onDisk(const QString& fileName, Step step) {
    try {
        return step();
    } catch (const fs::FileError& e) {
        unableToWrite(fileName, e.text());
    }
}

} // namespace

const ProfileText& TIniFile::text() const {
    if (changing_) {
        return *changing_;
    }
    if (!text_) {
        readProblem_.clear();
        try {
            text_.emplace(ReadProfileFile(fileName_));
        } catch (const fs::FileError& e) {
            readProblem_ = e.text();
            // The empty text is kept like a real one, so a failed read is not tried again until
            // Refresh or an Update drops it.
            text_.emplace();
        }
    }
    return *text_;
}

QString TIniFile::ReadProblem() const {
    text();
    return readProblem_;
}

void TIniFile::Refresh() { text_.reset(); }

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& defaultValue) const {
    return ProfileValue(text(), section, key, defaultValue);
}

std::int32_t TIniFile::ReadInteger(const QString& section, const QString& key,
                                   std::int32_t defaultValue) const {
    return win::TryStrToInt(ReadString(section, key, QString())).value_or(defaultValue);
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    if (!changing_) {
        // The inner call finds changing_ set and goes on to the set below.
        Update([&] { WriteString(section, key, value); });
        return;
    }
    if (!changing_->set(section, key, value)) {
        unableToWrite(fileName_);
    }
}

void TIniFile::WriteInteger(const QString& section, const QString& key, std::int32_t value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::Update(const std::function<void()>& change) {
    if (changing_) {
        change(); // a part of the update under way
        return;
    }
    text_.reset(); // whatever happens, the next read sees the file as it is then
    // Held until Update returns, so that the read, the change and the rewrite all happen under one
    // lock.
    const ProfileLock lock = onDisk(fileName_, [&] { return ProfileLock::Acquire(fileName_); });
    ProfileText changed =
        onDisk(fileName_, [&] { return ProfileText(ReadProfileFile(fileName_)); });
    {
        // Clears changing_ even when change throws; otherwise later reads would follow a pointer
        // to the destroyed local text.
        struct Changing {
            ProfileText*& slot;
            ~Changing() { slot = nullptr; }
        } scope{changing_ = &changed};
        change();
    }
    onDisk(fileName_, [&] { fs::RewriteFile(fileName_, changed.bytes()); });
    // Reached only after the rewrite succeeded; the next read is then served without opening the
    // file.
    text_ = std::move(changed);
}

} // namespace profile
