#pragma once
// The states a power cut during recorded file operations leaves a folder in, for the tests of an
// edit's rescue: after each operation, the disk keeping none or all of the page writes since the
// last sync, all but one page, or random subsets of them.

#include "platform/fs/File.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <functional>
#include <map>
#include <vector>

namespace movietest {

using Files = std::map<QString, QByteArray>; // file name -> bytes

// The files of a folder of the host.
Files filesIn(const QString& host);

// Calls check with each state of the folder at `host`, which held `start` before the events.
// `last` is true for the state the events left whole.
void ForEachCut(const Files& start, const QString& host, const std::vector<fs::FileEvent>& events,
                const std::function<void(const Files& folder, bool last)>& check);

} // namespace movietest
