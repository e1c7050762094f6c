/*
 * Builds capture drivers that follow a DriverScript and puts them in the shared DriverRegistry
 * while a ScriptedRegistry lives. Its drivers write to one DriverLog, so counts and orders run
 * across all of them.
 */
#include "support/ScriptedDriver.h"

#include "platform/win/Dib.h"

namespace testsupport {

ScriptedDriver::ScriptedDriver(int index, DriverScript script, std::shared_ptr<DriverLog> log)
    : index_(index), script_(script), log_(std::move(log)) {
    format_.header = win::bitmapHeader(160, 120, 24, win::BI_RGB, 160 * 120 * 3);
}

bool ScriptedDriver::connect(QString&) {
    log_->connectAttempts.push_back(index_);
    return script_.connects;
}

bool ScriptedDriver::grabFrame(std::vector<std::uint8_t>& out, QString&) {
    ++log_->framesGrabbed;
    // The count is raised first, so the first frame is filled with 50 and the second with 60; the
    // cast wraps past 255.
    out.assign(format_.frameBytes(), static_cast<std::uint8_t>(40 + 10 * log_->framesGrabbed));
    return true;
}

bool ScriptedDriver::getSetup(win::CAPTUREPARMS& out) const {
    return script_.setupReadable && VideoDriver::getSetup(out);
}

bool ScriptedDriver::setSetup(const win::CAPTUREPARMS& setup) {
    // Logged before the script decides, so refused setups are recorded too.
    log_->setupsWritten.push_back(setup);
    return script_.setupAccepted && VideoDriver::setSetup(setup);
}

ScriptedRegistry::ScriptedRegistry(const std::map<int, DriverScript>& drivers) {
    // Indexes must be 0 to 9; slots without a script stay default entries.
    std::vector<avicap::DriverEntry> entries(10);
    for (const auto& [index, script] : drivers) {
        auto log = log_;
        entries[static_cast<std::size_t>(index)] = {
            QStringLiteral("Scripted %1").arg(index), QStringLiteral("Version %1").arg(index),
            [at = index, steps = script, log] {
                return std::make_unique<ScriptedDriver>(at, steps, log);
            }};
    }
    avicap::DriverRegistry::instance().replace(std::move(entries));
}

ScriptedRegistry::~ScriptedRegistry() { avicap::DriverRegistry::instance().reset(); }

} // namespace testsupport
