/*
 * Replays recorded file events on a simulated disk and hands the caller the folder as a power cut
 * could leave it. The disk is seeded once and takes one more event per round, so the events must
 * be in recorded order. After each event the pending pages decide how many variants are built, and
 * check sees them one by one.
 */
#include "movie/CutReplay.h"

#include "movie/MovieTestSupport.h"
#include "movie/PowerCutDisk.h"

#include <QDir>
#include <gtest/gtest.h>
#include <random>

namespace movietest {

Files filesIn(const QString& host) {
    Files files;
    for (const QString& name : QDir(host).entryList(QDir::Files)) {
        files[name] = readHostFile(host + QLatin1Char('/') + name);
    }
    return files;
}

void ForEachCut(const Files& start, const QString& host, const std::vector<fs::FileEvent>& events,
                const std::function<void(const Files& folder, bool last)>& check) {
    Disk disk;
    for (const auto& [name, bytes] : start) {
        disk.seed(host + QLatin1Char('/') + name, bytes);
    }
    std::mt19937 random(20);
    for (std::size_t cut = 0; cut <= events.size(); ++cut) {
        if (cut > 0) {
            disk.apply(events[cut - 1]);
        }
        const auto torn = disk.pendingPages();
        // With three pending pages this is 11: variant 0 keeps nothing, 1 keeps everything, 2 to 4
        // each lose one page, and 5 to 10 are random.
        const int variants = 2 + static_cast<int>(torn.size()) + 6;
        for (int variant = 0; variant < variants; ++variant) {
            SCOPED_TRACE(testing::Message() << "cut at operation " << cut << " of " << events.size()
                                            << ", variant " << variant);
            const auto state = disk.afterCut([&](int id, qsizetype page, std::size_t writes) {
                if (variant < 2) {
                    return variant == 0 ? std::size_t{0} : writes;
                }
                if (variant < 2 + static_cast<int>(torn.size())) {
                    return torn[static_cast<std::size_t>(variant - 2)] == std::pair(id, page)
                               ? std::size_t{0}
                               : writes;
                }
                // The + 1 lets a page keep all its writes as well as none.
                return static_cast<std::size_t>(random() % (writes + 1));
            });
            Files folder;
            for (const auto& [name, content] : state.at(host)) {
                folder[name] = content.second;
            }
            check(folder, cut == events.size() && variant == 1);
            // A failed ASSERT inside check returns from check alone, so the loops must stop here.
            if (testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
}

} // namespace movietest
