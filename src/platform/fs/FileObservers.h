#pragma once
// The observers of File.h as the other file operations of this folder tell them what they do.

#include "platform/fs/File.h"

namespace fs::detail {

// Before a block write to path.
void ObserveWrite(const QString& path);
// After a change on the disk: offset and bytes of a write, the new name of a rename.
void ObserveEvent(FileEvent::Kind kind, const QString& path, std::int64_t offset = 0,
                  QByteArray bytes = {}, const QString& to = {});

} // namespace fs::detail
